// The generated model set in the real processor: digital silence in gives silence out from the
// first sample, whatever the configuration, and stays silent while settings change under it.
#include "model/ModelFileNames.h"
#include "processor/Parameters.h"
#include "processor/TorvikPreampAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace torvik {
namespace {

constexpr float kSilentPeak = 1e-4f; // -80 dBFS
constexpr int kBlock = 512;

// The build's set, or another (TORVIK_MODELS=DIR, for example the full set beside a quick build).
std::string modelFolder() {
    const char* other = std::getenv("TORVIK_MODELS");
    return other && *other ? other : TORVIK_MODEL_SET_DIR;
}

// Whether the folder holds the files of a configuration (the quick set has fewer rates and only
// the fresh tubes).
bool setHas(TubeFamily family, long runningRate) {
    return std::filesystem::exists(modelFilePath(modelFolder(), family, 1)) &&
           std::filesystem::exists(modelFilePath(modelFolder(), family, 3, runningRate));
}

std::unique_ptr<TorvikPreampAudioProcessor> makeProcessor(double rate) {
    auto p = std::make_unique<TorvikPreampAudioProcessor>(modelFolder());
    p->setPlayConfigDetails(2, 2, rate, kBlock);
    p->prepareToPlay(rate, kBlock);
    p->setCurrentProgram(0);
    p->setHostValue(kChannelMode, 0.5f);
    return p;
}

// The loudest output sample over `seconds` of silence.
float peakOfSilence(TorvikPreampAudioProcessor& p, double seconds) {
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    const int blocks = int(std::ceil(seconds * p.hostSampleRate() / kBlock));
    for (int b = 0; b < blocks; ++b) {
        buffer.clear();
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch) peak = std::max(peak, buffer.getMagnitude(ch, 0, kBlock));
    }
    return peak;
}

float dbfs(float peak) { return 20.0f * std::log10(std::max(peak, 1e-20f)); }

TEST(ModelSetInTheProcessor, SilenceStartsSilentInEveryConfiguration) {
    int measured = 0;
    for (double rate : {44100.0, 96000.0})
        for (float tubes : {0.0f, 0.5f})
            for (int code = 0; code <= 4; ++code)
                for (float gain : {0.0f, 0.5f, 1.0f}) {
                    const TubeFamily family = tubes > 0.25f ? TubeFamily::Aged : TubeFamily::Fresh;
                    if (!setHas(family, long(rate) << code)) continue;
                    auto p = makeProcessor(rate);
                    p->setHostValue(kTubeSet, tubes);
                    p->setHostValue(kOversampling, 0.25f * float(code));
                    p->setHostValue(kGain, gain);
                    ASSERT_TRUE(p->modelsReady()) << (p->modelProblems().empty() ? "" : p->modelProblems()[0]);
                    ++measured;
                    const float peak = peakOfSilence(*p, 0.1);
                    EXPECT_LT(peak, kSilentPeak) << dbfs(peak) << " dBFS at " << rate << " Hz, tubes " << tubes
                                                 << ", factor " << (1 << code) << "x, gain " << 16 * gain;
                }
    EXPECT_GT(measured, 0) << "no configuration of " << modelFolder() << " could be measured";
}

TEST(ModelSetInTheProcessor, SilenceStaysSilentWhileSettingsChange) {
    struct Change {
        int parameter;
        float value;
    };
    const Change changes[] = {{kTubeSet, 0.5f}, {kGain, 1.0f},        {kOversampling, 0.5f}, {kTubeSet, 0.0f},
                              {kTreble, 0.0f},  {kBass, 1.0f},        {kOversampling, 0.0f}, {kGain, 0.25f},
                              {kTubeSet, 0.5f}, {kOversampling, 1.0f}};
    for (double rate : {44100.0, 96000.0}) {
        auto p = makeProcessor(rate);
        float peak = peakOfSilence(*p, 0.05);
        for (const Change& c : changes) {
            p->setHostValue(c.parameter, c.value);
            peak = std::max(peak, peakOfSilence(*p, 0.05));
            EXPECT_LT(peak, kSilentPeak) << dbfs(peak) << " dBFS at " << rate << " Hz after parameter " << c.parameter
                                         << " became " << c.value;
        }
    }
}

} // namespace
} // namespace torvik
