/*
 * Runs the processing checks against a plug-in's processor: each check makes fresh instances
 * through the PluginUnderTest, feeds them a generated tone in blocks, and fails on a NaN, infinite
 * or subnormal output sample, on a state that does not survive a save and restore, or on an
 * allocation or lock inside the process call. Blocks owns a preallocated buffer and can put an
 * AudioThreadProbe around each processBlock call, and OutputFaults tallies what it reads back.
 * AudioThread and whileRunning drive the same processing from a separate thread while a host
 * thread changes parameters or programs. The realtime checks pass each probed event's stack to
 * attribute, which charges it to the host, the plug-in's own code or the framework's wrapper;
 * framework locks are judged only when a prepared run ends. runProcessingChecks runs every check
 * in a fixed order and reports each result as it finishes.
 */
#include "tools/validate/PluginChecks.h"

#include "processor/Parameters.h"
#include "tools/common/AudioThreadProbe.h"
#include "tools/validate/ElfSymbols.h"

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace torvik::validate {

namespace {

// What the host feeds: a low guitar-like tone with overtones and an attack, then silence (where
// decaying filters would leave subnormal numbers behind).
float inputSample(long n, int channel, double rate) {
    // Each quarter second is one note: at 48000 Hz the period is 12000 samples, so the tone sounds
    // for samples 0 to 6000 of each period and the rest is exact silence.
    const long period = static_cast<long>(rate * 0.25);
    const long inPeriod = n % period;
    if (inPeriod > period / 2) return 0.0f;
    const double t = static_cast<double>(n) / rate;
    // The envelope falls from 1 at the note's start to exp(-0.75), about 0.47, at its last
    // sounding sample, since inPeriod reaches at most rate/8 there.
    const double envelope = std::exp(-6.0 * static_cast<double>(inPeriod) / rate);
    // Channel 0 sounds at 110 Hz and channel 1 at 220 Hz, so the two channels carry different
    // signals.
    const double f = 110.0 * (channel + 1);
    // The second term is the third harmonic at 0.3 of the level; with the 0.6 scale the peak is at
    // most 0.78.
    return static_cast<float>(0.6 * envelope * (std::sin(2 * M_PI * f * t) + 0.3 * std::sin(6 * M_PI * f * t)));
}

// What the output held that it must not: counted on any thread without allocating.
struct OutputFaults {
    // blocks and silentBlocks count scanned blocks and the ones holding only zeros; nonFinite and
    // subnormal count samples.
    long nonFinite = 0, subnormal = 0, blocks = 0, silentBlocks = 0;
    float firstBad = 0.0f;
    bool any() const { return nonFinite + subnormal > 0; }
    void scan(const juce::AudioBuffer<float>& buffer, int channels, int samples) {
        ++blocks;
        bool silent = true;
        for (int ch = 0; ch < channels; ++ch) {
            const float* x = buffer.getReadPointer(ch);
            for (int i = 0; i < samples; ++i) {
                // NaN and infinities go to nonFinite and subnormals to subnormal; firstBad keeps
                // only the first such value, because any() is true once one has been counted.
                const int kind = std::fpclassify(x[i]);
                if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) {
                    if (!any()) firstBad = x[i];
                    ++(kind == FP_SUBNORMAL ? subnormal : nonFinite);
                }
                // A NaN or subnormal sample also makes the block not silent: only exact zeros, of
                // either sign, keep it silent.
                if (kind != FP_ZERO) silent = false;
            }
        }
        if (silent) ++silentBlocks;
    }
    // In this file it is called only after any() holds; without a fault it would print just the
    // suffix with a first value of 0.
    std::string describe() const {
        std::ostringstream s;
        if (nonFinite > 0) s << nonFinite << " non-finite samples";
        if (subnormal > 0) s << (nonFinite > 0 ? ", " : "") << subnormal << " subnormal samples";
        s << " (first " << firstBad << ")";
        return s.str();
    }
};

// One host's worth of audio buffers: up to two channels of `capacity` samples, fed and read per
// block without allocating.
class Blocks {
public:
    // buffer_ is allocated once here at full capacity; process() must get no more than `capacity`
    // samples, and only the first channels_ channels are fed and read.
    Blocks(int channels, int capacity, double rate) : buffer_(channels, capacity), channels_(channels), rate_(rate) {}

    // With `probed`, the plug-in's call runs under an AudioThreadProbe (lastProbe(), event()).
    void process(juce::AudioProcessor& p, int samples, OutputFaults& faults, bool probed = false) {
        for (int ch = 0; ch < channels_; ++ch) {
            float* x = buffer_.getWritePointer(ch);
            for (int i = 0; i < samples; ++i) x[i] = inputSample(position_ + i, ch, rate_);
        }
        // block refers to buffer_'s channel memory with this call's length, so the plug-in sees
        // exactly `samples` samples while buffer_ keeps its capacity.
        juce::AudioBuffer<float> block(buffer_.getArrayOfWritePointers(), channels_, samples);
        midi_.clear();
        if (probed) {
            // The probe covers only processBlock; its results are copied into probe_ and events_
            // before the probe's scope closes.
            AudioThreadProbe scoped(true);
            p.processBlock(block, midi_);
            *probe_ = {scoped.allocations(), scoped.locks(), scoped.recordedCount()};
            // At most kMaxRecorded events are copied, even where the probe recorded more.
            for (int i = 0; i < scoped.recordedCount() && i < AudioThreadProbe::kMaxRecorded; ++i)
                events_[i] = scoped.recorded(i);
        } else {
            p.processBlock(block, midi_);
        }
        position_ += samples;
        // Scanning buffer_ rather than block reads the same samples, since the plug-in processed
        // them in place.
        faults.scan(buffer_, channels_, samples);
    }

    struct Probed {
        long allocations = 0, locks = 0;
        int recorded = 0;
    };
    const Probed& lastProbe() const { return *probe_; }
    const AudioThreadProbe::Event& event(int i) const { return events_[i]; }

private:
    juce::AudioBuffer<float> buffer_;
    juce::MidiBuffer midi_;
    int channels_;
    double rate_;
    long position_ = 0;
    // probe_ and events_ get their storage when Blocks is built, so a probed call's results go
    // into memory that already exists.
    std::unique_ptr<Probed> probe_ = std::make_unique<Probed>();
    std::unique_ptr<AudioThreadProbe::Event[]> events_ =
        std::make_unique<AudioThreadProbe::Event[]>(AudioThreadProbe::kMaxRecorded);
};

// The channel arrangements a host asks for; the stereo one with either mode of the processor.
struct ChannelSetup {
    int channels;
    float modeValue; // host value of the processor's mono/stereo parameter
    const char* label;
};

std::vector<ChannelSetup> channelSetups(bool everyMode) {
    // Mono runs with the mode parameter at 0 and stereo with it at 1; the third setup, a stereo
    // bus with the mode at 0, is added only when every mode is asked for.
    std::vector<ChannelSetup> setups{{1, 0.0f, "mono"}, {2, 1.0f, "stereo"}};
    if (everyMode) setups.push_back({2, 0.0f, "stereo bus in mono mode"});
    return setups;
}

// Asks for `channels` in and out; false when the plug-in keeps its layout (then the host feeds
// the channels it has).
bool useChannels(juce::AudioProcessor& p, int channels) {
    // Input and output each get one bus with the same channel set: mono for 1 and stereo for any
    // other count.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    return p.setBusesLayout(layout);
}

int channelsIn(juce::AudioProcessor& p) {
    // The larger of the input and output channel counts, at least 1: a plug-in with no buses still
    // gets one channel fed, and one with mono in and stereo out gets 2.
    return std::max(1, std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()));
}

