/*
 * Converts the program bank to and from the framework's state block. On the way out,
 * writeBankDocument builds the "qix" element tree from each record's reported values, and
 * writeStateBlock lays its one-line text behind an eight-byte header of magic and length, with a
 * zero byte after it. On the way in, readStateBlock checks that header and hands the text to
 * parseGuardedXml. readBankDocument then walks the tree into a BankFromDocument, turning each
 * attribute into an internal value through readDecimal and internalFromHost. Tag and attribute
 * names are matched ignoring case, and absent attributes take the parameter defaults.
 */
#include "processor/StateDocument.h"

#include "processor/GuardedXml.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace torvik {

namespace {

// Held little-endian in the first four bytes of every block; readStateBlock refuses any block
// whose first four bytes differ from it.
constexpr juce::uint32 kStateMagic = 0x21324356;

// Attribute order of a written program.
constexpr int kWriteOrder[kParameterCount] = {kTubeSet, kInput,  kOutput, kChannelMode,  kGain,
                                              kTreble,  kMiddle, kBass,   kOversampling, kShowSettings};

// Twelve programs in the same shape writeBankDocument produces, though with a different attribute
// order; the constructor wraps this text with writeStateBlock and reads it back through
// setStateInformation like any saved state.
const char kDefaultBank[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<qix cprog="0" version="1">
  <programs>
    <program programname="1 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="2 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="3 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="4 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="5 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="6 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="7 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="8 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="9 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="10 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="11 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
    <program programname="12 default" gain="0.5" ovrsmplng="0.0" in="0.5" out="0.5" stro="0.0" model="0.0" trbl="0.5" mdl="0.5" bas="0.5" showset="0.0"/>
  </programs>
</qix>
)";

// Byte k receives bits 8k to 8k+7, so 0x00000010 becomes the bytes 10 00 00 00; this matches what
// juce::ByteOrder::littleEndianInt reads back.
void writeLittleEndian(juce::uint32 value, char* out) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A decimal number as the document holds it: leading blanks, an optional sign, digits with an
// optional point and exponent; reading stops at the first character that does not fit. Text that
// does not start like a number, or a magnitude beyond double range, reads as 0.
double readDecimal(const juce::String& text) {
    // A std::string copy gives from_chars one contiguous char range with a known end.
    const std::string s = text.toStdString();
    const char* p = s.c_str();
    const char* end = p + s.size();
    while (p < end && isBlank(*p)) ++p;
    bool negative = false;
    // The sign is taken here because from_chars refuses a leading '+'; "-0.5" parses as 0.5 and is
    // negated on return.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Only a digit or a point may follow, so "abc", "nan" and "inf" all read as 0 and readDecimal
    // never produces NaN.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return 0.0;
    double value = 0.0;
    // from_chars stops at the first character it cannot use, so "0.94=>15" gives 0.94; a magnitude
    // out of double range reports an error and reads as 0.
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec != std::errc()) return 0.0;
    return negative ? -value : value;
}

// "cprog": leading blanks and a sign, then digits up to the first non-digit; 0 when there are none.
long long readInteger(const juce::String& text) {
    const std::string s = text.toStdString();
    std::size_t k = 0;
    while (k < s.size() && isBlank(s[k])) ++k;
    bool negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    long long value = 0;
    // For example, " -12x" reads as -12. Leaving the loop once the value passes one billion keeps
    // the long long from overflowing, and any such value then lies outside the program range
    // checked by readBankDocument.
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
        value = value * 10 + (s[k] - '0');
        if (value > 1000000000LL) break; // far outside any program index
    }
    return negative ? -value : value;
}

// The first attribute whose name matches ignoring case wins; the returned pointer stays valid only
// while the element lives.
const juce::String* findAttribute(const juce::XmlElement& element, const char* name) {
    for (int k = 0; k < element.getNumAttributes(); ++k)
        if (element.getAttributeName(k).equalsIgnoreCase(name)) {
            // getAttributeValue returns a reference into the element.
            return &element.getAttributeValue(k);
        }
    return nullptr;
}

// Text nodes, such as the whitespace between tags, are skipped, so pretty-printed documents find
// "programs" just as one-line ones do.
const juce::XmlElement* firstChildElement(const juce::XmlElement& element) {
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (!child->isTextElement()) return child;
    return nullptr;
}

// A program without "programname" is named "Not Saved". Because readDecimal never gives NaN,
// internalFromHost answers for every value here, and out-of-range numbers are clamped to the
// parameter's range.
ProgramFromDocument readProgram(const juce::XmlElement& element) {
    ProgramFromDocument program;
    const juce::String* name = findAttribute(element, "programname");
    program.name = name != nullptr ? *name : juce::String("Not Saved");
    for (int index = 0; index < kParameterCount; ++index) {
        const juce::String* text = findAttribute(element, parameterInfo(index).key);
        // An absent attribute takes the parameter's default, as the document writes values.
        const double documentValue = text != nullptr ? readDecimal(*text) : defaultHostValue(index);
        program.values[index] = *internalFromHost(index, static_cast<float>(documentValue));
    }
    return program;
}

} // namespace

