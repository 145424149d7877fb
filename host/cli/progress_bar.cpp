#include "progress_bar.h"

#include "quiet_stderr.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace ondule {

namespace {

constexpr int kBarWidth = 30, kShortestBar = 10;
constexpr int kColumnsWhenUnknown = 80;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string format_seconds(double s) {
    char text[32];
    if (s < 60)
        std::snprintf(text, sizeof text, "%.1fs", s);
    else
        std::snprintf(text, sizeof text, "%dm%02ds", int(s) / 60, int(s) % 60);
    return text;
}

int length(const std::string& s) { return int(s.size()); }

std::string bar_of(double fraction, int width) {
    const int filled = std::clamp(int(fraction * width), 0, width);
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') + "]";
}

// The bar's line is shared by the bar and the lines written over it, which
// may come from the decoder's or the encoder's thread, under stderr_lock().
std::string gBarShown;  // the bar as last drawn; empty when none is

// The terminal's width now, so that the bar follows a resized window.
int terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kColumnsWhenUnknown;
}

}  // namespace

// Shortens the parts in turn until the line fits: the bar down to 10
// columns, then the times, then the label from its start; last, the bare
// percentage.
std::string progress_line(const std::string& label, double fraction, const std::string& elapsed,
                          const std::string& left, int columns) {
    const int room = std::max(columns - 1, 1);  // the last column would wrap the line
    char percentText[8];
    std::snprintf(percentText, sizeof percentText, "%3d%%",
                  std::clamp(int(fraction * 100), 0, 100));
    const std::string percent = percentText;
    const std::string times[] = {"  " + elapsed + " elapsed, " + left + " left",
                                 "  " + left + " left", ""};
    for (const std::string& t : times) {
        const int bar = std::min(kBarWidth, room - length(label) - 4 - length(percent) - length(t));
        if (bar >= kShortestBar) return label + " " + bar_of(fraction, bar) + " " + percent + t;
    }
    const int labelRoom = room - kShortestBar - 4 - length(percent);
    if (labelRoom >= 4)
        return "..." + label.substr(label.size() - size_t(labelRoom - 3)) + " " +
               bar_of(fraction, kShortestBar) + " " + percent;
    return percent.substr(0, size_t(std::min(room, length(percent))));
}

ProgressBar::ProgressBar(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), start_(Clock::now()), lastDraw_(start_) {}

ProgressBar::~ProgressBar() { clear(); }

bool ProgressBar::stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressBar::update(int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - lastDraw_ < kRedrawInterval && done < total) return;
    lastDraw_ = now;
    const double fraction = done >= total ? 1.0 : double(done) / double(total);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string remaining =
        fraction > 0.01 ? format_seconds(elapsed / fraction - elapsed) : "?";
    const std::string line =
        progress_line(label_, fraction, format_seconds(elapsed), remaining, terminal_columns());
    const std::lock_guard<std::mutex> hold(stderr_lock());
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    gBarShown = line;
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    const std::lock_guard<std::mutex> hold(stderr_lock());
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    gBarShown.clear();
    drawn_ = false;
}

void write_line_over_progress(const std::string& line) {
    const std::lock_guard<std::mutex> hold(stderr_lock());
    if (gBarShown.empty()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    std::fprintf(stderr, "\r\033[K%s\n%s\033[K", line.c_str(), gBarShown.c_str());
    std::fflush(stderr);
}

}  // namespace ondule
