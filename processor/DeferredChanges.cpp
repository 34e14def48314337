#include "processor/DeferredChanges.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <utility>

namespace torvik {

// The framework's timer thread picks a timer under its lock and calls it after letting the lock
// go, so a callback may still arrive after stopTimer() returns. The owner therefore detaches
// under this mutex (a running callback finishes first, a later one finds nothing to call) and the
// ticker itself is deleted on the message thread, where any such late callback has run by then.
class DeferredChanges::Ticker : public juce::Timer {
public:
    explicit Ticker(std::function<void()> apply) : apply_(std::move(apply)) {}

    void timerCallback() override {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (apply_) apply_();
    }

    void detach() {
        const std::lock_guard<std::mutex> guard(mutex_);
        apply_ = nullptr;
        stopTimer();
    }

private:
    std::mutex mutex_;
    std::function<void()> apply_;
};

namespace {
constexpr int kTickMilliseconds = 20;
}

DeferredChanges::DeferredChanges(std::function<void()> apply) {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr) return;
    if (manager->isThisTheMessageThread()) messageThread_.store(juce::Thread::getCurrentThreadId());
    ticker_ = new Ticker([this, apply = std::move(apply)] {
        messageThread_.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
        if (pending_.load(std::memory_order_acquire) != 0) apply();
    });
    ticker_->startTimer(kTickMilliseconds);
}

void DeferredChanges::stop() {
    if (ticker_ == nullptr) return;
    ticker_->detach();
    Ticker* ticker = std::exchange(ticker_, nullptr);
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread()) {
        delete ticker;
        return;
    }
    // If the message loop ends before it runs this, the stopped ticker is left behind, unused.
    juce::MessageManager::callAsync([ticker] { delete ticker; });
}

bool DeferredChanges::mustDefer() const {
    return ticker_ != nullptr && juce::Thread::getCurrentThreadId() != messageThread_.load(std::memory_order_relaxed);
}

} // namespace torvik
