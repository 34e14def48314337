#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace torvik {

// Every XML document the product reads (saved states, program files) is checked by one scan
// before the framework's reader sees it: the framework's reader recurses once per level, expands
// entities without bound, loops for ever on some processing instructions, looks attributes up by
// index in a list, and its writer fails on text beside child elements. Our documents need none of
// that, so anything outside these bounds is refused with a reason.
struct XmlLimits {
    std::size_t maxBytes = 1u << 20;
    int maxDepth = 16;
    int maxAttributesPerElement = 64;
};

// Why `text` is refused, or empty when it is within the limits: valid UTF-8, no document type or
// entity declaration, a processing instruction only as the declaration in front, no text or CDATA
// inside elements (white space aside), nesting and attributes per element within the limits.
std::string xmlTextProblem(std::string_view text, const XmlLimits& limits = {});

// The document's root element, or null with `reason` set.
std::unique_ptr<juce::XmlElement> parseGuardedXml(std::string_view text, std::string& reason,
                                                  const XmlLimits& limits = {});

} // namespace torvik
