/*
 * Keeps one status line on stderr and redraws it in place, with the remaining time extrapolated
 * from the time since construction. The drawn_ flag ties update to clear, which the destructor
 * also calls: a bar that was not drawn leaves stderr untouched.
 */
#include "progress_bar.h"

#include <cstdio>
#include <unistd.h>

namespace ondule {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string format_seconds(double s) {
    char text[32];
    if (s < 60) std::snprintf(text, sizeof text, "%.1fs", s);
    else std::snprintf(text, sizeof text, "%dm%02ds", int(s) / 60, int(s) % 60);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), start_(Clock::now()), lastDraw_(start_) {}

ProgressBar::~ProgressBar() { clear(); }

bool ProgressBar::stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressBar::update(int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    const Clock::time_point now = Clock::now();
    // The first draw and the final one skip the interval, so the bar appears at once and can reach
    // 100%.
    if (drawn_ && now - lastDraw_ < kRedrawInterval && done < total) return;
    lastDraw_ = now;
    const double fraction = done >= total ? 1.0 : double(done) / double(total);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // At 25% after 10 s, 10 / 0.25 - 10 gives 30 s left; up to 1% the quotient is too unsteady to
    // show.
    const std::string remaining = fraction > 0.01 ? format_seconds(elapsed / fraction - elapsed) : "?";
    char bar[kBarWidth + 1];
    const int filled = int(fraction * kBarWidth);
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    // The erase code removes the tail of a longer earlier line.
    std::fprintf(stderr, "\r%s [%s] %3d%%  %s elapsed, %s left\033[K", label_.c_str(), bar,
                 int(fraction * 100), format_seconds(elapsed).c_str(), remaining.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    // Lets the next update draw without waiting for the interval.
    drawn_ = false;
}

}  // namespace ondule
