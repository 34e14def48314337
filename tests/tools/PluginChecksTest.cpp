// The plug-in checks of torvik-validate on processors in this process: a sound one passes every
// check, and each fault a host would meet is caught by the check meant for it.
#include "tools/validate/PluginChecks.h"

#include "tools/validate/ElfSymbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <mutex>
#include <vector>

// A format wrapper as the framework builds one into a plug-in's binary: it takes its callback
// lock around the processor's call, and may do more there.
namespace fakeframework {

// Which extra work Wrapper::processBlock does beyond forwarding: only the callback lock, the lock
// plus a heap allocation each call, or additionally a listeners' lock on every other call.
enum class WrapperDoes { callbackLock, callbackLockAndAllocates, listenersLockEveryOtherCall };

// A parameter's listeners, told of a change on the calling thread under their own lock.
struct Listeners {
    // Kept out of line so it stays a frame of its own that the checks can name when they blame its
    // lock.
    __attribute__((noinline)) void notify() {
        const std::lock_guard<std::mutex> lock(mutex);
        ++notified;
    }
    std::mutex mutex;
    int notified = 0;
};

// Stands between the checks and a FaultyProcessor it owns, forwarding prepare, release and
// processing; its own state and programs are empty.
class Wrapper : public juce::AudioProcessor {
public:
    Wrapper(std::unique_ptr<juce::AudioProcessor> inner, WrapperDoes does)
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("In", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          inner_(std::move(inner)), does_(does) {}
    const juce::String getName() const override { return "wrapper"; }
    void prepareToPlay(double rate, int block) override { inner_->prepareToPlay(rate, block); }
    void releaseResources() override { inner_->releaseResources(); }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override {
        return layout.getMainInputChannelSet() == layout.getMainOutputChannelSet();
    }
    // calls_ only advances in the listeners mode, because the && short-circuits; notify then runs
    // on calls 0, 2, 4 and so on, half of all calls, which the test's offendingCallsIn of 2
    // expects.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override {
        // Before the callback lock, as the framework's wrappers hand a host's parameter changes on.
        if (does_ == WrapperDoes::listenersLockEveryOtherCall && calls_++ % 2 == 0) listeners_.notify();
        // The one lock per call that the checks are told to allow through wrapperLocksPerCall = 1.
        const std::lock_guard<std::mutex> lock(callbackLock_);
        if (does_ == WrapperDoes::callbackLockAndAllocates) {
            // A fresh vector each call allocates on the heap; writing its first element to a
            // volatile keeps the allocation from being dropped. The block must have at least one
            // sample.
            std::vector<float> scratch(static_cast<std::size_t>(buffer.getNumSamples()));
            scratch[0] = 1.0f;
            sink_ = scratch[0];
        }
        inner_->processBlock(buffer, midi);
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    // Owned here, so it is destroyed with the wrapper.
    std::unique_ptr<juce::AudioProcessor> inner_;
    WrapperDoes does_;
    std::mutex callbackLock_;
    Listeners listeners_;
    long calls_ = 0;
    volatile float sink_ = 0.0f;
};

} // namespace fakeframework

namespace torvik::validate {
namespace {

// Each value turns on one misbehaviour in FaultyProcessor; none gives a processor that behaves.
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
    // Nothing is clamped: a host value outside 0..1 is stored and read back as it is.
    float getValue() const override { return value.load(); }
    void setValue(float v) override { value.store(v); }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName(int) const override { return "Level"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }
    // Atomic, so the host can set it while processBlock reads it without a data race.
    std::atomic<float> value{0.5f};
};

class FaultyProcessor : public juce::AudioProcessor {
public:
    explicit FaultyProcessor(Fault fault)
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("In", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          fault_(fault) {
        // addParameter hands ownership to the processor; level_ keeps a non-owning pointer to read
        // the raw value.
        addParameter(level_ = new RawLevel());
    }
    const juce::String getName() const override { return "faulty"; }
    // A second prepare with no release between sets preparedTwice_ for good, since nothing clears
    // it; prepare, release, prepare does not. The announced block size is kept for the infinity
    // fault.
    void prepareToPlay(double, int block) override {
        if (prepared_) preparedTwice_ = true;
        prepared_ = true;
        announced_ = block;
    }
    void releaseResources() override { prepared_ = false; }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override {
        return layout.getMainInputChannelSet() == layout.getMainOutputChannelSet();
    }
    // The locks are deferred, so only the two lock faults take them; each unique_lock releases at
    // return.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
        const int n = buffer.getNumSamples();
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        std::unique_lock<std::mutex> other(otherMutex_, std::defer_lock);
        if (fault_ == Fault::locks || fault_ == Fault::locksTwice) lock.lock();
        if (fault_ == Fault::locksTwice) other.lock();
        const float level = level_->value.load();
        // allocatesWhenLevelMoves allocates only in a block whose level differs from the previous
        // block's; lastLevel_ starts at the default 0.5, so a first block at the default allocates
        // nothing.
        if (fault_ == Fault::allocates || (fault_ == Fault::allocatesWhenLevelMoves && level != lastLevel_)) {
            std::vector<float> scratch(static_cast<std::size_t>(n));
            scratch[0] = 1.0f;
            volatileSink_ = scratch[0];
        }
        lastLevel_ = level;
        // Normally half gain; with nanForLevelBelowZero the gain is sqrt(level): level 0.25 gives
        // 0.5, while a level of -0.1 gives NaN in every sample.
        float gain = 0.5f;
        if (fault_ == Fault::nanForLevelBelowZero) gain = std::sqrt(level_->value.load());
        const float bad = std::numeric_limits<float>::quiet_NaN();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch) {
            float* x = buffer.getWritePointer(ch);
            for (int i = 0; i < n; ++i) {
                // 1e-41f is below the smallest normal float, so exact silence comes out subnormal;
                // other samples get the gain.
                if (fault_ == Fault::subnormalInSilence && x[i] == 0.0f) x[i] = 1e-41f;
                else x[i] *= gain;
            }
            // Only a block of exactly 7 samples is spoiled, so only a run using that size finds
            // it.
            if (fault_ == Fault::nanInBlocksOf7 && n == 7) x[0] = bad;
            // Infinity appears only when a block is longer than the size given to the last
            // prepareToPlay.
            if (fault_ == Fault::infBeyondAnnouncedBlock && n > announced_)
                x[n - 1] = std::numeric_limits<float>::infinity();
            if (fault_ == Fault::nanWhenPreparedTwice && preparedTwice_) x[0] = bad;
            // Program 2 is the last of the three getNumPrograms reports.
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
    // The state is the level as a float, then the program as an int; the fault appends a counter
    // that rises each save, so two saves never match.
    void getStateInformation(juce::MemoryBlock& dest) override {
        juce::MemoryOutputStream out(dest, false);
        out.writeFloat(level_->value.load());
        out.writeInt(program_.load());
        if (fault_ == Fault::stateChangesEverySave) out.writeInt(++saves_);
    }
    // Reads back in the order written; with stateNotRestored the data is ignored and the instance
    // keeps its state.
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

// Each create call makes a new FaultyProcessor with the fault; owner and name lookups keep
// PluginUnderTest's defaults.
PluginUnderTest inProcess(Fault fault) {
    PluginUnderTest p;
    p.create = [fault] { return std::make_unique<FaultyProcessor>(fault); };
    return p;
}

// Two rates and four block sizes, including 1, the 7 that nanInBlocksOf7 needs, and the odd 511.
Coverage smallCoverage() {
    Coverage c;
    c.rates = {44100, 96000};
    c.blockSizes = {1, 7, 64, 511};
    c.secondsWhileRunning = 0.3;
    return c;
}

using Check = CheckResult (*)(const PluginUnderTest&, const Coverage&);
// Captureless lambdas convert to Check pointers, picking the own-code verdict out of the realtime
// results so these checks fit the case table.
const Check ownCode = [](const PluginUnderTest& p, const Coverage& c) { return checkNoAllocationOrLock(p, c).ownCode; };
const Check ownCodeWithChanges = [](const PluginUnderTest& p, const Coverage& c) {
    return checkNoAllocationOrLockWithChanges(p, c).ownCode;
};

// With Fault::none every result of the full run must pass.
TEST(PluginChecks, ASoundProcessorPassesEveryCheck) {
    for (const CheckResult& r : runProcessingChecks(inProcess(Fault::none), smallCoverage()))
        EXPECT_EQ(r.verdict, Verdict::pass) << r.name << ": " << r.detail;
}

TEST(PluginChecks, EachFaultIsCaughtByItsCheck) {
    struct Case {
        Fault fault;
        Check check;
        const char* said; // what the verdict's line names
    };
    // Each fault goes to the one check meant for it, which must fail and name the given text in
    // its detail.
    const Case cases[] = {
        {Fault::nanInBlocksOf7, checkBlockSizesAndRates, "block 7"},
        {Fault::subnormalInSilence, checkBlockSizesAndRates, "subnormal"},
        {Fault::infBeyondAnnouncedBlock, checkBlockSizesAndRates, "announced 512"},
        {Fault::nanWhenPreparedTwice, checkPrepareReleaseCycles, "non-finite"},
        {Fault::nanForLevelBelowZero, checkParametersWhileRunning, "non-finite"},
        {Fault::nanInLastProgram, checkProgramsWhileRunning, "non-finite"},
        {Fault::stateChangesEverySave, checkStateRoundTrip, "two saves in a row differ"},
        {Fault::stateNotRestored, checkStateRoundTrip, "a changed instance's state"},
        {Fault::allocates, ownCode, "first in"},
        {Fault::allocatesWhenLevelMoves, ownCodeWithChanges, "first in"},
        {Fault::locks, ownCode, "first in"},
    };
    for (const Case& c : cases) {
        const CheckResult r = c.check(inProcess(c.fault), smallCoverage());
        EXPECT_EQ(r.verdict, Verdict::fail) << r.name << ": " << r.detail;
        EXPECT_NE(r.detail.find(c.said), std::string::npos) << r.detail;
    }
    // A plug-in that allocates only when a knob moves passes while none does.
    EXPECT_EQ(ownCode(inProcess(Fault::allocatesWhenLevelMoves), smallCoverage()).verdict, Verdict::pass);
}

// What the host's code asks for is reported beside the plug-in's, not held against it. Within
// the plug-in's binary, an event is the framework's only where its stack shows it: with no names,
// or no host frame after the plug-in's (a stack cut short), it is held against our own code, and
// the callback lock's allowance is not ours.
TEST(PluginChecks, EventsThatCannotBeToldApartAreHeldAgainstOurOwnCode) {
    struct Case {
        Fault fault;
        CodeOwner owner;
        const char* name; // of every frame
        Verdict ownCode;
        const char* said;
    };
    const Case cases[] = {
        {Fault::allocates, CodeOwner::host, "", Verdict::pass, "host side 48 allocations"},
        {Fault::allocates, CodeOwner::plugin, "", Verdict::fail, "first in a function without a name"},
        {Fault::allocates, CodeOwner::plugin, "juce::Wrapper::process(int)", Verdict::fail,
         "first in juce::Wrapper::process (its stack ends before the host's call)"},
        {Fault::allocates, CodeOwner::library, "", Verdict::fail, "own code 48 allocations"},
        {Fault::locks, CodeOwner::plugin, "", Verdict::fail, "own code 0 allocations, 48 locks"},
    };
    for (const Case& c : cases) {
        PluginUnderTest p = inProcess(c.fault);
        // Every frame is given the same owner and name, so the whole stack looks alike to the
        // check.
        p.ownerOf = [owner = c.owner](const void*) { return owner; };
        p.nameOf = [name = std::string(c.name)](const void*) { return name; };
        // One lock per call is allowed to the framework's wrapper.
        p.wrapperLocksPerCall = 1;
        const RealtimeVerdicts r = checkNoAllocationOrLock(p, smallCoverage());
        EXPECT_EQ(r.ownCode.verdict, c.ownCode) << r.ownCode.detail;
        EXPECT_NE(r.ownCode.detail.find(c.said), std::string::npos) << r.ownCode.detail;
        EXPECT_EQ(r.framework.verdict, Verdict::pass) << r.framework.detail;
    }
}

// This test's binary as a plug-in's: the fake processor and the fake framework wrapper are the
// plug-in's code, named from the binary's symbols; the checks and the test framework are the host.
PluginUnderTest builtIntoThisBinary(Fault fault, fakeframework::WrapperDoes wrapper) {
    // Read once, on the first call, from this binary's own file.
    static const ElfSymbols symbols("/proc/self/exe");
    Dl_info self{};
    // The load base of the object containing this function, that is the test binary; addresses in
    // any other object get no name.
    dladdr(reinterpret_cast<const void*>(&builtIntoThisBinary), &self);
    auto nameOf = [base = self.dli_fbase](const void* address) -> std::string {
        Dl_info info{};
        if (dladdr(address, &info) == 0 || info.dli_fbase != base) return {};
        // Names are looked up by offset from that base, as ElfSymbols expects.
        return symbols.nameAt(reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(base));
    };
    PluginUnderTest p;
    p.create = [fault, wrapper] {
        return std::make_unique<fakeframework::Wrapper>(std::make_unique<FaultyProcessor>(fault), wrapper);
    };
    p.nameOf = nameOf;
    // Outside this binary code belongs to a library. Inside, names starting torvik::validate:: are
    // the checks, the host, unless they contain FaultyProcessor; gtest's testing:: and main are
    // host too; everything else, the fake wrapper included, is the plug-in's. So
    // torvik::validate::(anonymous namespace)::FaultyProcessor::processBlock counts as plug-in
    // code.
    p.ownerOf = [base = self.dli_fbase, nameOf](const void* address) {
        Dl_info info{};
        if (dladdr(address, &info) == 0 || info.dli_fbase != base) return CodeOwner::library;
        const std::string name = shortFunctionName(nameOf(address));
        // rfind with position 0 tests for a prefix only.
        const bool checks =
            name.rfind("torvik::validate::", 0) == 0 && name.find("FaultyProcessor") == std::string::npos;
        const bool plugins = !checks && name.rfind("testing::", 0) != 0 && name != "main";
        return plugins ? CodeOwner::plugin : CodeOwner::host;
    };
    p.wrapperLocksPerCall = 1;
    return p;
}

TEST(PluginChecks, OurOwnCodeAndTheFrameworksWrapperAreJudgedApart) {
    // Without symbols every name is empty and the expected function names could not appear in the
    // details.
    ASSERT_FALSE(ElfSymbols("/proc/self/exe").empty()) << "the test binary keeps no symbols";
    using fakeframework::WrapperDoes;
    struct Case {
        Fault fault;
        WrapperDoes wrapper;
        const char* ownCodeSays; // the function its failure names; null: it passes
        const char* frameworkSays;
        int offendingCallsIn = 1; // one call in this many
    };
    // The wrapper's callback lock alone, as in the first case, must fail neither verdict.
    const Case cases[] = {
        {Fault::none, WrapperDoes::callbackLock, nullptr, nullptr},
        {Fault::locks, WrapperDoes::callbackLock, "FaultyProcessor::processBlock at", nullptr},
        {Fault::allocates, WrapperDoes::callbackLock, "FaultyProcessor::processBlock at", nullptr},
        {Fault::none, WrapperDoes::callbackLockAndAllocates, nullptr,
         "first in fakeframework::Wrapper::processBlock at"},
        // Not the callback lock, though it comes first in its call: the other one.
        {Fault::none, WrapperDoes::listenersLockEveryOtherCall, nullptr, "first in fakeframework::Listeners::notify at",
         2},
    };
    for (const Case& c : cases) {
        const RealtimeVerdicts r = checkNoAllocationOrLock(builtIntoThisBinary(c.fault, c.wrapper), smallCoverage());
        // Both verdicts are checked alike: a null expectation demands a pass, otherwise a failure
        // naming the given text.
        for (const auto& [result, says] :
             {std::pair{r.ownCode, c.ownCodeSays}, std::pair{r.framework, c.frameworkSays}}) {
            EXPECT_EQ(result.verdict, says == nullptr ? Verdict::pass : Verdict::fail)
                << result.name << ": " << result.detail;
            if (says != nullptr) {
                EXPECT_NE(result.detail.find(says), std::string::npos) << result.detail;
            }
        }
        // Every offence counted, one an offending call.
        if (c.frameworkSays != nullptr) {
            // std::stol reads the count at the start of the framework detail, which must begin
            // with a number; divided by offendingCallsIn it gives the expected count of offending
            // calls, e.g. a detail starting 100 with every other call offending expects "; 50
            // events not allowed".
            const std::string events = std::to_string(std::stol(r.framework.detail) / c.offendingCallsIn);
            EXPECT_NE(r.framework.detail.find("; " + events + " events not allowed"), std::string::npos)
                << r.framework.detail;
        }
    }
}

// A create that returns no processor must make every check fail rather than pass vacuously.
TEST(PluginChecks, AProcessorThatCannotBeMadeFailsEveryCheck) {
    PluginUnderTest p;
    p.create = [] { return std::unique_ptr<juce::AudioProcessor>(); };
    for (const CheckResult& r : runProcessingChecks(p, smallCoverage())) EXPECT_EQ(r.verdict, Verdict::fail) << r.name;
}

} // namespace
} // namespace torvik::validate