// The processor's oversampling codes 0..4 as host values; one "default" where there is no such
// parameter.
std::vector<float> factorValues(juce::AudioProcessor& p) {
    // -1 marks the default; setIfPresent and factorLabel treat any negative value as no factor to
    // set.
    if (findParameter(p, parameterInfo(kOversampling).name) == nullptr) return {-1.0f};
    std::vector<float> values;
    const int codes = static_cast<int>(parameterInfo(kOversampling).maximum);
    // Codes become evenly spaced host values over 0..1: with a maximum of 4 they are 0, 0.25, 0.5,
    // 0.75 and 1.
    for (int c = 0; c <= codes; ++c) values.push_back(static_cast<float>(c) / static_cast<float>(codes));
    return values;
}

std::string factorLabel(float value) {
    if (value < 0.0f) return "default factor";
    // The host value maps back to its code on a fixed scale of 4: 0.75 rounds to code 3, which
    // oversamplingFactorForCode turns into the factor shown.
    return "x" + std::to_string(oversamplingFactorForCode(static_cast<int>(std::lround(value * 4.0f))));
}

void setIfPresent(juce::AudioProcessor& p, const char* name, float value) {
    // A negative value means nothing to set, and a missing parameter is skipped, so the same call
    // works on plug-ins without these knobs.
    if (value < 0.0f) return;
    if (auto* parameter = findParameter(p, name)) parameter->setValue(value);
}

