/*
 * Checks parseGuardedXml against two tables of inputs. Documents shaped like the bank's own must
 * come back non-null with an empty reason. Hostile or malformed texts must come back null, with a
 * reason that contains a given phrase. Each row carries its own expectation, so a new input needs
 * only a new row.
 */
#include "processor/GuardedXml.h"
#include "processor/StateDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace torvik {
namespace {

// Joins count copies of piece end to end, and gives an empty string for a count of zero or less.
// It builds long attribute runs, deep nesting and thousands of elements without long literals.
std::string repeated(const std::string& piece, int count) {
    std::string s;
    for (int k = 0; k < count; ++k) s += piece;
    return s;
}

TEST(GuardedXml, OurOwnDocumentsPass) {
    // The accepted texts include whitespace before the declaration, a comment, single-quoted
    // attributes, escaped entities, and attribute values holding the characters that end tags and
    // attributes. The last case repeats such values 3000 times.
    const std::string documents[] = {
        defaultBankText(),
        "<qix cprog=\"1\"/>",
        "  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a bank -->\n<qix cprog='2'><programs>\n"
        "  <program programname=\"a &amp; b &lt;\" gain=\"0.5\"/></programs></qix>\n",
        "<qix a=\"/>/>/>\"><programs>" + repeated("<program x=\"=\"/>", 3000) + "</programs></qix>",
    };
    for (const std::string& d : documents) {
        std::string reason;
        // On a null result this prints the first 80 characters of the document and the reason. The
        // reason must also stay empty on success, so an accepted document never comes with a
        // complaint.
        EXPECT_NE(parseGuardedXml(d, reason), nullptr) << d.substr(0, 80) << ": " << reason;
        EXPECT_EQ(reason, "");
    }
}

// What a hostile file or host can hand over is refused with a reason, before the framework's reader
// (which crashes, recurses, loops or takes quadratic time on these) sees it.
TEST(GuardedXml, HostileDocumentsAreRefusedWithAReason) {
    struct Case {
        const char* what;
        std::string text;
        const char* reason; // a part of the reason given
    };
    // Each reason is only a fragment, matched with find, so the full wording may change as long as
    // the phrase stays. "too large" holds 2u << 20 = 2,097,152 spaces plus the tags.
    const Case cases[] = {
        {"entity declaration", "<!DOCTYPE qix [<!ENTITY a \"&a;&a;\">]><qix>&a;</qix>", "document type"},
        {"bare entity declaration", "<!ENTITY a \"b\"><qix/>", "document type"},
        {"text before a child element", "<qix cprog=\"0\">abc<programs/></qix>", "text inside"},
        {"CDATA", "<qix><![CDATA[x]]></qix>", "CDATA"},
        {"deep nesting", "<qix>" + repeated("<a>", 40000), "nested"},
        {"processing instruction then text", "<qix><?pi x?>text</qix>", "processing instruction"},
        {"second declaration", "<?xml version=\"1.0\"?><qix/><?pi?>", "processing instruction"},
        {"attributes without end", "<qix" + repeated(" a=\"1\"", 10000) + "/>", "attributes"},
        {"two roots", "<qix/><qix/>", "more than one root"},
        {"unclosed", "<qix><programs>", "never closed"},
        {"stray end tag", "<qix/></qix>", "end tag"},
        {"unterminated tag", "<qix cprog=\"1", "never ends"},
        {"empty", "", "no root"},
        {"malformed UTF-8", "<qix cprog=\"1\xe6\xe6\"/>", "UTF-8"},
        {"NUL inside", std::string("<qix\0/>", 7), "NUL"},
        {"too large", "<qix>" + std::string(2u << 20, ' ') + "</qix>", "bytes"},
    };
    for (const Case& c : cases) {
        std::string reason;
        // Null alone is not enough: the reason check below makes each refusal come from the
        // expected rule.
        EXPECT_EQ(parseGuardedXml(c.text, reason), nullptr) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
}

} // namespace
} // namespace torvik
