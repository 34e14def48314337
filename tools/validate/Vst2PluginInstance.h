#pragma once

// A VST 2.4 shared object, loaded with our own host (tools/common/Vst2Host.h), behind the
// framework's AudioPluginInstance: the checks drive every format through the same interface.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace torvik {
class Vst2Host;
}

namespace torvik::validate {

class Vst2PluginInstance : public juce::AudioPluginInstance {
public:
    // Null when the file does not load or its entry point gives no effect; `problem` says why.
    static std::unique_ptr<Vst2PluginInstance> load(const std::string& path, std::string& problem);
    ~Vst2PluginInstance() override;

    Vst2Host& host() { return *host_; }

    void fillInPluginDescription(juce::PluginDescription& d) const override;
    const juce::String getName() const override { return name_; }
    void prepareToPlay(double rate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;

private:
    Vst2PluginInstance(std::unique_ptr<Vst2Host> host, std::string path);

    std::unique_ptr<Vst2Host> host_;
    std::string path_;
    juce::String name_;
    bool resumed_ = false;
    juce::AudioBuffer<float> inputs_;  // the plug-in reads separate inputs
};

} // namespace torvik::validate
