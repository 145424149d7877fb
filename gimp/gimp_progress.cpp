/*
 * Passes a run's progress to GIMP's progress bar, dropping updates that come less than 50 ms after
 * the last one shown, and closes the bar once however often clear is called.
 */
#include "gimp_progress.h"

#include <libgimp/gimp.h>

namespace ondule_gimp {

namespace {
constexpr auto kUpdateInterval = std::chrono::milliseconds(50);
}

GimpProgress::GimpProgress(const char* message) { gimp_progress_init(message); }

void GimpProgress::update(int64_t done, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // The final update, with done equal to total, passes even within the interval.
    if (now - lastShown_ < kUpdateInterval && done < total) return;
    lastShown_ = now;
    gimp_progress_update(total > 0 ? double(done) / double(total) : 1.0);
}

void GimpProgress::clear() {
    if (ended_) return;
    ended_ = true;
    gimp_progress_update(1.0);
    gimp_progress_end();
}

}  // namespace ondule_gimp