std::string rateText(double rate) {
    std::ostringstream s;
    // Default stream formatting prints 44100 as 44100, with no trailing .0.
    s << rate;
    return s.str();
}

CheckResult failed(const std::string& name, const std::string& detail) { return {name, Verdict::fail, detail}; }

// Processing on a thread of its own (the host's audio thread) until stopped.
class AudioThread {
public:
    // blocks_, faults_, stop_ and count_ are declared before thread_, so they are built before the
    // thread starts using them; the members must keep this order.
    AudioThread(juce::AudioProcessor& p, int channels, int blockSize, double rate)
        : blocks_(channels, blockSize, rate), thread_([this, &p, blockSize] {
              // Processes full blocks back to back, with no pause, until stop(); count_ lets the
              // owner read progress without a lock.
              while (!stop_.load()) {
                  blocks_.process(p, blockSize, faults_);
                  count_.fetch_add(1);
              }
          }) {}
    ~AudioThread() { stop(); }
    void stop() {
        stop_.store(true);
        // Joins only while the thread is joinable, so the destructor's call after an explicit
        // stop() does nothing more.
        if (thread_.joinable()) thread_.join();
    }
    long blocks() const { return count_.load(); }
    const OutputFaults& faults() const { return faults_; } // after stop()

private:
    Blocks blocks_;
    OutputFaults faults_;
    std::atomic<bool> stop_{false};
    std::atomic<long> count_{0};
    std::thread thread_;
};

