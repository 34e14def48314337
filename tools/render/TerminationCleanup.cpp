/*
 * Removes one pending output file when SIGINT or SIGTERM arrives. The handler then re-raises the
 * signal with its default action, so the process still dies by that signal. The path lives in a
 * fixed buffer guarded by a sig_atomic_t flag, so the handler needs no allocation.
 */
#include "tools/render/TerminationCleanup.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace torvik {

namespace {

char pendingPath[PATH_MAX];
volatile std::sig_atomic_t armed = 0;

extern "C" void removePendingAndDie(int signal) {
    // Only unlink is called here, and it can be used inside a signal handler.
    if (armed) unlink(pendingPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void installTerminationCleanup() {
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void removeOnTermination(const std::string& path) {
    // Disarming before the copy keeps the handler from unlinking a half-written path. A path that
    // does not fit leaves the cleanup disarmed.
    armed = 0;
    if (path.size() >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    armed = 1;
}

void keepOnTermination() { armed = 0; }

} // namespace torvik
