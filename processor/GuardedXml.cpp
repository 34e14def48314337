/*
 * Checks XML text in one left-to-right pass and hands it to juce::XmlDocument only when the pass
 * finds nothing. xmlTextProblem first checks size, UTF-8 and NUL bytes, then walks the text tag by
 * tag, tracking nesting depth and whether a root was seen; the first problem found is returned as
 * the reason. parseGuardedXml runs that scan first, so its reason is either the scan's or the
 * parser's error.
 */
#include "processor/GuardedXml.h"

#include <cctype>

namespace torvik {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
    // `at` is below s.size() at every call, so the subtraction cannot wrap; `prefix` must be
    // lower-case, since only `s` is folded.
    if (s.size() - at < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(s[at + k])) != prefix[k]) return false;
    return true;
}

// The end of a start tag from just after its "<": counts its attributes (an "=" outside quoted
// values) and tells whether it closes itself. npos when the tag never ends.
std::size_t scanStartTag(std::string_view s, std::size_t k, int& attributes, bool& selfClosing) {
    // A quote opens a value that runs to the same quote character, so '=' or '>' inside "a=b" or
    // 'x>y' are not counted.
    char quote = 0;
    attributes = 0;
    for (; k < s.size(); ++k) {
        const char c = s[k];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=') {
            ++attributes;
        } else if (c == '>') {
            // `k` starts past the '<', so s[k - 1] exists; for "<a/>" it is '/'.
            selfClosing = s[k - 1] == '/';
            return k + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string xmlTextProblem(std::string_view s, const XmlLimits& limits) {
    if (s.size() > limits.maxBytes)
        return "the document is " + std::to_string(s.size()) + " bytes, more than " + std::to_string(limits.maxBytes);
    if (!juce::CharPointer_UTF8::isValidString(s.data(), static_cast<int>(s.size())))
        return "the document is not valid UTF-8";
    if (s.find('\0') != std::string_view::npos) return "the document holds a NUL character";
    int depth = 0;
    bool rootSeen = false;
    std::size_t k = 0;
    while (k < s.size()) {
        if (s[k] != '<') {
            // Only white space may stand between tags, inside the root or around it; "<a>x</a>"
            // fails here at depth 1.
            if (!isBlank(s[k])) return depth > 0 ? "text inside an element" : "text outside the root element";
            ++k;
            continue;
        }
        if (s.compare(k, 4, "<!--") == 0) {
            const std::size_t end = s.find("-->", k + 4);
            if (end == std::string_view::npos) return "a comment that never ends";
            k = end + 3;
        } else if (s.compare(k, 2, "<?") == 0) {
            // The declaration is accepted only before the root with nothing but white space in
            // front; a second one fails because the text before it then holds the first.
            if (rootSeen || s.substr(0, k).find_first_not_of(" \t\r\n") != std::string_view::npos)
                return "a processing instruction other than the declaration in front";
            const std::size_t end = s.find("?>", k + 2);
            if (end == std::string_view::npos) return "a processing instruction that never ends";
            k = end + 2;
        } else if (startsWithNoCase(s, k, "<!doctype") || startsWithNoCase(s, k, "<!entity")) {
            return "a document type or entity declaration";
        } else if (s.compare(k, 2, "<!") == 0) {
            return "CDATA or a declaration";
        } else if (s.compare(k, 2, "</") == 0) {
            // Only counts matter: end tag names are not compared with their start tags here.
            if (--depth < 0) return "an end tag without its start tag";
            const std::size_t end = s.find('>', k + 2);
            if (end == std::string_view::npos) return "an end tag that never ends";
            k = end + 1;
        } else {
            if (depth == 0 && rootSeen) return "more than one root element";
            rootSeen = true;
            int attributes = 0;
            bool selfClosing = false;
            const std::size_t end = scanStartTag(s, k + 1, attributes, selfClosing);
            if (end == std::string_view::npos) return "a start tag that never ends";
            if (attributes > limits.maxAttributesPerElement)
                return "an element with " + std::to_string(attributes) + " attributes, more than " +
                       std::to_string(limits.maxAttributesPerElement);
            // Self-closing elements leave the depth alone, so "<a/>" alone is a complete root;
            // with maxDepth 16 the 17th open level fails.
            if (!selfClosing && ++depth > limits.maxDepth)
                return "elements nested more than " + std::to_string(limits.maxDepth) + " deep";
            k = end;
        }
    }
    // Empty or all-blank text ends here.
    if (!rootSeen) return "no root element";
    if (depth != 0) return "an element that is never closed";
    return {};
}

std::unique_ptr<juce::XmlElement> parseGuardedXml(std::string_view text, std::string& reason, const XmlLimits& limits) {
    reason = xmlTextProblem(text, limits);
    if (!reason.empty()) return nullptr;
    juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    std::unique_ptr<juce::XmlElement> root = document.getDocumentElement();
    // Reason stays empty on success and holds the parser's message when it returns no root.
    if (root == nullptr) reason = "not well-formed XML: " + document.getLastParseError().toStdString();
    return root;
}

} // namespace torvik