// Hands the time to the plug-in's idle callback where it has one, else sleeps for it.
void idleFor(const PluginUnderTest& plugin, int milliseconds) {
    if (plugin.idle) plugin.idle(milliseconds);
    else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Runs `poke` on a second thread while audio runs on a third and the calling (message) thread
// idles, for `seconds`.
CheckResult whileRunning(const PluginUnderTest& plugin, const Coverage& coverage, const std::string& name,
                         const std::function<void(juce::AudioProcessor&, std::mt19937&)>& poke) {
    // A fresh instance, asked for stereo and prepared at 48000 Hz with 256-sample blocks; a kept
    // layout is accepted, because channelsIn feeds whatever channels it has.
    auto p = plugin.create();
    if (p == nullptr) return failed(name, "no instance");
    const double rate = 48000;
    const int block = 256;
    useChannels(*p, 2);
    p->prepareToPlay(rate, block);
    long pokes = 0;
    OutputFaults faults;
    long blocks = 0;
    {
        AudioThread audio(*p, channelsIn(*p), block, rate);
        std::atomic<bool> stop{false};
        std::thread host([&] {
            // Seeded from the coverage, so the sequence of pokes and pauses repeats for a seed,
            // though its timing against the audio thread can vary.
            std::mt19937 random(coverage.seed);
            while (!stop.load()) {
                poke(*p, random);
                ++pokes;
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            }
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(coverage.secondsWhileRunning);
        while (std::chrono::steady_clock::now() < end) idleFor(plugin, 20);
        // The host thread is stopped and joined first, so no poke runs after audio stops; pokes
        // and the audio thread's faults are read only after these joins.
        stop.store(true);
        host.join();
        audio.stop();
        faults = audio.faults();
        blocks = audio.blocks();
    }
    // Released only after the audio thread has been joined and destroyed at the end of the scope
    // above.
    p->releaseResources();
    std::ostringstream s;
    s << pokes << " changes over " << blocks << " blocks";
    // A run in which the audio thread finished no block fails, instead of passing with nothing
    // scanned.
    if (blocks == 0) return failed(name, s.str() + ": the audio thread processed nothing");
    if (faults.any()) return failed(name, s.str() + ": " + faults.describe());
    return {name, Verdict::pass, s.str() + ", output finite, no subnormals"};
}

} // namespace

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& p, const juce::String& name) {
    // Compares names cut to 128 characters and returns the first match, or nullptr when none
    // matches.
    for (auto* parameter : p.getParameters())
        if (parameter->getName(128) == name) return parameter;
    return nullptr;
}

CheckResult checkBlockSizesAndRates(const PluginUnderTest& plugin, const Coverage& coverage) {
    const std::string name = "block sizes and rates";
    auto p = plugin.create();
    if (p == nullptr) return failed(name, "no instance");
    // largest starts at 1, so an empty list of block sizes still gives a valid size to announce.
    int largest = 1;
    for (int b : coverage.blockSizes) largest = std::max(largest, b);
    // The oversize run announces 512 and then sends 1500-sample blocks, more than it announced.
    const int announcedForOversize = 512, oversize = 1500;
    long configurations = 0, silent = 0, layoutsKept = 0;
    for (const double rate : coverage.rates)
        for (const float factor : factorValues(*p))
            for (const ChannelSetup& setup : channelSetups(coverage.everyChannelMode)) {
                // A plug-in that keeps its layout is still tested with the channels it has; how
                // often this happens goes into the verdict.
                if (!useChannels(*p, setup.channels)) ++layoutsKept;
                setIfPresent(*p, parameterInfo(kOversampling).name, factor);
                setIfPresent(*p, parameterInfo(kChannelMode).name, setup.modeValue);
                const std::string where = rateText(rate) + " Hz, " + factorLabel(factor) + ", " + setup.label;
                // Each prepared run: the block size the host announces, and the blocks it sends.
                std::vector<std::pair<int, std::vector<int>>> runs;
                if (coverage.eachBlockSizeAlone) {
                    // Each size gets its own prepare, announced as itself, with max(2, 8192 / b)
                    // blocks: 64 gives 128 blocks, and 4096 and above give 2.
                    for (int b : coverage.blockSizes) runs.push_back({b, std::vector<int>(std::max(2, 8192 / b), b)});
                } else {
                    std::vector<int> sizes;
                    for (int b : coverage.blockSizes)
                        for (int n = std::max(1, std::min(16, 4096 / b)); n > 0; --n) sizes.push_back(b);
                    runs.push_back({largest, sizes});
                }
                if (plugin.blocksBeyondAnnounced)
                    runs.push_back({announcedForOversize, {announcedForOversize, oversize, oversize}});
                long silentBlocks = 0, blocks = 0;
                for (const auto& [announced, sizes] : runs) {
                    p->prepareToPlay(rate, announced);
                    const int channels = channelsIn(*p);
                    // The capacity covers both the announced size and the oversize block,
                    // whichever run this is.
                    Blocks buffers(channels, std::max(announced, oversize), rate);
                    OutputFaults faults;
                    for (int size : sizes) {
                        buffers.process(*p, size, faults);
                        // Stops at the first block with a fault and releases the instance before
                        // returning, so the verdict names the exact rate, factor, layout and
                        // block.
                        if (faults.any()) {
                            p->releaseResources();
                            return failed(name, where + ", block " + std::to_string(size) + " (announced " +
                                                    std::to_string(announced) + "): " + faults.describe());
                        }
                    }
                    silentBlocks += faults.silentBlocks;
                    blocks += faults.blocks;
                    p->releaseResources();
                }
                ++configurations;
                // A configuration counts as silent only when every block of every run in it was
                // all zeros; this is reported but does not fail the check.
                if (silentBlocks == blocks) ++silent;
            }
    std::ostringstream s;
    s << configurations << " configurations (" << coverage.rates.size() << " rates, blocks";
    for (int b : coverage.blockSizes) s << ' ' << b;
    if (plugin.blocksBeyondAnnounced) s << ", " << oversize << " after " << announcedForOversize << " announced";
    else s << "; none beyond the announced size: " << plugin.whyNoBlocksBeyondAnnounced;
    s << "): output finite, no subnormals";
    if (silent > 0) s << "; " << silent << " silent throughout";
    if (layoutsKept > 0) s << "; the plug-in kept its channel layout " << layoutsKept << " times";
    return {name, Verdict::pass, s.str()};
}

CheckResult checkPrepareReleaseCycles(const PluginUnderTest& plugin, const Coverage& coverage) {
    const std::string name = "prepare, release and rate changes";
    auto p = plugin.create();
    if (p == nullptr) return failed(name, "no instance");
    useChannels(*p, 2);
    // Rates and block sizes jump up and down, and 44100 Hz at 512 comes twice, so preparing again
    // with unchanged settings is covered too.
    const std::vector<std::pair<double, int>> steps{{44100, 512},  {44100, 512},  {96000, 64},
                                                    {22050, 4096}, {192000, 128}, {48000, 256}};
    int cycles = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto [rate, block] = steps[i];
        p->prepareToPlay(rate, block);
        // Step 3, at 22050 Hz with 4096-sample blocks, is the one prepared twice.
        if (i == 3) p->prepareToPlay(rate, block); // prepared twice without a release between
        Blocks buffers(channelsIn(*p), block, rate);
        OutputFaults faults;
        for (int n = 0; n < 8; ++n) {
            buffers.process(*p, block, faults);
            // reset() comes after the fourth of the eight blocks, and four more blocks are
            // processed after it.
            if (n == 3) p->reset();
        }
        // cycles counts only the steps already finished, so a fault in the first step reports 0
        // cycles.
        if (faults.any())
            return failed(name, "after " + std::to_string(cycles) + " cycles, at " + rateText(rate) +
                                    " Hz: " + faults.describe());
        // Releases only after steps 0, 2 and 4, so the prepares of steps 2 and 4 follow no
        // release; the last release comes after the loop.
        if (i % 2 == 0) p->releaseResources(); // every other rate change comes without a release
        ++cycles;
    }
    p->releaseResources();
    // This is the unique_ptr's reset, unlike p->reset() above: it destroys the instance before the
    // verdict is returned.
    p.reset();
    (void)coverage;
    return {name, Verdict::pass,
            std::to_string(cycles) + " prepares over 6 rates (with and without a release between, one twice, a reset "
                                     "mid-run): output finite, no subnormals"};
}

