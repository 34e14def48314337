#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

namespace torvik::builder {

// A one-line progress bar on standard error, safe to advance from several threads. While two
// bars run at once (the tube families are built side by side), each prints its final line only.
class Progress {
public:
    Progress(std::string label, long total) : label_(std::move(label)), total_(total), start_(clock::now()) {
        ++running();
        draw();
    }
    ~Progress() {
        finish();
        --running();
    }

    void advance(long n = 1) {
        done_ += n;
        const auto now = clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (now - lastDraw_ > std::chrono::milliseconds(200) || done_ >= total_) {
            lastDraw_ = now;
            draw();
        }
    }

    void finish() {
        if (finished_.exchange(true)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = total_;
        draw("\n"); // one write, so two families' final lines do not interleave
    }

private:
    using clock = std::chrono::steady_clock;
    static std::atomic<int>& running() {
        static std::atomic<int> bars{0};
        return bars;
    }
    void draw(const char* end = "") const {
        if ((!isatty(2) || running() > 1) && done_ < total_) return; // in a log, only the final line
        const double fraction = total_ > 0 ? double(done_) / double(total_) : 1.0;
        const int width = 30, filled = int(fraction * width + 0.5);
        const double seconds = std::chrono::duration<double>(clock::now() - start_).count();
        std::fprintf(stderr, "\r%-28s [%.*s%*s] %3d%% %6.1fs%s", label_.c_str(), filled,
                     "##############################", width - filled, "", int(fraction * 100.0 + 0.5), seconds, end);
        std::fflush(stderr);
    }

    std::string label_;
    long total_;
    std::atomic<long> done_{0};
    std::atomic<bool> finished_{false};
    clock::time_point start_, lastDraw_{};
    std::mutex mutex_;
};

} // namespace torvik::builder
