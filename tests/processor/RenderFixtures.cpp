/*
 * Builds the audio files that the renderer's tests feed in, and reads back what the renderer
 * wrote. Every recording comes from the one signal in sampleAt, so any two files can be compared
 * sample for sample. JUCE's WAV and AIFF writers produce most files, while integer 32-bit WAVs and
 * bare headers are built byte by byte so tests can set or damage exact fields. readAudio returns
 * what JUCE's readers decode, and leftovers lists partial files beside an output. All paths sit in
 * the test framework's temporary directory under a fixed prefix, so each run overwrites the same
 * files.
 */
#include "RenderFixtures.h"

#include "ProcessorFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace torvik::render_fixtures {

// The name is appended straight after the prefix, so the same name always gives the same path and
// is overwritten between runs.
std::string tempFile(const std::string& name) { return ::testing::TempDir() + "torvik_render_" + name; }

// With amplitude 0.4 every sample stays well inside [-1, 1]. The exponential decays the level; at
// n = 5000 the factor is exp(-1) ≈ 0.37, so the peak is about 0.15.
float sampleAt(int ch, int n) { return 0.4f * std::sin(0.021f * n + ch) * std::exp(-0.0002f * n); }

void writeWav(const std::string& path, int channels, int frames, double rate, int bits, bool integer32) {
    // JUCE's writer is not used for integer 32-bit samples, so the 44-byte header is written field
    // by field: PCM tag 1, a block align of channels * 4 and a byte rate of rate * channels * 4.
    // The RIFF size is 36 + dataBytes; for stereo at 1000 frames, dataBytes is 8000 and the RIFF
    // size is 8036.
    if (integer32) {
        std::ofstream out(path, std::ios::binary);
        // These copy the integer's in-memory bytes, so the fields come out little-endian only on a
        // little-endian host.
        auto put32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 4);
        out.write("RIFF", 4);
        put32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(static_cast<uint16_t>(channels));
        put32(static_cast<uint32_t>(rate));
        put32(static_cast<uint32_t>(rate) * channels * 4);
        put16(static_cast<uint16_t>(channels * 4));
        put16(32);
        out.write("data", 4);
        put32(dataBytes);
        // Frames are interleaved channel by channel and scaled to the full int32 range, so 0.4
        // becomes about 859 million. Going through int32_t before uint32_t keeps the
        // two's-complement bits of negative samples.
        for (int n = 0; n < frames; ++n)
            for (int ch = 0; ch < channels; ++ch)
                put32(static_cast<uint32_t>(static_cast<int32_t>(sampleAt(ch, n) * 2147483647.0f)));
        return;
    }
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int n = 0; n < frames; ++n) buffer.setSample(ch, n, sampleAt(ch, n));
    const juce::File file(path);
    // Deleted first because JUCE's file output stream writes after any existing content.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(file.createOutputStream().release(), rate, static_cast<unsigned>(channels), bits, {}, 0));
    // ASSERT_ only returns from this helper; the calling test goes on with the failure recorded.
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
}

// Returns a Wav with zero channels and no samples when no registered format recognises the file,
// so callers see an empty result rather than an error.
Wav readAudio(const std::string& path) {
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
    Wav w;
    if (reader == nullptr) return w;
    w.channels = static_cast<int>(reader->numChannels);
    w.bits = static_cast<int>(reader->bitsPerSample);
    w.floating = reader->usesFloatingPointData;
    w.rate = reader->sampleRate;
    // Sized from the reader's own length, so a header that overstates its length yields a buffer
    // that long.
    w.samples.setSize(w.channels, static_cast<int>(reader->lengthInSamples));
    reader->read(&w.samples, 0, w.samples.getNumSamples(), 0, true, true);
    return w;
}

RenderOptions options(const std::string& in, const std::string& out) {
    RenderOptions o;
    o.input = in;
    o.output = out;
    o.modelFolder = fixtures::fixtureModelFolder();
    return o;
}

// Uses the same signal as writeWav, so WAV and AIFF inputs can be compared, always at 16 bits.
void writeAiff(const std::string& path, int channels, int frames, double rate) {
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int n = 0; n < frames; ++n) buffer.setSample(ch, n, sampleAt(ch, n));
    const juce::File file(path);
    file.deleteFile();
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        aiff.createWriterFor(file.createOutputStream().release(), rate, static_cast<unsigned>(channels), 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
}

// Produces 12 bytes of RIFF/WAVE, a 24-byte fmt chunk and the 8-byte data chunk header, whatever
// bytes follow. blockAlign uses integer division, so mono 12-bit gives 1; mono 16-bit at 44100
// gives a block align of 2 and a byte rate of 88200.
std::vector<uint8_t> wavHeader(uint16_t formatTag, int channels, double rate, int bits, uint32_t dataBytes) {
    std::vector<uint8_t> h;
    auto tag = [&h](const char* t) {
        for (int k = 0; k < 4; ++k) h.push_back(static_cast<uint8_t>(t[k]));
    };
    // Shifting gives little-endian fields whatever the host's byte order.
    auto put = [&h](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) h.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(formatTag, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate) * blockAlign, 4);
    put(blockAlign, 2);
    put(static_cast<uint32_t>(bits), 2);
    tag("data");
    put(dataBytes, 4);
    return h;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the call returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Uses the absolute path so that a relative output still names its folder. rfind(prefix, 0) == 0
// tests for a prefix, so "out.wav" matches "out.wav.partial1". The error_code makes a missing
// folder give an empty list instead of throwing.
std::vector<std::string> leftovers(const std::string& output) {
    namespace fs = std::filesystem;
    const fs::path out = fs::absolute(output);
    const std::string prefix = out.filename().string() + ".partial";
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out.parent_path(), ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    return found;
}

} // namespace torvik::render_fixtures
