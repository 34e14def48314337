#pragma once

// Counts, for the current thread, heap allocations (operator new, and the malloc family where no
// sanitizer owns it) and mutex acquisitions while a probe is alive. The replacement functions
// live in AudioThreadProbe.cpp; a program that links it gets them for the whole program, and so
// do the shared objects it loads (the functions are exported from the executable).
//
// A probe made with recordStacks also keeps the call stacks of the first events it sees, so that
// a host can tell which binary asked: its own hosting code or the plug-in it loaded.
namespace torvik {

class AudioThreadProbe {
public:
    static constexpr int kMaxFrames = 24;
    static constexpr int kMaxRecorded = 64;

    struct Event {
        bool lock = false;           // else an allocation
        const void* mutex = nullptr; // the lock's mutex
        int frames = 0;
        void* stack[kMaxFrames] = {}; // stack[0] is the code that called the replaced function
    };

    explicit AudioThreadProbe(bool recordStacks = false);
    ~AudioThreadProbe();
    AudioThreadProbe(const AudioThreadProbe&) = delete;
    AudioThreadProbe& operator=(const AudioThreadProbe&) = delete;

    long allocations() const;
    long locks() const;

    // The events recorded on this thread since the probe was made (at most kMaxRecorded).
    int recordedCount() const;
    const Event& recorded(int i) const;

private:
    long allocationsAtStart_;
    long locksAtStart_;
    bool recording_;
};

} // namespace torvik
