// torvik-render's input: only the samples a file really holds are rendered, files are read by
// their content, and what cannot be read is named.
#include "RenderFixtures.h"

#include "tools/render/InputAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace torvik {
namespace {

using namespace render_fixtures;
namespace fs = std::filesystem;

// Starts at byte 12, past the RIFF/WAVE or FORM/AIFF header, and returns the first place the four
// bytes match. If there is no match it records a failure and returns 0, and the test carries on.
std::size_t offsetOf(const std::vector<uint8_t>& bytes, const char* tag) {
    for (std::size_t k = 12; k + 4 <= bytes.size(); ++k)
        if (std::memcmp(bytes.data() + k, tag, 4) == 0) return k;
    ADD_FAILURE() << "no " << tag << " chunk";
    return 0;
}

// WAV fields are little-endian.
void putLittle32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// AIFF fields are big-endian.
void putBig32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Each case is a byte-edited copy of one 1000-frame, 16-bit mono file. Rendering must give exactly
// the frames its data holds, each equal to the render of the intact WAV, with one note containing
// the expected words or no note at all.
TEST(RenderInput, RendersOnlyTheSamplesTheFileHolds) {
    const std::string wav = tempFile("length.wav"), aiff = tempFile("length.aiff");
    writeWav(wav, 1, 1000, 44100.0, 16);
    writeAiff(aiff, 1, 1000, 44100.0);
    const std::vector<uint8_t> wavBytes = bytesOf(wav), aiffBytes = bytesOf(aiff);
    const std::size_t data = offsetOf(wavBytes, "data"), comm = offsetOf(aiffBytes, "COMM"),
                      ssnd = offsetOf(aiffBytes, "SSND");

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* name;
        int frames;
        const char* note; // "" when nothing should be said
    };
    std::vector<Case> cases;
    cases.push_back({"intact", wavBytes, "intact.wav", 1000, ""});
    Case streaming{"size left by a streaming writer", wavBytes, "streaming.wav", 1000, "gives no length"};
    // Both the RIFF size and the data size are set to all ones.
    putLittle32(streaming.bytes, 4, 0xFFFFFFFFu);
    putLittle32(streaming.bytes, data + 4, 0xFFFFFFFFu);
    cases.push_back(streaming);
    Case overstated{"header claims 4800 frames", wavBytes, "overstated.wav", 1000,
                    "claims 4800 frames; the file holds 1000"};
    // The data size claims 4800 frames of 2 bytes, but 2000 data bytes remain.
    putLittle32(overstated.bytes, data + 4, 4800 * 2);
    cases.push_back(overstated);
    Case cut{"cut inside the last frame", wavBytes, "cut.wav", 999, "claims 1000 frames; the file holds 999"};
    // Dropping the last byte leaves 1999 data bytes: 999 whole frames and half a frame, while the
    // header still says 1000.
    cut.bytes.pop_back();
    cases.push_back(cut);
    Case aiffOverstated{"AIFF claiming 4800 frames", aiffBytes, "overstated.aiff", 1000, "claims 4800 frames"};
    // In COMM, a 2-byte channel count follows the chunk id and size, so the 4-byte frame count
    // starts at offset 10. The SSND size counts its 8 bytes of offset and block size plus the
    // samples.
    putBig32(aiffOverstated.bytes, comm + 10, 4800);
    putBig32(aiffOverstated.bytes, ssnd + 4, 8 + 4800 * 2);
    cases.push_back(aiffOverstated);

    RenderSummary s;
    std::string error;
    // The reference comes from the intact file, and the comparison below is exact, so the same
    // samples must render identically.
    ASSERT_TRUE(renderFile(options(wav, tempFile("length-ref.wav")), s, error)) << error;
    const Wav reference = readAudio(tempFile("length-ref.wav"));
    for (const Case& c : cases) {
        const std::string in = tempFile(c.name), out = tempFile(std::string("out-") + c.name + ".wav");
        writeBytes(in, c.bytes);
        RenderSummary summary;
        ASSERT_TRUE(renderFile(options(in, out), summary, error)) << c.what << ": " << error;
        const Wav rendered = readAudio(out);
        ASSERT_EQ(rendered.samples.getNumSamples(), c.frames) << c.what;
        for (int n = 0; n < c.frames; ++n)
            ASSERT_EQ(rendered.samples.getSample(0, n), reference.samples.getSample(0, n)) << c.what << " " << n;
        // An empty note string means no notes are expected.
        if (*c.note == '\0') {
            EXPECT_TRUE(summary.notes.empty()) << c.what;
        } else {
            ASSERT_EQ(summary.notes.size(), 1u) << c.what;
            EXPECT_NE(summary.notes[0].find(c.note), std::string::npos) << c.what << ": " << summary.notes[0];
        }
    }
}

