#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace torvik {

// Reads a program file for the processor: a saved state block, or the text of a "qix" document
// (wrapped into a state block as it stands). The document passes the guarded XML reader and must
// be a bank. Returns false with a one-line reason naming the file.
bool readProgramFile(const std::string& path, juce::MemoryBlock& block, std::string& error);

} // namespace torvik
