#include "cancellation.h"

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstring>

namespace ondule::cancellation {

namespace {

// Read by every thread, written by the handler: a lock-free atomic is both
// safe in a handler and free of data races.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> displayLost{false};
// A fixed buffer: the handler may only read what needs no allocation.
char temporaryPath[4096];
std::atomic<bool> haveTemporary{false};

void on_signal(int signal) {
    if (const int first = stopSignal.load()) {
        if (haveTemporary.load()) unlink(temporaryPath);
        _exit(128 + first);
    }
    stopSignal.store(signal);
}

}  // namespace

void install_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool requested() { return stopSignal.load() != 0 || displayLost.load(); }

void request() {
    // The Command-period that a lost display sends is no cancel of the user's.
    if (displayLost.load()) return;
    int none = 0;
    stopSignal.compare_exchange_strong(none, SIGINT);
}

int stop_signal() {
    const int signal = stopSignal.load();
    return signal ? signal : SIGINT;
}

void request_for_lost_display() { displayLost.store(true); }

bool failed() { return displayLost.load() && stopSignal.load() == 0; }

int exit_status() { return failed() ? 1 : 128 + stop_signal(); }

const char* describe() {
    if (failed()) return "the display went away";
    switch (stop_signal()) {
        case SIGTERM: return "cancelled by SIGTERM";
        case SIGHUP: return "cancelled by SIGHUP";
        default: return "cancelled";
    }
}

void set_temporary_file(const char* path) {
    haveTemporary = false;
    std::strncpy(temporaryPath, path, sizeof temporaryPath - 1);
    temporaryPath[sizeof temporaryPath - 1] = '\0';
    haveTemporary = true;
}

void clear_temporary_file() { haveTemporary = false; }

}  // namespace ondule::cancellation
