#include "tools/render/InputAudio.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace torvik {

namespace {

namespace fs = std::filesystem;

enum class Container { Unknown, Wav, Aiff };

// What the header says about the samples, read by hand so that a refusal can name the encoding.
struct Encoding {
    Container container = Container::Unknown;
    bool described = false; // a format chunk was found
    bool cut = false;       // the file ends inside its format chunk
    bool supported = false;
    bool noSamples = false; // the whole file was walked and holds no sample chunk
    std::string name;
};

uint32_t little32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t big32(const unsigned char* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t big16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
bool tagIs(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The sample formats the framework's readers decode correctly.
bool decodable(unsigned bits, bool floating) {
    return floating ? bits == 32 : bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::string pcmName(unsigned bits, bool floating) {
    return std::to_string(bits) + "-bit " + (floating ? "floating point" : "integer PCM");
}

void describeWavFormat(const unsigned char* fmt, uint32_t size, Encoding& e) {
    if (size < 16) return;
    unsigned tag = little16(fmt);
    const unsigned bits = little16(fmt + 14);
    if (tag == 0xFFFE && size >= 40) tag = little16(fmt + 24); // the first bytes of the sub-format's GUID
    e.described = true;
    if (tag == 1 || tag == 3) {
        e.supported = decodable(bits, tag == 3);
        e.name = pcmName(bits, tag == 3);
        return;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", tag);
    const char* known = tag == 2      ? "Microsoft ADPCM"
                        : tag == 6    ? "A-law"
                        : tag == 7    ? "mu-law"
                        : tag == 0x11 ? "IMA ADPCM"
                        : tag == 0x55 ? "MPEG layer 3"
                                      : nullptr;
    e.name = known != nullptr ? std::string(known) + " (format " + hex + ")" : std::string("format ") + hex;
}

void describeAiffFormat(const unsigned char* comm, uint32_t size, Encoding& e) {
    if (size < 18) return;
    const unsigned bits = big16(comm + 6);
    e.described = true;
    if (size < 22) { // plain AIFF: big-endian integers
        e.supported = decodable(bits, false);
        e.name = pcmName(bits, false);
        return;
    }
    const std::string compression(reinterpret_cast<const char*>(comm + 18), 4);
    if (compression == "NONE" || compression == "twos" || compression == "sowt") {
        e.supported = decodable(bits, false);
        e.name = pcmName(bits, false);
    } else if (compression == "fl32" || compression == "FL32") {
        e.supported = true;
        e.name = pcmName(32, true);
    } else if (compression == "fl64" || compression == "FL64") {
        e.name = pcmName(64, true);
    } else {
        e.name = "compression '" + compression + "'";
    }
}

// Walks the chunks in the first bytes of the file: the format chunk, and whether a sample chunk
// follows. `whole`: the bytes are the whole file.
Encoding describe(const std::vector<unsigned char>& head, bool whole) {
    Encoding e;
    if (head.size() < 12) return e;
    const unsigned char* h = head.data();
    const bool wav = (tagIs(h, "RIFF") || tagIs(h, "RF64")) && tagIs(h + 8, "WAVE");
    const bool aiff = tagIs(h, "FORM") && (tagIs(h + 8, "AIFF") || tagIs(h + 8, "AIFC"));
    if (!wav && !aiff) return e;
    e.container = wav ? Container::Wav : Container::Aiff;
    for (std::size_t at = 12; at + 8 <= head.size();) {
        const uint32_t size = wav ? little32(h + at + 4) : big32(h + at + 4);
        const std::size_t body = at + 8;
        const bool format = wav ? tagIs(h + at, "fmt ") : tagIs(h + at, "COMM");
        if (format) {
            if (body + size > head.size()) {
                e.cut = whole;
                return e;
            }
            if (wav) describeWavFormat(h + body, size, e);
            else describeAiffFormat(h + body, size, e);
        }
        if (wav ? tagIs(h + at, "data") : tagIs(h + at, "SSND")) return e;
        if (size > head.size()) return e;
        at = body + size + (size & 1);
    }
    // Every chunk walked and none of them holds samples: whatever a reader made of the header,
    // there is nothing to render (the framework's AIFF reader has been seen to answer either way).
    e.noSamples = whole && e.described;
    return e;
}

// Passes everything through and remembers where the reader last went: its first read of frame
// 0 goes to the start of the sample data.
class PositionProbe : public juce::InputStream {
public:
    explicit PositionProbe(std::unique_ptr<juce::InputStream> in) : in_(std::move(in)) {}
    juce::int64 getTotalLength() override { return in_->getTotalLength(); }
    bool isExhausted() override { return in_->isExhausted(); }
    int read(void* dest, int bytes) override { return in_->read(dest, bytes); }
    juce::int64 getPosition() override { return in_->getPosition(); }
    bool setPosition(juce::int64 position) override {
        lastSet_ = position;
        return in_->setPosition(position);
    }
    juce::int64 lastSet() const { return lastSet_; }

private:
    std::unique_ptr<juce::InputStream> in_;
    juce::int64 lastSet_ = -1;
};

std::string unsupported(const std::string& path, const Encoding& e) {
    return "cannot read " + path + ": unsupported encoding, " + e.name +
           (e.container == Container::Wav ? " WAV" : " AIFF") +
           " (readable: 8-, 16-, 24- or 32-bit integer PCM and 32-bit floating point)";
}

} // namespace

std::string openInputAudio(const std::string& path, InputAudio& out) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return "cannot read " + path + ": no such file";
    if (status.type() == fs::file_type::directory) return "cannot read " + path + ": it is a folder, not an audio file";
    if (ec) return "cannot read " + path + ": " + ec.message();
    if (status.type() != fs::file_type::regular) return "cannot read " + path + ": not a regular file";

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (stream->failedToOpen())
        return "cannot open " + path + ": " + stream->getStatus().getErrorMessage().toStdString();
    const juce::int64 fileSize = stream->getTotalLength();

    if (fileSize < 12) return "cannot read " + path + ": not a WAV or AIFF file";
    std::vector<unsigned char> head(static_cast<std::size_t>(std::min<juce::int64>(fileSize, 1 << 16)));
    if (stream->read(head.data(), static_cast<int>(head.size())) != static_cast<int>(head.size()) ||
        !stream->setPosition(0))
        return "cannot read " + path + ": reading failed";
    const Encoding encoding = describe(head, static_cast<juce::int64>(head.size()) == fileSize);
    if (encoding.container == Container::Unknown) return "cannot read " + path + ": not a WAV or AIFF file";
    const char* kind = encoding.container == Container::Wav ? "WAV" : "AIFF";
    if (encoding.cut) return "cannot read " + path + ": the file ends inside its " + kind + " header";
    if (encoding.described && !encoding.supported) return unsupported(path, encoding);
    if (encoding.noSamples)
        return "cannot read " + path + ": its " + kind + " header is damaged or incomplete (no sample data)";

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat& format = encoding.container == Container::Wav ? static_cast<juce::AudioFormat&>(wav) : aiff;
    auto* probe = new PositionProbe(std::move(stream));
    out.reader.reset(format.createReaderFor(probe, true));
    if (out.reader == nullptr) return "cannot read " + path + ": its " + kind + " header is damaged or incomplete";
    // Before any sample is read: the framework's readers never finish reading a frame larger than
    // their buffer (a few thousand channels).
    if (out.reader->numChannels < 1 || out.reader->numChannels > 2) {
        const std::string channels = std::to_string(out.reader->numChannels);
        out.reader.reset();
        return "cannot render " + path + ": " + channels + " channels (mono or stereo are supported)";
    }
    if (!decodable(out.reader->bitsPerSample, out.reader->usesFloatingPointData)) {
        Encoding e = encoding;
        e.name = pcmName(out.reader->bitsPerSample, out.reader->usesFloatingPointData);
        out.reader.reset();
        return unsupported(path, e);
    }

    // The header's count is a claim: a streaming writer leaves 0xFFFFFFFF, a cut file claims what
    // it lost. The reader would pad either with silence; only the bytes present are rendered.
    const juce::int64 claimed = out.reader->lengthInSamples;
    out.frames = claimed;
    if (claimed <= 0) return "";
    juce::AudioBuffer<float> one(static_cast<int>(out.reader->numChannels), 1);
    out.reader->read(&one, 0, 1, 0, true, true);
    const juce::int64 dataStart = probe->lastSet();
    const juce::int64 bytesPerFrame = static_cast<juce::int64>(out.reader->numChannels) * out.reader->bitsPerSample / 8;
    // Samples start after the container's own twelve bytes; a reader that found no sample chunk
    // would read the header itself.
    if (dataStart < 12 || bytesPerFrame <= 0) {
        out.reader.reset();
        return "cannot read " + path + ": its " + kind + " header is damaged or incomplete (no sample data)";
    }
    const juce::int64 held = std::max<juce::int64>(fileSize - dataStart, 0) / bytesPerFrame;
    if (held < claimed) {
        out.frames = held;
        const bool unknownLength =
            encoding.container == Container::Wav && claimed * bytesPerFrame + bytesPerFrame > 0xFFFFFFFFLL;
        out.note = path + ": " +
                   (unknownLength ? std::string("the header gives no length (as a streaming writer leaves it)")
                                  : "the header claims " + std::to_string(claimed) + " frames") +
                   "; the file holds " + std::to_string(held) + ", rendering those";
    }
    return "";
}

} // namespace torvik
