/*
 * Counts heap allocations and lock acquisitions made on the current thread while an
 * AudioThreadProbe is alive. It does this by replacing operator new, the pthread mutex and rwlock
 * lock calls and, outside sanitizer builds, the C allocator; each replacement notes the event and
 * then forwards to the real function. A probe snapshots the thread's counters when built and
 * reports the difference. A recording probe also stores a backtrace for each event, up to
 * kMaxRecorded per thread.
 */
#include "tools/common/AudioThreadProbe.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Sanitizer builds bring their own malloc, so the C allocator is replaced only without them. The
// glibc __libc_ entry points let the replacements reach the real allocator without calling
// themselves.
#define TORVIK_PROBE_REPLACES_MALLOC 1
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}
#endif

namespace {
using Event = torvik::AudioThreadProbe::Event;

thread_local long allocationCount = 0;
thread_local long lockCount = 0;
// probing and recording are nesting depths, so probes may be stacked on one thread. Every counter
// is thread_local, so work on other threads never shows.
thread_local int probing = 0;
thread_local int recording = 0;
thread_local int eventsRecorded = 0;
thread_local bool insideNote = false; // the unwinder may call what is being counted
thread_local Event recordedEvents[torvik::AudioThreadProbe::kMaxRecorded];

void record(bool lock, const void* mutex, void* caller) {
    // Events past kMaxRecorded are still counted but not stored.
    if (!recording || eventsRecorded >= torvik::AudioThreadProbe::kMaxRecorded || insideNote) return;
    insideNote = true;
    // The eight spare frames leave room for this file's own frames, which are then dropped.
    void* frames[torvik::AudioThreadProbe::kMaxFrames + 8];
    const int n = backtrace(frames, torvik::AudioThreadProbe::kMaxFrames + 8);
    int first = 0; // the frames of this file's functions are left out
    while (first < n && frames[first] != caller) ++first;
    Event& e = recordedEvents[eventsRecorded++];
    e.lock = lock;
    e.mutex = mutex;
    e.frames = 0;
    // When the caller is not found among the frames, the stack holds the caller's address alone.
    if (first == n) e.stack[e.frames++] = caller;
    for (int i = first; i < n && e.frames < torvik::AudioThreadProbe::kMaxFrames; ++i) e.stack[e.frames++] = frames[i];
    insideNote = false;
}

void noteAllocation(void* caller) {
    // insideNote keeps allocations and locks made by backtrace itself from being counted.
    if (!probing || insideNote) return;
    ++allocationCount;
    record(false, nullptr, caller);
}

void noteLock(const void* mutex, void* caller) {
    if (!probing || insideNote) return;
    ++lockCount;
    record(true, mutex, caller);
}

void* rawMalloc(std::size_t size) {
#ifdef TORVIK_PROBE_REPLACES_MALLOC
    return __libc_malloc(size);
#else
    return std::malloc(size);
#endif
}

void* allocate(std::size_t size, void* caller) {
    noteAllocation(caller);
    // A zero-byte request asks for one byte so that new still returns a distinct pointer; if the
    // allocation fails, it throws as new must.
    if (void* p = rawMalloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment, void* caller) {
    noteAllocation(caller);
#ifdef TORVIK_PROBE_REPLACES_MALLOC
    if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), size ? size : 1)) return p;
#else
    void* p = nullptr;
    if (posix_memalign(&p, static_cast<std::size_t>(alignment), size ? size : 1) == 0) return p;
#endif
    throw std::bad_alloc();
}

template <class F>
F next(const char* name) {
    // RTLD_NEXT finds the next definition after this one, which is the library's own function.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using LockFn = int (*)(pthread_mutex_t*);
using RwLockFn = int (*)(pthread_rwlock_t*);
LockFn realLock = nullptr;
LockFn realTryLock = nullptr;
RwLockFn realReadLock = nullptr;
RwLockFn realWriteLock = nullptr;

// This runs when the program loads, before main, so the forwarding lock functions have their
// targets before the first lock.
__attribute__((constructor)) void findRealLocks() {
    realLock = next<LockFn>("pthread_mutex_lock");
    realTryLock = next<LockFn>("pthread_mutex_trylock");
    realReadLock = next<RwLockFn>("pthread_rwlock_rdlock");
    realWriteLock = next<RwLockFn>("pthread_rwlock_wrlock");
    // The first backtrace loads the unwinder (and allocates): done here, not inside a probe.
    void* frames[2];
    backtrace(frames, 2);
}
} // namespace

// Inside each replacement, the return address is the code that asked for memory or a lock.
#define CALLER __builtin_return_address(0)

void* operator new(std::size_t size) { return allocate(size, CALLER); }
void* operator new[](std::size_t size) { return allocate(size, CALLER); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a, CALLER); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a, CALLER); }
// Frees are not noted; only allocations count.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#ifdef TORVIK_PROBE_REPLACES_MALLOC
// Direct calls of the C allocator (the framework's heap blocks use them).
extern "C" {
void* malloc(std::size_t size) {
    noteAllocation(CALLER);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    noteAllocation(CALLER);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    noteAllocation(CALLER);
    // realloc counts as an allocation even when it shrinks a block.
    return __libc_realloc(p, size);
}
// The result is written to out only on success, and a failure returns ENOMEM.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    noteAllocation(CALLER);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation(CALLER);
    return __libc_memalign(alignment, size);
}
}
#endif

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    noteLock(m, CALLER);
    // The lock is noted before the real call, so a trylock that fails is still counted.
    return realLock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    noteLock(m, CALLER);
    return realTryLock(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    noteLock(l, CALLER);
    return realReadLock(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    noteLock(l, CALLER);
    return realWriteLock(l);
}
}

namespace torvik {
// The starting counts are snapshots, so the probe reports only what happens after it is built.
AudioThreadProbe::AudioThreadProbe(bool recordStacks)
    : allocationsAtStart_(allocationCount), locksAtStart_(lockCount), recording_(recordStacks) {
    if (recording_) {
        // Only the outermost recording probe clears the stored events, so nested probes share one
        // list.
        if (recording == 0) eventsRecorded = 0;
        ++recording;
    }
    ++probing;
}
AudioThreadProbe::~AudioThreadProbe() {
    // Noting stops once the last probe on the thread ends; stored events remain until the next
    // outermost recording probe starts.
    --probing;
    if (recording_) --recording;
}
// Nested probes each see their own difference: 10 counted at start and 13 now gives 3.
long AudioThreadProbe::allocations() const { return allocationCount - allocationsAtStart_; }
long AudioThreadProbe::locks() const { return lockCount - locksAtStart_; }
// This counts the events for the whole thread since the outermost recording probe began, not only
// this probe's.
int AudioThreadProbe::recordedCount() const { return eventsRecorded; }
const AudioThreadProbe::Event& AudioThreadProbe::recorded(int i) const { return recordedEvents[i]; }
} // namespace torvik
