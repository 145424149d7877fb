// The progress bar on stderr: percent, elapsed and remaining time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "progress_sink.h"

namespace ondule {

// One line of the bar, at most columns - 1 wide: "LABEL [####......]  42%
// 1.2s elapsed, 1.7s left", with the parts shortened in turn when the
// terminal is narrow.
std::string progress_line(const std::string& label, double fraction, const std::string& elapsed,
                          const std::string& left, int columns);

// Writes one whole line on stderr, from any thread. Over a drawn bar, the
// bar's line is cleared first and the bar drawn again below the line, so
// that a notice starts at the left and the bar stays in view.
void write_line_over_progress(const std::string& line);

// Redrawn at most ten times a second, each time as wide as the terminal is
// then.
class ProgressBar : public ProgressSink {
   public:
    // Draws nothing unless enabled (stderr is a terminal and not --quiet).
    ProgressBar(bool enabled, std::string label);
    ~ProgressBar() override;
    void update(int64_t done, int64_t total) override;
    // Removes the bar, so that the next message starts on a clean line.
    void clear() override;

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
