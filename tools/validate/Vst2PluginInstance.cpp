/*
 * Wraps a VST 2.4 effect loaded through Vst2Host as a juce::AudioPluginInstance, so the processing
 * checks can run on it. Programs, state chunks, names and the editor go straight to the host's
 * dispatch, text and chunk calls. Parameter changes are the exception while the instance is
 * prepared: they go into per-index atomic slots and are applied at the start of the next
 * processBlock or in releaseResources. prepareToPlay resumes the effect, suspending it first if it
 * is already resumed. releaseResources suspends it, and the destructor suspends an effect still
 * left resumed.
 */
#include "tools/validate/Vst2PluginInstance.h"

#include "tools/common/Vst2Host.h"

namespace torvik::validate {

using namespace vst;

namespace {

class Vst2Parameter : public juce::HostedAudioProcessorParameter {
public:
    Vst2Parameter(Vst2PluginInstance& owner, Vst2Host& host, int index) : owner_(owner), host_(host), index_(index) {}
    // The parameter's index as text serves as its ID.
    juce::String getParameterID() const override { return juce::String(index_); }
    float getValue() const override { return owner_.parameterValue(index_); }
    void setValue(float v) override { owner_.changeParameter(index_, v); }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName(int length) const override {
        return juce::String(host_.text(effGetParamName, index_)).substring(0, length);
    }
    juce::String getLabel() const override { return host_.text(effGetParamLabel, index_); }
    // The plug-in tells only its current value's text.
    juce::String getText(float, int length) const override {
        return juce::String(host_.text(effGetParamDisplay, index_)).substring(0, length);
    }
    // Text cannot be turned into a value here, so any text maps to the current value.
    float getValueForText(const juce::String&) const override { return getValue(); }

private:
    Vst2PluginInstance& owner_;
    Vst2Host& host_;
    int index_;
};

// The plug-in's own editor window inside ours: it is opened on our window's native handle once
// the component is on screen, and idled from the message thread as VST 2.4 hosts do.
class Vst2Editor : public juce::AudioProcessorEditor, private juce::Timer {
public:
    explicit Vst2Editor(Vst2PluginInstance& owner) : juce::AudioProcessorEditor(owner), owner_(owner) {
        ERect* rect = nullptr;
        owner_.host().dispatch(effEditGetRect, 0, 0, &rect);
        // The size comes from the effect's rectangle only when that rectangle has positive width
        // and height; otherwise it falls back to 400 by 300.
        if (rect != nullptr && rect->right > rect->left && rect->bottom > rect->top)
            setSize(rect->right - rect->left, rect->bottom - rect->top);
        else setSize(400, 300);
    }
    ~Vst2Editor() override {
        // Idling stops before the close call, so no effEditIdle reaches an editor that has already
        // been closed.
        stopTimer();
        if (open_) owner_.host().dispatch(effEditClose);
    }

private:
    void parentHierarchyChanged() override { openWhenOnScreen(); }
    void visibilityChanged() override { openWhenOnScreen(); }
    // Opens at most once, and only when the component is showing and has a peer, because the
    // effect needs a native window handle. Both callbacks route here because either can be the
    // last step before the window is shown.
    void openWhenOnScreen() {
        if (open_ || !isShowing()) return;
        if (auto* peer = getPeer()) {
            owner_.host().dispatch(effEditOpen, 0, 0, peer->getNativeHandle());
            open_ = true;
            // Once the editor is open, the effect is idled 30 times a second from the message
            // thread.
            startTimerHz(30);
        }
    }
    void timerCallback() override { owner_.host().dispatch(effEditIdle); }

    Vst2PluginInstance& owner_;
    bool open_ = false;
};

} // namespace

std::unique_ptr<Vst2PluginInstance> Vst2PluginInstance::load(const std::string& path, std::string& problem) {
    auto host = std::make_unique<Vst2Host>(path);
    if (!host->loaded()) {
        problem = "cannot load: " + host->loadError();
        return nullptr;
    }
    if (host->create() == nullptr) {
        problem = "its entry point VSTPluginMain gave no effect";
        return nullptr;
    }
    // Only a host whose binary loaded and whose entry point returned an effect is wrapped;
    // otherwise `problem` says which step failed.
    return std::unique_ptr<Vst2PluginInstance>(new Vst2PluginInstance(std::move(host), path));
}

Vst2PluginInstance::Vst2PluginInstance(std::unique_ptr<Vst2Host> host, std::string path)
    : juce::AudioPluginInstance(BusesProperties()
                                    .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      host_(std::move(host)), path_(std::move(path)) {
    name_ = host_->text(effGetEffectName);
    // A negative numParams counts as zero. Both atomic arrays hold one slot per parameter, indexed
    // like the hosted parameters.
    const int count = std::max(0, host_->effect()->numParams);
    pending_ = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(count));
    changed_ = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Each flag starts clear, so no unset slot is applied by applyPendingChanges.
        changed_[i].store(false);
        addHostedParameter(std::make_unique<Vst2Parameter>(*this, *host_, i));
    }
}

