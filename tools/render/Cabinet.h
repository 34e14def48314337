#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>

namespace juce::dsp {
class Convolution;
}

namespace torvik {

// A cabinet impulse response convolved with the render's output (the framework's partitioned
// convolution, no added latency). The response is scaled to unit energy, so --ir-gain is the
// only level change a response file brings.
class Cabinet {
public:
    Cabinet();
    ~Cabinet();

    // Reads a response (WAV, FLAC or AIFF, mono or stereo, any rate). Returns "" or a one-line
    // reason naming the file.
    std::string load(const std::string& path);

    // Readies it for a render at `rate` (the response is resampled to it) with `channels`
    // channels in blocks of at most `maxBlock`, at `gainDb` on top of unit energy.
    void prepare(double rate, int channels, int maxBlock, double gainDb);

    // Convolves `count` samples of every channel from `start` in place.
    void process(juce::AudioBuffer<float>& buffer, int start, int count);

private:
    juce::AudioBuffer<float> response_;
    double responseRate_ = 0.0;
    float gain_ = 1.0f;
    std::unique_ptr<juce::dsp::Convolution> convolution_;
};

// The response shipped with the renderer, beside the program.
std::string bundledCabinetPath();

} // namespace torvik
