#pragma once

#include "tools/render/Render.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

// Recordings for the renderer's tests, and what it wrote.
namespace torvik::render_fixtures {

std::string tempFile(const std::string& name);

// The test signal: a decaying sine, a little different on each channel.
float sampleAt(int ch, int n);

// Writes a WAV with the framework's writer (16 and 24 bits integer, 32 bits float) or, for
// integer 32-bit samples, by hand.
void writeWav(const std::string& path, int channels, int frames, double rate, int bits, bool integer32 = false);
// Writes an AIFF of 16-bit samples with the framework's writer.
void writeAiff(const std::string& path, int channels, int frames, double rate);

// The 44 bytes in front of a WAV's samples, with any format tag, sample size and data size.
std::vector<uint8_t> wavHeader(uint16_t formatTag, int channels, double rate, int bits, uint32_t dataBytes);

// A file's bytes, and bytes written as a file.
std::vector<uint8_t> bytesOf(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct Wav {
    int channels = 0, bits = 0;
    bool floating = false;
    double rate = 0;
    juce::AudioBuffer<float> samples;
};
// A WAV, AIFF or FLAC file as the framework reads it.
Wav readAudio(const std::string& path);

// Options rendering `in` to `out` with the fixture models.
RenderOptions options(const std::string& in, const std::string& out);

// Files in the output's folder whose names start with the output's name and ".partial": what a
// render may leave behind.
std::vector<std::string> leftovers(const std::string& output);

} // namespace torvik::render_fixtures
