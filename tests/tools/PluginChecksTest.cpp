// The plug-in checks of torvik-validate on processors in this process: a sound one passes every
// check, and each fault a host would meet is caught by the check meant for it.
#include "tools/validate/PluginChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace torvik::validate {
namespace {

enum class Fault {
    none,
    nanInBlocksOf7,
    subnormalInSilence,
    infBeyondAnnouncedBlock,
    nanWhenPreparedTwice,
    nanForLevelBelowZero,
    nanInLastProgram,
    stateChangesEverySave,
    stateNotRestored,
    allocates,
    allocatesWhenLevelMoves,
    locks,
    locksTwice,
};

// A level parameter that keeps whatever the host sends, as a careless plug-in might.
class RawLevel : public juce::AudioProcessorParameter {
public:
    float getValue() const override { return value.load(); }
    void setValue(float v) override { value.store(v); }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName(int) const override { return "Level"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }
    std::atomic<float> value{0.5f};
};

class FaultyProcessor : public juce::AudioProcessor {
public:
    explicit FaultyProcessor(Fault fault)
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("In", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          fault_(fault) {
        addParameter(level_ = new RawLevel());
    }
    const juce::String getName() const override { return "faulty"; }
    void prepareToPlay(double, int block) override {
        if (prepared_) preparedTwice_ = true;
        prepared_ = true;
        announced_ = block;
    }
    void releaseResources() override { prepared_ = false; }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override {
        return layout.getMainInputChannelSet() == layout.getMainOutputChannelSet();
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
        const int n = buffer.getNumSamples();
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        std::unique_lock<std::mutex> other(otherMutex_, std::defer_lock);
        if (fault_ == Fault::locks || fault_ == Fault::locksTwice) lock.lock();
        if (fault_ == Fault::locksTwice) other.lock();
        const float level = level_->value.load();
        if (fault_ == Fault::allocates || (fault_ == Fault::allocatesWhenLevelMoves && level != lastLevel_)) {
            std::vector<float> scratch(static_cast<std::size_t>(n));
            scratch[0] = 1.0f;
            volatileSink_ = scratch[0];
        }
        lastLevel_ = level;
        float gain = 0.5f;
        if (fault_ == Fault::nanForLevelBelowZero) gain = std::sqrt(level_->value.load());
        const float bad = std::numeric_limits<float>::quiet_NaN();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch) {
            float* x = buffer.getWritePointer(ch);
            for (int i = 0; i < n; ++i) {
                if (fault_ == Fault::subnormalInSilence && x[i] == 0.0f) x[i] = 1e-41f;
                else x[i] *= gain;
            }
            if (fault_ == Fault::nanInBlocksOf7 && n == 7) x[0] = bad;
            if (fault_ == Fault::infBeyondAnnouncedBlock && n > announced_) x[n - 1] = std::numeric_limits<float>::infinity();
            if (fault_ == Fault::nanWhenPreparedTwice && preparedTwice_) x[0] = bad;
            if (fault_ == Fault::nanInLastProgram && program_.load() == 2) x[0] = bad;
        }
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return program_.load(); }
    void setCurrentProgram(int index) override { program_.store(index); }
    const juce::String getProgramName(int index) override { return "program " + juce::String(index); }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& dest) override {
        juce::MemoryOutputStream out(dest, false);
        out.writeFloat(level_->value.load());
        out.writeInt(program_.load());
        if (fault_ == Fault::stateChangesEverySave) out.writeInt(++saves_);
    }
    void setStateInformation(const void* data, int size) override {
        if (fault_ == Fault::stateNotRestored) return;
        juce::MemoryInputStream in(data, static_cast<std::size_t>(size), false);
        level_->value.store(in.readFloat());
        program_.store(in.readInt());
    }

private:
    Fault fault_;
    RawLevel* level_ = nullptr;
    bool prepared_ = false, preparedTwice_ = false;
    int announced_ = 0, saves_ = 0;
    float lastLevel_ = 0.5f;
    std::atomic<int> program_{0};
    std::mutex mutex_, otherMutex_;
    volatile float volatileSink_ = 0.0f;
};

PluginUnderTest inProcess(Fault fault) {
    PluginUnderTest p;
    p.create = [fault] { return std::make_unique<FaultyProcessor>(fault); };
    return p;
}

