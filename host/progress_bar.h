// The progress bar on stderr: percent, elapsed and remaining time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ondule {

class ProgressBar {
   public:
    // Draws nothing unless enabled (stderr is a terminal and not --quiet).
    ProgressBar(bool enabled, std::string label);
    ~ProgressBar();
    void update(int64_t done, int64_t total);
    // Removes the bar, so that the next message starts on a clean line.
    void clear();

    static bool stderr_is_terminal();

   private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace ondule
