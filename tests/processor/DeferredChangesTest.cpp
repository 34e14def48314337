// A plug-in's framework runs a message loop; hosts change parameters and programs from their
// audio thread, or from control threads of their own. Such calls take no lock and allocate
// nothing; what needs files is made a moment later on the message thread. Run under
// ThreadSanitizer by the test script.
#include "ProcessorFixtures.h"

#include "processor/HostCall.h"
#include "tools/common/AudioThreadProbe.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <future>
#include <thread>

namespace torvik {
namespace {

using namespace fixtures;

// The framework's message loop on a thread of its own, as in a plug-in; the test's thread is the
// host's (audio or control) thread.
class MessageLoop {
public:
    MessageLoop() {
        std::promise<void> started;
        thread_ = std::thread([&started] {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started.set_value();
            juce::MessageManager::getInstance()->runDispatchLoop();
        });
        started.get_future().wait();
    }
    ~MessageLoop() {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        thread_.join();
        juce::DeletedAtShutdown::deleteAll(); // the framework's timer thread among them
        juce::MessageManager::deleteInstance();
    }

    // f() evaluated on the message thread, waited for.
    template <typename F>
    auto run(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        juce::MessageManager::callAsync([&task] { task(); });
        return result.get();
    }

    // Waits (at most a few seconds) until `applied` holds on the message thread.
    template <typename F>
    bool waitFor(F applied) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (run(applied)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    std::thread thread_;
};

struct Probed {
    long allocations, locks;
};

template <typename F>
Probed probed(F call) {
    AudioThreadProbe probe;
    call();
    return {probe.allocations(), probe.locks()};
}

TEST(DeferredChanges, HostCallsOffTheMessageThreadAreRealtimeSafeAndTakeEffectSoonAfter) {
    MessageLoop loop;
    auto p = makeProcessor(2, 2);
    p->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    auto runBlock = [&] {
        buffer.clear();
        processBlockAsHost(*p, buffer, midi);
    };

    // The fixture's families differ in their networks' output ranges.
    auto b1OutMax = [&] { return p->chain(0).b1().modelFile().groups[0].positions[0].nets[0].outMax[0]; };
    const float freshOutMax = loop.run(b1OutMax);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::function<bool()> applied; // read on the message thread
    };
    const Case cases[] = {
        {"factor x4", [&] { p->setHostValue(kOversampling, hostValueFor(kOversampling, 2.0f)); },
         [&] { return p->currentOversamplingFactor() == 4 && p->getLatencySamples() == 15; }},
        {"stereo", [&] { p->setHostValue(kChannelMode, hostValueFor(kChannelMode, 1.0f)); },
         [&] { return p->stereoRoutineSelected(); }},
        {"aged tubes", [&] { p->setHostValue(kTubeSet, hostValueFor(kTubeSet, 1.0f)); },
         [&] { return p->modelsReady() && b1OutMax() != freshOutMax; }},
        {"program 3 (1x, mono, fresh)", [&] { p->setCurrentProgram(3); },
         [&] {
             return p->currentOversamplingFactor() == 1 && !p->stereoRoutineSelected() && p->getLatencySamples() == 0;
         }},
        {"output level", [&] { p->setHostValue(kOutput, 0.0f); }, [&] { return p->currentOutputGain() < 0.01; }},
    };
    for (const Case& c : cases) {
        const Probed call = probed(c.call);
        EXPECT_EQ(call.allocations, 0) << c.what;
        EXPECT_EQ(call.locks, 0) << c.what;
        runBlock();
        EXPECT_TRUE(loop.waitFor(c.applied)) << c.what << " was not applied on the message thread";
    }

    // Gain and tone: requests the chains take at their next step, on the audio thread.
    const Probed gain = probed([&] {
        p->setHostValue(kGain, 1.0f);
        p->setHostValue(kTreble, 0.0f);
    });
    EXPECT_EQ(gain.allocations, 0);
    EXPECT_EQ(gain.locks, 0);
    runBlock();
    EXPECT_TRUE(loop.waitFor([&] { return p->chain(0).b1().position() == 16u && p->chain(0).b2().position() == 16u; }));

    // The message thread's own calls are made at once.
    EXPECT_EQ(loop.run([&] {
        p->setHostValue(kOversampling, hostValueFor(kOversampling, 1.0f));
        return p->currentOversamplingFactor();
    }),
              2);
}

// A host may destroy the plug-in on any thread, with a change still waiting for the message
// thread or being made there.
TEST(DeferredChanges, DestroyedWithChangesPendingOrUnderWay) {
    MessageLoop loop;
    for (int round = 0; round < 12; ++round) {
        auto p = makeProcessor(2, 2);
        p->prepareToPlay(48000.0, 64);
        p->setHostValue(kOversampling, hostValueFor(kOversampling, static_cast<float>(1 + round % 4)));
        p->setHostValue(kTubeSet, hostValueFor(kTubeSet, static_cast<float>(round % 2)));
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        p.reset();
    }
    SUCCEED();
}

} // namespace
} // namespace torvik
