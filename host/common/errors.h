// The ways a run ends other than success, each with its exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace ondule {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitCancelled = 130,  // Ctrl-C; other signals give 128 + their number
};

// A run that failed: the message names the file or option and the reason.
struct Failure : std::runtime_error {
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A command line that cannot be carried out as written.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The user pressed Ctrl-C, or a signal asked the run to stop.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace ondule
