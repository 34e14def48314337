#pragma once

// A VST 2.4 shared object, loaded with our own host (tools/common/Vst2Host.h), behind the
// framework's AudioPluginInstance: the checks drive every format through the same interface.
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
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

    // A host's parameter change: while the plug-in runs it is handed to the audio thread and
    // applied just before the next block, as hosts apply automation; else applied at once.
    void changeParameter(int index, float value);
    float parameterValue(int index);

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
    void applyPendingChanges();

    std::unique_ptr<Vst2Host> host_;
    std::string path_;
    juce::String name_;
    bool resumed_ = false;
    juce::AudioBuffer<float> inputs_; // the plug-in reads separate inputs
    std::atomic<bool> running_{false};
    std::unique_ptr<std::atomic<float>[]> pending_;
    std::unique_ptr<std::atomic<bool>[]> changed_;
};

} // namespace torvik::validate
