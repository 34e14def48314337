#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace torvik {

// Changes that load files or suspend processing must not run on a host's audio thread, and hosts
// apply automation there (VST3 and LV2 inside the process call, VST 2.4 hosts just before it).
// Made on any thread but the message thread, such a change is marked here without locking or
// allocating, and applied on the message thread by a timer a moment later.
//
// Where no message loop exists (the command-line tools, the tests) there is nowhere to defer to,
// and changes are applied where they are made, as before.
class DeferredChanges {
public:
    // `apply` runs on the message thread whenever something is marked; never after destruction.
    explicit DeferredChanges(std::function<void()> apply);
    ~DeferredChanges() { stop(); }
    DeferredChanges(const DeferredChanges&) = delete;
    DeferredChanges& operator=(const DeferredChanges&) = delete;

    // After this returns, `apply` is not running and never runs again; changes are then made where
    // they are called. The owner calls it first thing in its destructor.
    void stop();

    // True when the calling thread must leave the work to the message thread.
    bool mustDefer() const;

    // Lock-free and allocation-free: safe on the audio thread.
    void mark(unsigned what) { pending_.fetch_or(what, std::memory_order_acq_rel); }
    unsigned take() { return pending_.exchange(0, std::memory_order_acq_rel); }

private:
    class Ticker;
    Ticker* ticker_ = nullptr; // deleted on the message thread (see the destructor)
    std::atomic<unsigned> pending_{0};
    // The framework answers "is this the message thread?" under a mutex; the ticker notes the
    // thread it runs on instead. Unknown until then: calls made meanwhile are deferred.
    std::atomic<void*> messageThread_{nullptr};
};

} // namespace torvik