void Vst2PluginInstance::changeParameter(int index, float value) {
    // When not prepared, nothing processes, so the value goes straight to the effect. Otherwise it
    // is queued, and processBlock applies it before its next process call.
    if (!running_.load()) {
        host_->effect()->setParameter(host_->effect(), index, value);
        return;
    }
    // The value is stored before the flag is raised, and the reader clears the flag before reading
    // the value, so it gets this value or a later one. Rapid changes to one index coalesce into
    // the last.
    pending_[index].store(value);
    changed_[index].store(true);
}

float Vst2PluginInstance::parameterValue(int index) {
    // A queued value not yet applied is reported, so reading right after setValue returns what was
    // set, not the effect's older value.
    if (changed_[index].load()) return pending_[index].load();
    return host_->effect()->getParameter(host_->effect(), index);
}

Vst2PluginInstance::~Vst2PluginInstance() {
    if (resumed_) host_->suspend();
}

void Vst2PluginInstance::fillInPluginDescription(juce::PluginDescription& d) const {
    d.name = name_;
    d.pluginFormatName = "VST";
    d.fileOrIdentifier = path_;
    d.uniqueId = host_->effect()->uniqueID;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

void Vst2PluginInstance::prepareToPlay(double rate, int blockSize) {
    // A second prepareToPlay without a release first suspends, so resume is never called on an
    // effect that is already resumed.
    if (resumed_) host_->suspend();
    host_->arrange(getTotalNumInputChannels(), getTotalNumOutputChannels());
    host_->resume(static_cast<float>(rate), blockSize);
    resumed_ = true;
    running_.store(true);
    // The input copy holds at least 8192 samples; for example, a 512-sample preparation still gets
    // 8192, so larger host blocks up to that size need no reallocation in processBlock.
    inputs_.setSize(getTotalNumInputChannels(), std::max(blockSize, 8192));
}

void Vst2PluginInstance::releaseResources() {
    // running_ is cleared before queued changes are applied, so later changes go straight to the
    // effect and none queued before the release are lost.
    running_.store(false);
    applyPendingChanges();
    if (resumed_) host_->suspend();
    resumed_ = false;
}

void Vst2PluginInstance::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    const int samples = buffer.getNumSamples();
    const int ins = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int outs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    if (samples > inputs_.getNumSamples()) inputs_.setSize(inputs_.getNumChannels(), samples); // host side, rare
    float* in[8] = {};
    float* out[8] = {};
    // Inputs are copied out of the shared buffer first, because the output pointers point into
    // that same buffer and the effect could otherwise overwrite inputs it is still reading. At
    // most 8 channels each way are passed.
    for (int ch = 0; ch < ins && ch < 8; ++ch) {
        inputs_.copyFrom(ch, 0, buffer, ch, 0, samples);
        in[ch] = inputs_.getWritePointer(ch);
    }
    for (int ch = 0; ch < outs && ch < 8; ++ch) out[ch] = buffer.getWritePointer(ch);
    // Queued parameter changes reach the effect on the audio thread, just before this block's
    // process call.
    applyPendingChanges();
    host_->process(in, out, samples);
}

void Vst2PluginInstance::applyPendingChanges() {
    for (int i = 0; i < host_->effect()->numParams; ++i)
        if (changed_[i].exchange(false)) host_->effect()->setParameter(host_->effect(), i, pending_[i].load());
}

bool Vst2PluginInstance::isBusesLayoutSupported(const BusesLayout& layout) const {
    const auto in = layout.getMainInputChannelSet(), out = layout.getMainOutputChannelSet();
    // Only equal main layouts are accepted, mono to mono or stereo to stereo.
    return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

bool Vst2PluginInstance::hasEditor() const { return (host_->effect()->flags & effFlagsHasEditor) != 0; }

juce::AudioProcessorEditor* Vst2PluginInstance::createEditor() { return hasEditor() ? new Vst2Editor(*this) : nullptr; }

// An effect that reports no programs still counts as having one.
int Vst2PluginInstance::getNumPrograms() { return std::max(1, host_->effect()->numPrograms); }

int Vst2PluginInstance::getCurrentProgram() { return static_cast<int>(host_->dispatch(effGetProgram)); }

void Vst2PluginInstance::setCurrentProgram(int index) { host_->dispatch(effSetProgram, 0, index); }

const juce::String Vst2PluginInstance::getProgramName(int index) {
    return host_->text(effGetProgramNameIndexed, index);
}

void Vst2PluginInstance::getStateInformation(juce::MemoryBlock& dest) {
    // The whole chunk the host reads back becomes the state, replacing anything already in `dest`.
    const auto bytes = host_->chunk(false);
    dest.replaceAll(bytes.data(), bytes.size());
}

void Vst2PluginInstance::setStateInformation(const void* data, int size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The incoming bytes are copied into a vector before being handed to the host.
    host_->setChunk(std::vector<unsigned char>(bytes, bytes + size), false);
}

} // namespace torvik::validate
