/*
 * Records a stop request in a flag that is polled through requested(), while a signal that finds
 * the flag already set removes the registered temporary file and exits from inside the handler.
 */
#include "cancellation.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "errors.h"

namespace ondule::cancellation {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
// A fixed buffer: the handler may only read what needs no allocation.
char temporaryPath[4096];
std::atomic<bool> haveTemporary{false};

void on_signal(int) {
    if (stopRequested) {
        if (haveTemporary.load()) unlink(temporaryPath);
        _exit(kExitCancelled);
    }
    stopRequested = 1;
}

}  // namespace

void install_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // The zeroed flags leave out SA_RESTART, so a blocked waitpid() returns when the signal comes.
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool requested() { return stopRequested != 0; }

void request() { stopRequested = 1; }

void set_temporary_file(const char* path) {
    // Cleared during the copy, so that a signal arriving in the middle does not unlink a
    // half-written path.
    haveTemporary = false;
    std::strncpy(temporaryPath, path, sizeof temporaryPath - 1);
    temporaryPath[sizeof temporaryPath - 1] = '\0';
    haveTemporary = true;
}

void clear_temporary_file() { haveTemporary = false; }

}  // namespace ondule::cancellation
