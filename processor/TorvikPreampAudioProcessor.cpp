#include "processor/TorvikPreampAudioProcessor.h"

#include "model/ModelFileNames.h"
#include "processor/Gains.h"
#include "processor/HostParameter.h"
#include "processor/ModelLocation.h"
#include "torvik/Version.h"

#include <cmath>

namespace torvik {

namespace {
unsigned positionOf(float internal) { return static_cast<unsigned>(internal); }
} // namespace

TorvikPreampAudioProcessor::TorvikPreampAudioProcessor() : TorvikPreampAudioProcessor(defaultModelFolder()) {}

TorvikPreampAudioProcessor::TorvikPreampAudioProcessor(std::string modelFolder, ProcessorEvents* events)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      programs(std::make_unique<ProgramBank>()), modelFolder_(std::move(modelFolder)), events_(events),
      deferred_(std::make_unique<DeferredChanges>([this] { applyDeferredChanges(); })) {
    for (int index = 0; index < kParameterCount; ++index) addParameter(new HostParameter(*this, index));
    for (auto& problems : loadProblems_) problems.fill("not loaded");
    juce::MemoryBlock block;
    writeStateBlock(defaultBankText(), block);
    setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// Deferred changes stop first: no timer callback reaches a processor being taken apart.
TorvikPreampAudioProcessor::~TorvikPreampAudioProcessor() { deferred_->stop(); }

const juce::String TorvikPreampAudioProcessor::getName() const { return kProductName; }

void TorvikPreampAudioProcessor::prepareToPlay(double rate, int /*blockSize*/) {
    const std::lock_guard<std::recursive_mutex> control(controlMutex_);
    unsigned what = 0;
    // Model files exist for whole rates: a host that reports 47999.9998 means 48000.
    const int hostRate = rate >= 1.0 && rate <= 16.0e6 ? static_cast<int>(std::lround(rate)) : sampleRate;
    if (hostRate != sampleRate) {
        sampleRate = hostRate;
        // The chains run at the host rate times the factor and block 3's file carries that rate, so
        // a new host rate is applied like a factor change: the whole program again.
        what = kReloadProgram;
    }
    // Audio is not running: changes left for the message thread are made now too.
    reconfigure(what);
}

void TorvikPreampAudioProcessor::releaseResources() {}

bool TorvikPreampAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const int ins = layouts.getMainInputChannels(), outs = layouts.getMainOutputChannels();
    return ins >= 1 && ins <= 2 && outs >= ins && outs <= 2;
}

double TorvikPreampAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TorvikPreampAudioProcessor::acceptsMidi() const { return false; }
bool TorvikPreampAudioProcessor::producesMidi() const { return false; }
bool TorvikPreampAudioProcessor::hasEditor() const { return false; }
juce::AudioProcessorEditor* TorvikPreampAudioProcessor::createEditor() { return nullptr; }

float TorvikPreampAudioProcessor::internalValue(int index) const {
    return isParameterIndex(index) ? (*programs)[currentProgram.load()].value(index) : 0.0f;
}

float TorvikPreampAudioProcessor::programValue(int program, int index) const {
    if (program < 0 || program >= kProgramCount || !isParameterIndex(index)) return 0.0f;
    return (*programs)[program].value(index);
}

float TorvikPreampAudioProcessor::hostValue(int index) const {
    return isParameterIndex(index) ? reportedFromInternal(index, internalValue(index)) : 0.0f;
}

juce::String TorvikPreampAudioProcessor::hostValueText(int index) const {
    return juce::String(parameterValueText(index, internalValue(index)));
}

// Hosts call this on their audio thread too. Levels, gain and tone take effect there without a
// lock (atomics and requests the chains take at their next step); a change that needs files is
// made at once on the message thread (or where there is no message loop) and otherwise left to it.
void TorvikPreampAudioProcessor::setHostValue(int index, float hostValue) {
    const std::optional<float> v = internalFromHost(index, hostValue);
    if (!v) return;
    ProgramRecord& program = (*programs)[currentProgram.load()];
    if (program.value(index) == *v) return;
    program.setValue(index, *v);

    switch (index) {
    case kTubeSet: reconfigureOrDefer(kReloadProgram); break;
    case kInput: inputGain.store(inputGainFor(*v), std::memory_order_relaxed); break;
    case kGain: requestGainPosition(positionOf(*v)); break;
    case kTreble:
    case kMiddle:
    case kBass: applyTone(); break;
    case kOutput: outputGain.store(outputGainFor(*v), std::memory_order_relaxed); break;
    case kOversampling:
    case kChannelMode: reconfigureOrDefer(kReloadRunningRate); break;
    default: break;
    }
    broadcastChange();
}

int TorvikPreampAudioProcessor::getNumPrograms() { return kProgramCount; }
int TorvikPreampAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

void TorvikPreampAudioProcessor::setCurrentProgram(int index) {
    if (index < 0 || index >= kProgramCount) return;
    currentProgram.store(index);
    reconfigureOrDefer(kReloadProgram);
}

void TorvikPreampAudioProcessor::reconfigureOrDefer(unsigned what) {
    if (deferred_->mustDefer()) {
        deferred_->mark(what);
        return;
    }
    const std::lock_guard<std::recursive_mutex> control(controlMutex_);
    reconfigure(what);
}

// The pending marks are taken before the program is read: a change marked meanwhile is marked
// again and made next time.
void TorvikPreampAudioProcessor::reconfigure(unsigned what) {
    what |= deferred_->take();
    if (what & kBroadcast) broadcastChange();
    if (what & kReloadProgram) reapplyProgram();
    else if (what & kReloadRunningRate) reapplyRunningRate();
}

void TorvikPreampAudioProcessor::applyDeferredChanges() {
    const std::lock_guard<std::recursive_mutex> control(controlMutex_);
    reconfigure(0);
}

void TorvikPreampAudioProcessor::reapplyRunningRate() {
    suspend(true);
    selectProcessRoutine();
    applyRunningRateAndPositions(loadFilesOfRunningRate(true));
    updateModelsReady();
    suspend(false);
}

void TorvikPreampAudioProcessor::reapplyProgram() {
    const int index = currentProgram.load();
    suspend(true);
    selectProcessRoutine();

    applyRunningRateAndPositions(loadFilesOfRunningRate(false));
    const ProgramRecord& program = (*programs)[index];
    inputGain.store(inputGainFor(program.value(kInput)), std::memory_order_relaxed);
    outputGain.store(outputGainFor(program.value(kOutput)), std::memory_order_relaxed);
    updateModelsReady();
    suspend(false);
}

const juce::String TorvikPreampAudioProcessor::getProgramName(int index) {
    if (index < 0 || index >= kProgramCount) return {};
    const std::lock_guard<std::mutex> names(namesMutex_);
    return (*programs)[index].name;
}

void TorvikPreampAudioProcessor::changeProgramName(int index, const juce::String& name) {
    if (index < 0 || index >= kProgramCount) return;
    const std::lock_guard<std::mutex> names(namesMutex_);
    (*programs)[index].name = name;
}

void TorvikPreampAudioProcessor::getStateInformation(juce::MemoryBlock& dest) {
    const std::lock_guard<std::recursive_mutex> control(controlMutex_);
    std::unique_ptr<juce::XmlElement> document;
    {
        const std::lock_guard<std::mutex> names(namesMutex_);
        document = writeBankDocument(*programs, currentProgram.load());
    }
    broadcastChange();
    writeStateBlock(*document, dest);
}

void TorvikPreampAudioProcessor::setStateInformation(const void* data, int size) {
    const std::lock_guard<std::recursive_mutex> control(controlMutex_);
    const std::unique_ptr<juce::XmlElement> document = readStateBlock(data, size);
    currentProgram.store(0);
    if (document == nullptr) return;
    const std::optional<BankFromDocument> bank = readBankDocument(*document);
    if (!bank) return;
    currentProgram.store(bank->currentProgram);
    for (std::size_t j = 0; j < bank->programs.size(); ++j) {
        ProgramRecord& record = (*programs)[j];
        {
            const std::lock_guard<std::mutex> names(namesMutex_);
            record.name = bank->programs[j].name;
        }
        for (int index = 0; index < kParameterCount; ++index) record.setValue(index, bank->programs[j].values[index]);
    }
    reconfigure(kReloadProgram);
    broadcastChange();
}

bool TorvikPreampAudioProcessor::readBlockLevels(int chainIndex, BlockLevels& levels) const {
    if (chainIndex < 0 || chainIndex > 1) return false;
    return levels_[chainIndex].read(levels);
}

std::vector<std::string> TorvikPreampAudioProcessor::modelProblems() const {
    std::vector<std::string> problems;
    for (const auto& chainProblems : loadProblems_)
        for (const std::string& p : chainProblems)
            if (!p.empty()) problems.push_back(p);
    return problems;
}

void TorvikPreampAudioProcessor::selectProcessRoutine() {
    const ProgramRecord& program = (*programs)[currentProgram.load()];
    stereoSelected = program.value(kChannelMode) != 0.0f && getTotalNumInputChannels() >= 2;
    oversamplingFactor = oversamplingFactorForCode(static_cast<int>(program.value(kOversampling)));
    processRoutine = routineFor(stereoSelected, oversamplingFactor);
    const int latency = oversamplingFactor > 1 ? kLatencyWithOversampling : 0;
    bypassDelay_.setDelay(latency);
    setLatencySamples(latency);
}

// The second chain shares the first chain's read-only networks when both want the same file.
void TorvikPreampAudioProcessor::loadBlock(int chainIndex, int block, const BlockFile& file) {
    ModelChain& chain = chains[chainIndex];
    const bool share =
        chainIndex == 1 && firstChainPaths_[block - 1] == file.path && loadProblems_[0][block - 1].empty();
    auto take = [&](auto& target, auto& first) {
        if (share) {
            target.shareModelOf(first);
            return LoadResult::accepted();
        }
        return target.loadModel(file.path, file.fileRate);
    };
    LoadResult result;
    switch (block) {
    case 1: result = take(chain.b1(), chains[0].b1()); break;
    case 2: result = take(chain.b2(), chains[0].b2()); break;
    case 3: result = take(chain.b3(), chains[0].b3()); break;
    default: result = take(chain.b4(), chains[0].b4()); break;
    }
    if (chainIndex == 0) firstChainPaths_[block - 1] = result.ok ? file.path : std::string();
    loadProblems_[chainIndex][block - 1] = result.ok ? std::string() : result.message;
    if (events_) events_->modelLoaded(chainIndex, block, file.path, result.ok);
}

// Block 3's file always follows the running rate. Blocks 1, 2 and 4 take the file of the nearest
// rate the folder has (chooseBlockFile); one that is refused, or that has no resting point at
// this rate, gives way to the shared one. With `keepUnchanged` a block that already holds the file it
// would load keeps it (a factor change between rates without files of their own reloads only
// block 3). Answers which blocks were loaded.
std::array<bool, 4> TorvikPreampAudioProcessor::loadFilesOfRunningRate(bool keepUnchanged) {
    const TubeFamily family = currentFamily();
    const double rate = static_cast<double>(runningRate());
    auto shared = [&](int block) { return BlockFile{modelFilePath(modelFolder_, family, block)}; };
    auto isHeld = [&](int k, const BlockFile& file) {
        return firstChainPaths_[k] == file.path && loadProblems_[0][k].empty() && loadProblems_[1][k].empty();
    };
    std::array<BlockFile, 4> files;
    std::array<bool, 4> load{};
    for (int block = 1; block <= 4; ++block) {
        const int k = block - 1;
        files[k] = chooseBlockFile(modelFolder_, family, block, runningRate());
        // Another rate's file it holds already but that has no resting point here (a folder from
        // before such files served other rates) gives way to the shared one.
        if (block != 3 && isHeld(k, files[k]) && files[k].fileRate != rate && !chainRestsAt(block, rate))
            files[k] = shared(block);
        load[k] = !keepUnchanged || block == 3 || !isHeld(k, files[k]);
    }
    for (int c = 0; c < 2; ++c)
        for (int block : {1, 2, 4}) {
            const int k = block - 1;
            if (!load[k]) continue;
            loadBlock(c, block, files[k]);
            const bool unusable =
                !loadProblems_[0][k].empty() || (files[k].fileRate != rate && !chainRestsAt(block, rate));
            if (c == 0 && unusable && files[k].fileRate != kSharedFileRate) {
                files[k] = shared(block);
                loadBlock(0, block, files[k]);
            }
        }
    for (int c = 0; c < 2; ++c) loadBlock(c, 3, files[2]);
    return load;
}

// Every block at the running rate; then the blocks just loaded take the current program's
// positions (the others kept theirs through the rate change).
void TorvikPreampAudioProcessor::applyRunningRateAndPositions(const std::array<bool, 4>& loaded) {
    for (int c = 0; c < 2; ++c) {
        chains[c].setSampleRate(static_cast<double>(runningRate()));
        if (events_) events_->runningRateSet(c, static_cast<double>(runningRate()));
    }
    // Requests not yet taken are dropped before the pots are read, so none older than this
    // reading is taken after it; one made meanwhile carries a value at least as new.
    for (int c = 0; c < 2; ++c) {
        chains[c].b1().dropPositionRequest();
        chains[c].b2().dropPositionRequest();
        chains[c].b4().dropPositionRequest();
    }
    const ProgramRecord& program = (*programs)[currentProgram.load()];
    const unsigned gain = positionOf(program.value(kGain));
    const unsigned tone = toneIndexFor(program.value(kTreble), program.value(kMiddle), program.value(kBass));
    for (int c = 0; c < 2; ++c) {
        ModelChain& chain = chains[c];
        setGainPosition(c, gain, loaded[0], loaded[1]);
        if (loaded[2]) {
            chain.b3().applyPosition();
            if (events_) events_->thirdStagePositionApplied(c);
        }
        if (loaded[3]) {
            chain.b4().setTonePosition(tone);
            if (events_) events_->tonePositionSet(c, tone);
        }
    }
}

void TorvikPreampAudioProcessor::setGainPosition(int chainIndex, unsigned gain, bool firstStage, bool secondStage) {
    if (firstStage) {
        chains[chainIndex].b1().setGainPosition(gain);
        if (events_) events_->gainPositionSet(chainIndex, 1, gain);
    }
    if (secondStage) {
        chains[chainIndex].b2().setGainPosition(gain);
        if (events_) events_->gainPositionSet(chainIndex, 2, gain);
    }
}

bool TorvikPreampAudioProcessor::chainRestsAt(int block, double rate) {
    switch (block) {
    case 1: return chains[0].b1().restsAt(rate);
    case 2: return chains[0].b2().restsAt(rate);
    case 4: return chains[0].b4().restsAt(rate);
    default: return chains[0].b3().restsAt(rate);
    }
}

void TorvikPreampAudioProcessor::applyTone() {
    const ProgramRecord& program = (*programs)[currentProgram.load()];
    const unsigned tone = toneIndexFor(program.value(kTreble), program.value(kMiddle), program.value(kBass));
    for (int c = 0; c < 2; ++c) {
        chains[c].b4().requestPosition(tone);
        if (events_) events_->tonePositionSet(c, tone);
    }
}

void TorvikPreampAudioProcessor::requestGainPosition(unsigned gain) {
    for (int c = 0; c < 2; ++c) {
        chains[c].b1().requestPosition(gain);
        chains[c].b2().requestPosition(gain);
        if (events_) {
            events_->gainPositionSet(c, 1, gain);
            events_->gainPositionSet(c, 2, gain);
        }
    }
}

void TorvikPreampAudioProcessor::suspend(bool shouldSuspend) {
    suspendProcessing(shouldSuspend);
    if (events_) events_->processingSuspended(shouldSuspend);
}

void TorvikPreampAudioProcessor::broadcastChange() {
    // Posting the message locks the framework's queue: from the audio thread it waits for the timer.
    if (deferred_->mustDefer()) {
        deferred_->mark(kBroadcast);
        return;
    }
    sendChangeMessage();
    if (events_) events_->changeBroadcast();
}

TubeFamily TorvikPreampAudioProcessor::currentFamily() const {
    return internalValue(kTubeSet) != 0.0f ? TubeFamily::Aged : TubeFamily::Fresh;
}

long TorvikPreampAudioProcessor::runningRate() const { return static_cast<long>(oversamplingFactor) * sampleRate; }

void TorvikPreampAudioProcessor::updateModelsReady() {
    bool ready = true;
    for (const auto& chainProblems : loadProblems_)
        for (const std::string& p : chainProblems) ready = ready && p.empty();
    modelsReady_ = ready;
}

} // namespace torvik
