/*
 * Loads an impulse response from a WAV, AIFF or FLAC file, checks it and scales it to unit energy.
 * It then convolves ranges of audio with it and applies an output gain. load returns a message
 * describing the problem, or an empty string on success. prepare builds the convolution from the
 * loaded response, and process does nothing until prepare has run.
 */
#include "tools/render/Cabinet.h"

#include "processor/ModelLocation.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <filesystem>

namespace torvik {

namespace {
// Long enough for a room; a longer file is not a cabinet's response.
constexpr double kMaxSeconds = 10.0;
} // namespace

Cabinet::Cabinet() = default;
Cabinet::~Cabinet() = default;

std::string Cabinet::load(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Checked first so that a missing path or a folder gets its own message, rather than the
    // format error below.
    if (!fs::exists(path, ec)) return "no impulse response at " + path;
    if (!fs::is_regular_file(path, ec)) return "the impulse response " + path + " is not a file";
    juce::AudioFormatManager formats;
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(juce::String(path))));
    if (reader == nullptr) return "the impulse response " + path + " is not a WAV, FLAC or AIFF file";
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return "the impulse response " + path + " is neither mono nor stereo";
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (!(reader->sampleRate >= 1000.0)) return "the impulse response " + path + " has no usable sample rate";
    if (reader->lengthInSamples < 1) return "the impulse response " + path + " holds no samples";
    if (reader->lengthInSamples > static_cast<juce::int64>(kMaxSeconds * reader->sampleRate))
        return "the impulse response " + path + " is longer than 10 s";
    const int length = static_cast<int>(reader->lengthInSamples);
    response_.setSize(static_cast<int>(reader->numChannels), length);
    if (!reader->read(&response_, 0, length, 0, true, true)) return "cannot read the impulse response " + path;
    // Energy is the sum of squares averaged over channels, and the gain brings it to one. A mono
    // response holding the single sample 0.5 has energy 0.25, gets gain 2 and ends as 1.
    // Non-finite samples are refused before they reach the sum.
    double energy = 0.0;
    for (int ch = 0; ch < response_.getNumChannels(); ++ch)
        for (int n = 0; n < length; ++n) {
            const double v = response_.getSample(ch, n);
            if (!std::isfinite(v)) return "the impulse response " + path + " holds samples that are not numbers";
            energy += v * v;
        }
    energy /= response_.getNumChannels();
    if (!(energy > 1e-12)) return "the impulse response " + path + " is silent";
    response_.applyGain(static_cast<float>(1.0 / std::sqrt(energy)));
    responseRate_ = reader->sampleRate;
    return {};
}

void Cabinet::prepare(double rate, int channels, int maxBlock, double gainDb) {
    // Converts decibels to a linear factor: -6 dB gives about 0.5.
    gain_ = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    convolution_ = std::make_unique<juce::dsp::Convolution>();
    // A copy is handed over so response_ stays intact for later prepare calls, each of which
    // replaces the convolution. Normalise::no because load has already scaled it.
    juce::AudioBuffer<float> response(response_);
    // Stereo only when both the response and the processing have two channels; otherwise the
    // response is loaded as mono.
    const auto stereo = response.getNumChannels() == 2 && channels == 2 ? juce::dsp::Convolution::Stereo::yes
                                                                        : juce::dsp::Convolution::Stereo::no;
    // Loaded before prepare(), so the response is in place for the first block.
    convolution_->loadImpulseResponse(std::move(response), responseRate_, stereo, juce::dsp::Convolution::Trim::no,
                                      juce::dsp::Convolution::Normalise::no);
    convolution_->prepare({rate, static_cast<juce::uint32>(maxBlock), static_cast<juce::uint32>(channels)});
}

void Cabinet::process(juce::AudioBuffer<float>& buffer, int start, int count) {
    if (convolution_ == nullptr || count <= 0) return;
    juce::dsp::AudioBlock<float> whole(buffer);
    juce::dsp::AudioBlock<float> block = whole.getSubBlock(static_cast<size_t>(start), static_cast<size_t>(count));
    juce::dsp::ProcessContextReplacing<float> context(block);
    convolution_->process(context);
    // The gain touches only the processed range, and only after the convolution.
    buffer.applyGain(start, count, gain_);
}

std::string bundledCabinetPath() {
    const std::string binary = ownBinaryPath();
    // With no known binary path, a bare name is returned, which resolves against the working
    // directory.
    if (binary.empty()) return "torvik-cabinet.wav";
    return (std::filesystem::path(binary).parent_path() / "torvik-cabinet.wav").string();
}

} // namespace torvik
