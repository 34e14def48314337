#pragma once

#include "model/ModelChain.h"
#include "model/ModelFileNames.h"
#include "model/TubeFamily.h"
#include "processor/BypassDelay.h"
#include "processor/DeferredChanges.h"
#include "processor/LevelSnapshot.h"
#include "processor/ProcessorEvents.h"
#include "processor/ProgramRecord.h"
#include "processor/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace torvik {

// The object the host talks to: ten parameters kept in the current one of twelve programs, two
// per-channel model chains, and the reconfiguration every parameter or program change needs.
//
// Threads: processBlock runs on the audio thread under the callback lock (held by the plug-in
// adapter, which clears the outputs while processing is suspended). Parameter and program calls may
// come from any thread, the audio thread included (hosts apply automation there): levels are
// atomics, gain and tone positions are handed to the chains and taken at their next step, and a
// change that reloads files or changes the running rate is made with processing suspended, on the
// message thread (DeferredChanges) unless the call came from there. State calls and prepareToPlay
// come from the host's control threads and reconfigure at once; all reconfigurations are
// serialised among themselves.
class TorvikPreampAudioProcessor : public juce::AudioProcessor, public juce::ChangeBroadcaster {
public:
    static constexpr int kLatencyWithOversampling = 15; // host samples, at every factor

    // Model files from the folder beside the binary this code is linked into.
    TorvikPreampAudioProcessor();
    // Model files from `modelFolder`; `events` (not owned, may be null) hears every reconfiguration
    // step from construction on.
    explicit TorvikPreampAudioProcessor(std::string modelFolder, ProcessorEvents* events = nullptr);
    ~TorvikPreampAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double rate, int blockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    // No window of its own: the plug-in's processor with a window is TorvikPreampWithEditor.
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    // A parameter of the current program in the host's units (what its HostParameter, in
    // getParameters(), reads and writes). Indices out of range read 0 and change nothing.
    float hostValue(int index) const;
    void setHostValue(int index, float hostValue);
    juce::String hostValueText(int index) const;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;

    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;

    // Internal value of a parameter of the current program (units of the parameter table).
    float internalValue(int index) const;
    // The same for any program; 0 for indices out of range.
    float programValue(int program, int index) const;
    int hostSampleRate() const { return sampleRate; }
    int currentOversamplingFactor() const { return oversamplingFactor; }
    bool stereoRoutineSelected() const { return stereoSelected; }
    double currentInputGain() const { return inputGain.load(std::memory_order_relaxed); }
    double currentOutputGain() const { return outputGain.load(std::memory_order_relaxed); }
    const std::string& modelFolder() const { return modelFolder_; }
    // Every model file of the current configuration was taken; otherwise the output is silent.
    bool modelsReady() const { return modelsReady_; }
    // Why files of the current configuration were refused (empty when modelsReady()).
    std::vector<std::string> modelProblems() const;
    ModelChain& chain(int index) { return chains[index]; }
    // Block 4's level statistics of a chain as the last audio block left them; for the editor's
    // glow, readable from any thread without holding up the audio thread. False, with `levels`
    // untouched, if the audio thread was publishing all the while (the caller keeps its last copy).
    bool readBlockLevels(int chainIndex, BlockLevels& levels) const;

private:
    using Routine = void (TorvikPreampAudioProcessor::*)(juce::AudioBuffer<float>&, int);

    // What a change needs done besides storing its value; marks for DeferredChanges.
    static constexpr unsigned kReloadRunningRate = 1, kReloadProgram = 2, kBroadcast = 4;

    void reconfigureOrDefer(unsigned what);
    void reconfigure(unsigned what); // with the control mutex held
    void applyDeferredChanges();     // on the message thread
    void reapplyProgram();
    void reapplyRunningRate();
    void requestGainPosition(unsigned gain);
    void selectProcessRoutine();
    void loadBlock(int chainIndex, int block, const BlockFile& file);
    std::array<bool, 4> loadFilesOfRunningRate(bool keepUnchanged);
    void applyRunningRateAndPositions(const std::array<bool, 4>& loaded);
    void applyTone();
    // Block 1 and (or) block 2 of a chain at gain position `gain`.
    void setGainPosition(int chainIndex, unsigned gain, bool firstStage, bool secondStage);
    // Block `block` of the first chain holds a resting point for `rate`.
    bool chainRestsAt(int block, double rate);
    void suspend(bool shouldSuspend);
    void broadcastChange();
    TubeFamily currentFamily() const;
    long runningRate() const;
    void updateModelsReady();

    // Processing routines (ProcessRoutines.cpp); one per channel mode and factor.
    void processNothing(juce::AudioBuffer<float>& buffer, int n);
    template <int L>
    void processMono(juce::AudioBuffer<float>& buffer, int n);
    template <int L>
    void processStereo(juce::AudioBuffer<float>& buffer, int n);
    void processMonoX1(juce::AudioBuffer<float>& buffer, int n);
    void processMonoX2(juce::AudioBuffer<float>& buffer, int n);
    void processMonoX4(juce::AudioBuffer<float>& buffer, int n);
    void processMonoX8(juce::AudioBuffer<float>& buffer, int n);
    void processMonoX16(juce::AudioBuffer<float>& buffer, int n);
    void processStereoX1(juce::AudioBuffer<float>& buffer, int n);
    void processStereoX2(juce::AudioBuffer<float>& buffer, int n);
    void processStereoX4(juce::AudioBuffer<float>& buffer, int n);
    void processStereoX8(juce::AudioBuffer<float>& buffer, int n);
    void processStereoX16(juce::AudioBuffer<float>& buffer, int n);
    static Routine routineFor(bool stereo, int factor);

    std::unique_ptr<ProgramBank> programs;
    std::atomic<int> currentProgram{0};
    std::array<ModelChain, 2> chains;
    // Each channel's samples at the running rate, a run of host samples at a time.
    static constexpr int kWorkHostSamples = 64;
    std::array<std::array<double, kWorkHostSamples * 16>, 2> work_{};
    int sampleRate = 44100;
    int oversamplingFactor = 1;
    bool stereoSelected = false;
    std::atomic<double> inputGain{0.0};
    std::atomic<double> outputGain{0.0};
    Routine processRoutine = &TorvikPreampAudioProcessor::processNothing;

    std::string modelFolder_;
    ProcessorEvents* events_ = nullptr;
    std::recursive_mutex controlMutex_;                      // parameter, program and state changes
    mutable std::mutex namesMutex_;                          // program names; held for nothing else
    std::array<std::array<std::string, 4>, 2> loadProblems_; // per chain and block; empty = taken
    std::array<std::string, 4> firstChainPaths_;             // the file each block of chain 0 holds
    bool modelsReady_ = false;
    BypassDelay bypassDelay_;
    std::array<LevelSnapshot, 2> levels_;
    std::unique_ptr<DeferredChanges> deferred_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TorvikPreampAudioProcessor)
};

} // namespace torvik