const char* defaultBankText() { return kDefaultBank; }

// With %.20g, 0.5 is written as "0.5", -0.5 as "-0.5" and 0 as "0"; twenty significant digits are
// enough to carry a float's value back unchanged.
juce::String formatStateNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.20g", value);
    return text;
}

// "cprog" is written exactly as passed in, with no range check; readBankDocument maps an
// out-of-range value to 0 when it reads it back.
std::unique_ptr<juce::XmlElement> writeBankDocument(const ProgramBank& bank, int currentProgram) {
    auto root = std::make_unique<juce::XmlElement>("qix");
    root->setAttribute("cprog", currentProgram);
    root->setAttribute("version", 1);
    // Elements created with raw new are owned by their parent once addChildElement takes them, and
    // the root owns the whole tree.
    auto* programs = new juce::XmlElement("programs");
    for (const ProgramRecord& record : bank) {
        auto* program = new juce::XmlElement("program");
        program->setAttribute("programname", record.name);
        for (int index : kWriteOrder)
            program->setAttribute(parameterInfo(index).key,
                                  formatStateNumber(reportedFromInternal(index, record.value(index))));
        programs->addChildElement(program);
    }
    root->addChildElement(programs);
    return root;
}

void writeStateBlock(const juce::XmlElement& document, juce::MemoryBlock& dest) {
    // Single-line text without an XML declaration is the form the state block carries.
    const juce::String text = document.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    writeStateBlock(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), dest);
}

void writeStateBlock(std::string_view text, juce::MemoryBlock& dest) {
    // Passing true zero-fills the block, so the extra last byte is the terminator. A 100-byte text
    // gives a 109-byte block whose length field says 100.
    dest.setSize(8 + text.size() + 1, true);
    auto* bytes = static_cast<char*>(dest.getData());
    writeLittleEndian(kStateMagic, bytes);
    writeLittleEndian(static_cast<juce::uint32>(text.size()), bytes + 4);
    std::memcpy(bytes + 8, text.data(), text.size());
}

std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int size, std::string* reason) {
    std::string why;
    std::unique_ptr<juce::XmlElement> document;
    const auto* bytes = static_cast<const char*>(data);
    // A block of exactly eight bytes is refused here too, because it holds a header and no text.
    if (data == nullptr || size <= 8) {
        why = "shorter than a state block's header";
    } else if (juce::ByteOrder::littleEndianInt(bytes) != kStateMagic) {
        why = "not a state block of this plug-in";
    } else if (const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4)); length <= 0) {
        why = "a state block without text";
    } else {
        // Clamping to the bytes actually present keeps reading inside the block: a length field of
        // 100 in a 50-byte block gives 42 text bytes.
        std::size_t textBytes = static_cast<std::size_t>(std::min(length, size - 8));
        while (textBytes > 0 && bytes[8 + textBytes - 1] == '\0') --textBytes; // a terminator counted in
        document = parseGuardedXml(std::string_view(bytes + 8, textBytes), why);
    }
    // `reason` is written on every path, including the one that returns a document.
    if (reason != nullptr) *reason = why;
    return document;
}

std::optional<BankFromDocument> readBankDocument(const juce::XmlElement& root) {
    // Any other root gives nullopt, and setStateInformation then keeps its programs unchanged.
    if (!root.getTagName().equalsIgnoreCase("qix")) return std::nullopt;
    BankFromDocument bank;
    if (const juce::String* cprog = findAttribute(root, "cprog")) {
        const long long index = readInteger(*cprog);
        // With twelve programs, "cprog" values of "12" or "-1" both become 0.
        bank.currentProgram = index >= 0 && index < kProgramCount ? static_cast<int>(index) : 0;
    }
    const juce::XmlElement* programs = firstChildElement(root);
    // Without a leading "programs" element the bank carries only currentProgram and no programs,
    // so setStateInformation overwrites none of its records.
    if (programs == nullptr || !programs->getTagName().equalsIgnoreCase("programs")) return bank;
    for (auto* child = programs->getFirstChildElement(); child != nullptr; child = child->getNextElement()) {
        // Programs beyond the twelfth are ignored, and other child elements are skipped. A
        // document with fewer programs leaves the vector shorter, and the records past its end
        // keep their values.
        if (bank.programs.size() == kProgramCount) break;
        if (!child->isTextElement() && child->getTagName().equalsIgnoreCase("program"))
            bank.programs.push_back(readProgram(*child));
    }
    return bank;
}

} // namespace torvik