CheckResult checkParametersWhileRunning(const PluginUnderTest& plugin, const Coverage& coverage) {
    return whileRunning(
        plugin, coverage, "parameters while audio runs", [](juce::AudioProcessor& p, std::mt19937& random) {
            // Runs on the host thread against a live instance; with no parameters the poke changes
            // nothing but is still counted.
            const auto& parameters = p.getParameters();
            if (parameters.isEmpty()) return;
            auto* parameter = parameters[static_cast<int>(random() % static_cast<unsigned>(parameters.size()))];
            // Edges, values outside 0..1 (some hosts send them) and anything between.
            static const float edges[] = {0.0f, 1.0f, -0.5f, 1.5f, -1e9f, 1e9f, 0.5f};
            // Picks 0..6 take a listed value and 7..9 a uniform one, so about 70 percent of
            // changes land on an edge or an out-of-range value.
            const unsigned pick = random() % 10;
            const float value = pick < 7 ? edges[pick] : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            parameter->setValue(value);
        });
}

CheckResult checkProgramsWhileRunning(const PluginUnderTest& plugin, const Coverage& coverage) {
    const std::string name = "programs while audio runs";
    {
        auto p = plugin.create();
        if (p == nullptr) return failed(name, "no instance");
        // With one program or none there is nothing to switch between, so the check is skipped
        // rather than failed.
        if (p->getNumPrograms() <= 1) return {name, Verdict::skipped, "the plug-in has no programs to change"};
    }
    return whileRunning(plugin, coverage, name, [](juce::AudioProcessor& p, std::mt19937& random) {
        const int programs = p.getNumPrograms();
        // Any program index from 0 to programs - 1, chosen at random.
        p.setCurrentProgram(static_cast<int>(random() % static_cast<unsigned>(programs)));
    });
}