Coverage smallCoverage() {
    Coverage c;
    c.rates = {44100, 96000};
    c.blockSizes = {1, 7, 64, 511};
    c.secondsWhileRunning = 0.3;
    return c;
}

using Check = CheckResult (*)(const PluginUnderTest&, const Coverage&);

TEST(PluginChecks, ASoundProcessorPassesEveryCheck) {
    for (const CheckResult& r : runProcessingChecks(inProcess(Fault::none), smallCoverage()))
        EXPECT_EQ(r.verdict, Verdict::pass) << r.name << ": " << r.detail;
}

TEST(PluginChecks, EachFaultIsCaughtByItsCheck) {
    struct Case {
        Fault fault;
        Check check;
        const char* said;  // what the verdict's line names
    };
    const Case cases[] = {
        {Fault::nanInBlocksOf7, checkBlockSizesAndRates, "block 7"},
        {Fault::subnormalInSilence, checkBlockSizesAndRates, "subnormal"},
        {Fault::infBeyondAnnouncedBlock, checkBlockSizesAndRates, "announced 512"},
        {Fault::nanWhenPreparedTwice, checkPrepareReleaseCycles, "non-finite"},
        {Fault::nanForLevelBelowZero, checkParametersWhileRunning, "non-finite"},
        {Fault::nanInLastProgram, checkProgramsWhileRunning, "non-finite"},
        {Fault::stateChangesEverySave, checkStateRoundTrip, "two saves in a row differ"},
        {Fault::stateNotRestored, checkStateRoundTrip, "a changed instance's state"},
        {Fault::allocates, checkNoAllocationOrLock, "first at"},
        {Fault::allocatesWhenLevelMoves, checkNoAllocationOrLockWithChanges, "first at"},
        {Fault::locks, checkNoAllocationOrLock, "first at"},
    };
    for (const Case& c : cases) {
        const CheckResult r = c.check(inProcess(c.fault), smallCoverage());
        EXPECT_EQ(r.verdict, Verdict::fail) << r.name << ": " << r.detail;
        EXPECT_NE(r.detail.find(c.said), std::string::npos) << r.detail;
    }
    // A plug-in that allocates only when a knob moves passes while none does.
    EXPECT_EQ(checkNoAllocationOrLock(inProcess(Fault::allocatesWhenLevelMoves), smallCoverage()).verdict, Verdict::pass);
}

// The real-time check holds the plug-in to its own code only: what the host's code asks for is
// reported beside it, and a format wrapper's one lock a call is allowed where it is declared.
TEST(PluginChecks, AllocationsAndLocksAreHeldAgainstWhoeverAskedForThem) {
    struct Case {
        Fault fault;
        CodeOwner owner;
        int wrapperLocks;
        Verdict expected;
    };
    const Case cases[] = {
        {Fault::allocates, CodeOwner::host, 0, Verdict::pass},
        {Fault::allocates, CodeOwner::plugin, 0, Verdict::fail},
        {Fault::allocates, CodeOwner::library, 0, Verdict::fail},  // nothing tells: the plug-in's
        {Fault::locks, CodeOwner::plugin, 1, Verdict::pass},
        {Fault::locksTwice, CodeOwner::plugin, 1, Verdict::fail},
        {Fault::locks, CodeOwner::plugin, 0, Verdict::fail},
    };
    for (const Case& c : cases) {
        PluginUnderTest p = inProcess(c.fault);
        p.ownerOf = [owner = c.owner](const void*) { return owner; };
        p.wrapperLocksPerCall = c.wrapperLocks;
        const CheckResult r = checkNoAllocationOrLock(p, smallCoverage());
        EXPECT_EQ(r.verdict, c.expected) << static_cast<int>(c.fault) << " owner " << static_cast<int>(c.owner) << ": "
                                         << r.detail;
    }
}

TEST(PluginChecks, AProcessorThatCannotBeMadeFailsEveryCheck) {
    PluginUnderTest p;
    p.create = [] { return std::unique_ptr<juce::AudioProcessor>(); };
    for (const CheckResult& r : runProcessingChecks(p, smallCoverage())) EXPECT_EQ(r.verdict, Verdict::fail) << r.name;
}

} // namespace
} // namespace torvik::validate