// Headers with random bytes changed: every one is answered at once, and whatever is accepted reads
// no frame beyond the file's end.
TEST(RenderInput, DamagedHeadersNeverClaimMoreThanTheFileHolds) {
    const std::string wav = tempFile("mutate.wav"), aiff = tempFile("mutate.aiff");
    writeWav(wav, 2, 300, 44100.0, 24);
    writeAiff(aiff, 1, 300, 48000.0);
    // A fixed seed for a linear congruential generator, so every run damages the same bytes.
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (const std::string& original : {wav, aiff}) {
        const std::vector<uint8_t> bytes = bytesOf(original);
        for (int trial = 0; trial < 400; ++trial) {
            std::vector<uint8_t> damaged = bytes;
            // The top three bits give 1 to 8 changes, all within the first 64 bytes where the
            // headers are. Every fourth trial also cuts the file to a random length shorter than
            // its size.
            const int changes = 1 + static_cast<int>(next() >> 29);
            for (int k = 0; k < changes; ++k) damaged[(next() >> 8) % 64] = static_cast<uint8_t>(next() >> 24);
            if (trial % 4 == 0) damaged.resize((next() >> 8) % damaged.size());
            const std::string path = tempFile("mutated");
            writeBytes(path, damaged);
            InputAudio input;
            // A non-empty string means the file was refused, which is an accepted outcome. Only
            // accepted files are checked against their size.
            if (!openInputAudio(path, input).empty()) continue;
            // For example, stereo 24-bit gives 6 bytes per frame, so 300 frames need 1800 bytes.
            const juce::int64 bytesPerFrame = input.reader->numChannels * input.reader->bitsPerSample / 8;
            EXPECT_LE(input.frames * bytesPerFrame, static_cast<juce::int64>(damaged.size()))
                << original << " trial " << trial;
            EXPECT_LE(input.frames, input.reader->lengthInSamples) << original << " trial " << trial;
        }
    }
}

// An AIFF whose sample chunk is missing: the header's frame count has nothing behind it.
TEST(RenderInput, AnAiffWithoutSamplesIsRefused) {
    const std::string aiff = tempFile("nosamples.aiff");
    writeAiff(aiff, 1, 300, 48000.0);
    std::vector<uint8_t> bytes = bytesOf(aiff);
    const std::size_t ssnd = offsetOf(bytes, "SSND");
    // Renaming the SSND id turns the sample chunk into an unknown chunk and leaves the COMM frame
    // count unbacked.
    std::memcpy(bytes.data() + ssnd, "JUNK", 4);
    writeBytes(aiff, bytes);
    InputAudio input;
    const std::string error = openInputAudio(aiff, input);
    EXPECT_NE(error.find("no sample data"), std::string::npos) << error;
}

// Each file's extension names the other format, so only reading by content gives the right frame
// count.
TEST(RenderInput, ReadsFilesByContentWhateverTheirName) {
    const std::string aiffAsWav = tempFile("really-aiff.wav"), wavAsAiff = tempFile("really-wav.aiff");
    writeAiff(aiffAsWav, 2, 700, 48000.0);
    writeWav(wavAsAiff, 1, 600, 44100.0, 24);
    for (const auto& [in, frames] : {std::pair{aiffAsWav, 700}, std::pair{wavAsAiff, 600}}) {
        const std::string out = in + ".out.wav";
        RenderSummary s;
        std::string error;
        ASSERT_TRUE(renderFile(options(in, out), s, error)) << in << ": " << error;
        EXPECT_EQ(readAudio(out).samples.getNumSamples(), frames) << in;
    }
}

// Each case must fail, name its reason and leave no output file. The output is removed first so
// that a file from an earlier run cannot fail the last check.
TEST(RenderInput, NamesWhyAFileCannotBeRead) {
    const std::string folder = tempFile("a-folder.wav");
    fs::create_directories(folder);
    // A header whose data size of 800 matches the 800 zero bytes appended.
    auto withHeader = [](uint16_t tag, int bits) {
        std::vector<uint8_t> bytes = wavHeader(tag, 1, 44100.0, bits, 800);
        bytes.resize(bytes.size() + 800, 0);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string path;
        std::optional<std::vector<uint8_t>> bytes; // written to the path
        const char* mentions;
    };
    const std::string text = "just some text, not audio";
    // 30 bytes end partway through the fmt chunk, which runs from byte 12 to byte 36.
    std::vector<uint8_t> cutHeader = wavHeader(1, 1, 44100.0, 16, 0);
    cutHeader.resize(30);
    const Case cases[] = {
        {"missing", tempFile("absent.wav"), std::nullopt, "no such file"},
        {"folder", folder, std::nullopt, "it is a folder"},
        {"empty", tempFile("empty.wav"), std::vector<uint8_t>{}, "not a WAV or AIFF file"},
        {"text", tempFile("text.wav"), std::vector<uint8_t>(text.begin(), text.end()), "not a WAV or AIFF file"},
        {"64-bit float", tempFile("float64.wav"), withHeader(3, 64), "unsupported encoding, 64-bit floating point WAV"},
        {"16-bit float", tempFile("float16.wav"), withHeader(3, 16), "unsupported encoding, 16-bit floating point WAV"},
        {"12-bit integer", tempFile("int12.wav"), withHeader(1, 12), "unsupported encoding, 12-bit integer PCM WAV"},
        {"A-law", tempFile("alaw.wav"), withHeader(6, 8), "unsupported encoding, A-law (format 0x0006) WAV"},
        {"no channels", tempFile("nochannels.wav"), wavHeader(1, 0, 44100.0, 16, 0), "header is damaged"},
        {"cut in the format chunk", tempFile("cutformat.wav"), cutHeader, "the file ends inside its WAV header"},
        // Frames larger than the framework reader's buffer, which it never finished reading.
        {"3000 channels", tempFile("manychannels.wav"), wavHeader(1, 3000, 44100.0, 16, 6000),
         "3000 channels (mono or stereo"},
    };
    for (const Case& c : cases) {
        // Cases without bytes write nothing: the missing path is never created, and the folder
        // already exists.
        if (c.bytes) writeBytes(c.path, *c.bytes);
        const std::string out = tempFile(std::string("unreadable-") + c.what + ".wav");
        fs::remove(out);
        RenderSummary s;
        std::string error;
        EXPECT_FALSE(renderFile(options(c.path, out), s, error)) << c.what;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

} // namespace
} // namespace torvik