CheckResult checkStateRoundTrip(const PluginUnderTest& plugin, const Coverage& coverage) {
    const std::string name = "state saved, restored, saved again";
    // One generator for both rounds, seeded from the coverage, so the changed state is the same on
    // every run with that seed.
    std::mt19937 random(coverage.seed);
    // A state as new, and one after a program change and parameter changes with audio between.
    for (int round = 0; round < 2; ++round) {
        auto a = plugin.create();
        auto b = plugin.create();
        if (a == nullptr || b == nullptr) return failed(name, "no instance");
        const std::string which = round == 0 ? "a new instance's state" : "a changed instance's state";
        // Only a is prepared and fed audio; b only restores and saves.
        useChannels(*a, 2);
        a->prepareToPlay(48000, 256);
        Blocks buffers(channelsIn(*a), 256, 48000);
        OutputFaults faults;
        if (round == 1) {
            // Round 1 switches to the last program, then gives every parameter a random value with
            // one block processed after each change.
            if (a->getNumPrograms() > 1) a->setCurrentProgram(a->getNumPrograms() - 1);
            buffers.process(*a, 256, faults);
            for (auto* parameter : a->getParameters()) {
                parameter->setValue(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
                buffers.process(*a, 256, faults);
            }
        }
        buffers.process(*a, 256, faults);
        idleFor(plugin, 50); // hosts hand parameter changes to the plug-in's other half here
        juce::MemoryBlock first, again, second;
        a->getStateInformation(first);
        // Two saves with nothing between them must give identical bytes; otherwise no round trip
        // could match.
        a->getStateInformation(again);
        if (first != again)
            return failed(name, which + ": two saves in a row differ (" + std::to_string(first.getSize()) + " and " +
                                    std::to_string(again.getSize()) + " bytes)");
        b->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
        idleFor(plugin, 50);
        b->getStateInformation(second);
        a->releaseResources();
        // An empty save equals itself and passes the checks above, so this is where it is caught.
        if (first.getSize() == 0) return failed(name, which + ": the plug-in saved nothing");
        if (first != second) {
            std::size_t at = 0;
            const auto* x = static_cast<const unsigned char*>(first.getData());
            const auto* y = static_cast<const unsigned char*>(second.getData());
            while (at < first.getSize() && at < second.getSize() && x[at] == y[at]) ++at;
            return failed(name, which + ": restored into a fresh instance and saved again, " +
                                    std::to_string(first.getSize()) + " bytes became " +
                                    std::to_string(second.getSize()) + ", first difference at byte " +
                                    std::to_string(at));
        }
    }
    return {name, Verdict::pass, "a new and a changed instance's state each byte-identical after the round trip"};
}

namespace {

enum class Source { host, ownCode, framework };

struct Attribution {
    // Stays ownCode when the stack runs out before a host frame is reached.
    Source source = Source::ownCode;
    std::string function;  // shortened; empty where no name is known
    bool stackCut = false; // it ends before the host's call into the plug-in
};

// Matches names that start with std:: or __; it is applied to the shortened name.
bool standardLibrary(const std::string& name) { return name.rfind("std::", 0) == 0 || name.rfind("__", 0) == 0; }

// Who asked for an event. The host, where the first frame outside the shared libraries (the C
// and C++ runtimes) is the host's. Else the plug-in's binary, whose frames up to the host's call
// into it are read: one in our namespace makes it our own code's, none the framework's. Where the
// stack ends before the host's call, or no frame has a name, one of ours may be hidden: held
// against our own code.
Attribution attribute(const PluginUnderTest& plugin, const AudioThreadProbe::Event& e) {
    Attribution a;
    bool inPlugin = false;
    std::string nearest, nearestOutsideStd;
    for (int i = 0; i < e.frames; ++i) {
        // Without ownerOf every frame counts as the plug-in's, so no host frame is ever seen, and
        // each event ends as own code with stackCut false.
        const CodeOwner owner = plugin.ownerOf ? plugin.ownerOf(e.stack[i]) : CodeOwner::plugin;
        // Library frames are passed over wherever they appear, before or between plug-in frames.
        if (owner == CodeOwner::library) continue;
        if (owner == CodeOwner::host) {
            // A host frame before any plug-in frame means the host itself asked.
            if (!inPlugin) return {Source::host, {}, false};
            // Reaching the host's call from inside the plug-in with no frame in our namespace: the
            // nearest name outside std:: and __ names the framework function, else the nearest
            // name of any kind; with no name at all the event stays our own code's.
            a.function = nearestOutsideStd.empty() ? nearest : nearestOutsideStd;
            a.source = a.function.empty() ? Source::ownCode : Source::framework;
            return a;
        }
        inPlugin = true;
        const std::string name = plugin.nameOf ? plugin.nameOf(e.stack[i]) : std::string();
        // The first frame naming our namespace settles the event as our own code's, even when
        // framework frames were met before it.
        if (name.find("torvik::") != std::string::npos) return {Source::ownCode, shortFunctionName(name), false};
        if (name.empty()) continue;
        const std::string shortName = shortFunctionName(name);
        // Example: std::vector<>::reserve followed by juce::dsp::Oversampling<>::processSamplesUp
        // before a host frame gives the framework, named by the second, because the first starts
        // with std::.
        if (nearest.empty()) nearest = shortName;
        if (nearestOutsideStd.empty() && !standardLibrary(shortName)) nearestOutsideStd = shortName;
    }
    a.function = nearestOutsideStd.empty() ? nearest : nearestOutsideStd;
    // Falling off the end keeps the source as own code; the stack counts as cut only when ownerOf
    // could have recognized a host frame.
    a.stackCut = inPlugin && plugin.ownerOf;
    return a;
}

// The first offending event of a check, for its verdict line.
struct FirstFault {
    std::string function, where;
    bool stackCut = false;
    bool empty() const { return where.empty(); }
    void note(const Attribution& a, const std::string& at) {
        // Keeps only the first event noted; later calls change nothing.
        if (!empty()) return;
        function = a.function;
        stackCut = a.stackCut;
        where = at;
    }
    std::string describe() const {
        std::string s = "first in " + (function.empty() ? std::string("a function without a name") : function);
        if (stackCut) s += " (its stack ends before the host's call)";
        return s + " at " + where;
    }
};

std::string plural(long n, const char* one, const char* many) {
    // A count of 1 takes the singular and any other count, 0 included, the plural: "0
    // allocations", "1 lock".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Blocks at every factor and channel layout with the plug-in's call probed; with `changes`, the
// host moves a knob between blocks and changes the program once (formats that hand such changes
// to the plug-in inside its process call, VST3 and LV2, make them part of the call).
RealtimeVerdicts realtimeCheck(const PluginUnderTest& plugin, const Coverage& coverage, bool changes) {
    const std::string withChanges = changes ? " with parameter changes" : "";
    const std::string ownName = "no allocation, no lock in the plug-in's own code in the process call" + withChanges;
    const std::string frameworkName =
        "no allocation, no lock in the framework's wrapper in the process call" + withChanges;
    auto p = plugin.create();
    if (p == nullptr) return {failed(ownName, "no instance"), failed(frameworkName, "no instance")};
    std::mt19937 random(coverage.seed);
    long calls = 0, untraced = 0;
    // Counts per source; host events are reported but never fail either verdict.
    struct Counts {
        long allocations = 0, locks = 0;
    } own, framework, host;
    long frameworkFaults = 0; // its allocations, and its locks but the callback lock's one a call
    FirstFault firstOwn, firstFramework;
    // The framework's events of a prepared run, judged at its end, when the mutex it takes in the
    // most calls (its callback lock) is known.
    struct FrameworkEvent {
        long call;
        const void* mutex; // null: an allocation
        Attribution attribution;
        std::string where;
    };
    std::vector<FrameworkEvent> frameworkEvents;
    // Mono and stereo only, never the third mode setup; each layout with each factor is one
    // prepared run at 48000 Hz of 4 unprobed and 24 probed blocks.
    for (const ChannelSetup& setup : channelSetups(false))
        for (const float factor : factorValues(*p)) {
            useChannels(*p, setup.channels);
            setIfPresent(*p, parameterInfo(kOversampling).name, factor);
            setIfPresent(*p, parameterInfo(kChannelMode).name, setup.modeValue);
            const int block = 256;
            p->prepareToPlay(48000, block);
            Blocks buffers(channelsIn(*p), block, 48000);
            OutputFaults faults;
            // The first blocks after prepareToPlay take the factor and layout in (unprobed).
            for (int n = 0; n < 4; ++n) buffers.process(*p, block, faults);
            for (int n = 0; n < 24; ++n) {
                // Between blocks, as a host would: a knob moved, now and then a program.
                const auto& parameters = p->getParameters();
                // Changes come before blocks 0, 3, …, 21, eight per run, and outside the probe;
                // only what the plug-in does with them inside processBlock is seen.
                if (changes && !parameters.isEmpty() && n % 3 == 0) {
                    auto* parameter = parameters[static_cast<int>(random() % static_cast<unsigned>(parameters.size()))];
                    // The oversampling and channel mode knobs are left alone, since they fix the
                    // configuration this run tests.
                    if (parameter->getName(128) != parameterInfo(kOversampling).name &&
                        parameter->getName(128) != parameterInfo(kChannelMode).name)
                        parameter->setValue(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
                }
                // Program 1 before block 12 when the plug-in has more than one program.
                if (changes && n == 12 && p->getNumPrograms() > 1) p->setCurrentProgram(1);
                buffers.process(*p, block, faults, true);
                // calls keeps counting across prepared runs, so each call's number is unique for
                // the per-call lock counting below.
                ++calls;
                const std::string where =
                    factorLabel(factor) + ", " + setup.label + ", block " + std::to_string(n) + " of 24";
                const auto& probed = buffers.lastProbe();
                for (int i = 0; i < probed.recorded; ++i) {
                    const auto& e = buffers.event(i);
                    const Attribution a = attribute(plugin, e);
                    // Each recorded event goes to one count by its source; own-code events are
                    // noted at once, framework ones kept for the end of the run.
                    Counts& counts = a.source == Source::host ? host : a.source == Source::framework ? framework : own;
                    ++(e.lock ? counts.locks : counts.allocations);
                    if (a.source == Source::ownCode) firstOwn.note(a, where);
                    if (a.source == Source::framework)
                        frameworkEvents.push_back({calls, e.lock ? e.mutex : nullptr, a, where});
                }
                // Events past the recorded ones are held against our own code: nothing tells otherwise.
                const long unrecorded = std::max(0L, probed.allocations + probed.locks - probed.recorded);
                untraced += unrecorded;
                if (unrecorded > 0) firstOwn.note({Source::ownCode, "an event past the traced ones", false}, where);
            }
            p->releaseResources();

            // For each framework mutex, the set of distinct calls it was taken in; several takings
            // in one call count once.
            std::map<const void*, std::set<long>> callsByMutex;
            for (const FrameworkEvent& e : frameworkEvents)
                if (e.mutex != nullptr) callsByMutex[e.mutex].insert(e.call);
            const void* callbackLock = nullptr;
            std::size_t mostCalls = 0;
            for (const auto& [mutex, inCalls] : callsByMutex)
                if (inCalls.size() > mostCalls) {
                    callbackLock = mutex;
                    mostCalls = inCalls.size();
                }
            std::map<long, int> allowedTaken;
            for (const FrameworkEvent& e : frameworkEvents) {
                // Up to wrapperLocksPerCall takings of the callback lock are allowed per call; any
                // further taking, any other lock and any allocation is a fault. With 1 allowed, a
                // call that takes it twice yields one fault.
                if (e.mutex != nullptr && e.mutex == callbackLock &&
                    allowedTaken[e.call]++ < plugin.wrapperLocksPerCall)
                    continue;
                ++frameworkFaults;
                firstFramework.note(e.attribution, e.where);
            }
            frameworkEvents.clear(); // a host may make a new instance of the plug-in's processor in prepareToPlay
        }

    std::ostringstream o;
    o << calls << " probed calls: own code " << plural(own.allocations, "allocation", "allocations") << ", "
      << plural(own.locks, "lock", "locks");
    if (untraced > 0) o << ", " << untraced << " more allocations or locks past the traced ones";
    // Host counts can be nonzero only when ownerOf tells host frames apart, so they are shown only
    // then.
    if (plugin.ownerOf) o << "; host side " << host.allocations << " allocations, " << host.locks << " locks";
    // Untraced events fail the own-code verdict too, since nothing charges them elsewhere.
    const bool ownFault = own.allocations + own.locks + untraced > 0;
    if (ownFault) o << "; " << firstOwn.describe();

    std::ostringstream f;
    f << calls << " probed calls: framework's wrapper " << plural(framework.allocations, "allocation", "allocations")
      << ", " << plural(framework.locks, "lock", "locks");
    if (plugin.wrapperLocksPerCall > 0)
        f << " (" << plugin.wrapperLocksPerCall << " a call allowed for its callback lock, the mutex it takes in the "
          << "most calls)";
    if (!plugin.nameOf) f << "; no names in the plug-in's binary: every event in it counted as our own code's";
    const bool frameworkFault = frameworkFaults > 0;
    if (frameworkFault)
        f << "; " << plural(frameworkFaults, "event", "events") << " not allowed, " << firstFramework.describe();
    // Each verdict fails only on its own counts, so the own-code and framework results can differ.
    return {{ownName, ownFault ? Verdict::fail : Verdict::pass, o.str()},
            {frameworkName, frameworkFault ? Verdict::fail : Verdict::pass, f.str()}};
}

} // namespace

RealtimeVerdicts checkNoAllocationOrLock(const PluginUnderTest& plugin, const Coverage& coverage) {
    return realtimeCheck(plugin, coverage, false);
}

RealtimeVerdicts checkNoAllocationOrLockWithChanges(const PluginUnderTest& plugin, const Coverage& coverage) {
    return realtimeCheck(plugin, coverage, true);
}

std::vector<CheckResult> runProcessingChecks(const PluginUnderTest& plugin, const Coverage& coverage,
                                             const std::function<void(const CheckResult&)>& eachDone) {
    using Check = CheckResult (*)(const PluginUnderTest&, const Coverage&);
    // The five single-verdict checks run first in this order, each making its own instances.
    const Check checks[] = {checkBlockSizesAndRates, checkPrepareReleaseCycles, checkParametersWhileRunning,
                            checkProgramsWhileRunning, checkStateRoundTrip};
    std::vector<CheckResult> results;
    // Each result is stored and passed to eachDone at once, so a caller can report progress before
    // later checks finish.
    auto done = [&](const CheckResult& r) {
        results.push_back(r);
        if (eachDone) eachDone(r);
    };
    for (Check check : checks) done(check(plugin, coverage));
    // Then the two realtime checks, without and with changes, each adding an own-code and a
    // framework verdict: nine results in all.
    for (auto check : {checkNoAllocationOrLock, checkNoAllocationOrLockWithChanges}) {
        const RealtimeVerdicts v = check(plugin, coverage);
        done(v.ownCode);
        done(v.framework);
    }
    return results;
}

} // namespace torvik::validate
