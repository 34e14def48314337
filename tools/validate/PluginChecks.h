#pragma once

// The checks torvik-validate makes on a plug-in, each on juce::AudioProcessor instances: a plug-in
// binary loaded by a host (see PluginLoader.h) or a processor in this process. Each check returns
// its name and a one-line verdict.
#include "model/ModelFileNames.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvik::validate {

enum class Verdict { pass, fail, skipped };

struct CheckResult {
    std::string name;
    Verdict verdict = Verdict::pass;
    std::string detail; // one line
};

// Who wrote the code at an address on a call stack.
enum class CodeOwner { plugin, host, library };

struct PluginUnderTest {
    // A fresh instance; null when none can be made.
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
    // Empty: all code is the plug-in's (a processor in this process).
    std::function<CodeOwner(const void*)> ownerOf;
    // The demangled name of the function at an address in the plug-in's binary, empty where none
    // is known. The real-time checks tell our own code (torvik::) from the framework's code built
    // into the same binary by it; with no name, an event is held against our own code.
    std::function<std::string(const void*)> nameOf;
    // Mutexes the framework's format wrapper takes around every process call by design: the
    // processor's callback lock. Allowed to the framework's wrapper only, never to our own code.
    int wrapperLocksPerCall = 0;
    // Whether a host may send a block larger than the one announced in prepareToPlay (else why not).
    bool blocksBeyondAnnounced = true;
    std::string whyNoBlocksBeyondAnnounced;
    // Lets the host's message thread run for a while (or just waits, where there is none).
    std::function<void(int milliseconds)> idle;
};

struct Coverage {
    std::vector<double> rates{std::begin(kHostRates), std::end(kHostRates)}; // the processor's host rates
    std::vector<int> blockSizes{1, 7, 64, 511, 4096};
    bool eachBlockSizeAlone = false;  // a prepareToPlay for each block size (else one for all)
    bool everyChannelMode = false;    // also the stereo layout with the mono mode
    double secondsWhileRunning = 1.5; // parameter and program changes racing the audio
    unsigned seed = 1;
};

// The processor's mode parameters, found by name where the plug-in has them.
juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& p, const juce::String& name);

CheckResult checkBlockSizesAndRates(const PluginUnderTest& plugin, const Coverage& coverage);
CheckResult checkPrepareReleaseCycles(const PluginUnderTest& plugin, const Coverage& coverage);
CheckResult checkParametersWhileRunning(const PluginUnderTest& plugin, const Coverage& coverage);
CheckResult checkProgramsWhileRunning(const PluginUnderTest& plugin, const Coverage& coverage);
CheckResult checkStateRoundTrip(const PluginUnderTest& plugin, const Coverage& coverage);

// No allocation and no lock in the process call, probed in one run and judged twice: on the
// plug-in's own code and on the framework's wrapper compiled into the same binary. With changes,
// the host moves parameters and the program between calls.
struct RealtimeVerdicts {
    CheckResult ownCode, framework;
};
RealtimeVerdicts checkNoAllocationOrLock(const PluginUnderTest& plugin, const Coverage& coverage);
RealtimeVerdicts checkNoAllocationOrLockWithChanges(const PluginUnderTest& plugin, const Coverage& coverage);

// The checks above in order.
std::vector<CheckResult> runProcessingChecks(const PluginUnderTest& plugin, const Coverage& coverage,
                                             const std::function<void(const CheckResult&)>& eachDone = {});

} // namespace torvik::validate
