#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace torvik {

// A recording opened for re-amping. WAV and AIFF are told apart by their first bytes, whatever
// the file is called, and the header's length is trusted only as far as the file holds samples.
struct InputAudio {
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 frames = 0; // what the file really holds: at most the header's count
    std::string note;       // set when the header claimed more than the file holds
};

// Returns "" with `out` filled, or a one-line reason naming the file: missing, a folder, not an
// audio file, neither mono nor stereo, or an encoding the reader cannot decode (named).
std::string openInputAudio(const std::string& path, InputAudio& out);

} // namespace torvik
