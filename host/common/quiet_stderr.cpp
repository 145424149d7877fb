/*
 * Swaps the descriptor itself for /dev/null and back under one process-wide lock, which also
 * silences libraries that write past stdio.
 */
#include "quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

namespace ondule {

std::mutex& stderr_lock() {
    static std::mutex lock;
    return lock;
}

QuietStderr::QuietStderr() : hold_(stderr_lock()) {
    std::fflush(stderr);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) dup2(nowhere, STDERR_FILENO);
    close(nowhere);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    // Runs before the member hold_ releases the lock, so waiting writers find the real stream
    // again.
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

}  // namespace ondule
