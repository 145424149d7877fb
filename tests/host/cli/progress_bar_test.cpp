// The progress bar: as wide as the terminal allows, on a real terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "command_runner.h"
#include "progress_bar.h"
#include "single_run.h"
#include "test_images.h"

using namespace ondule_test;
using ondule::PixelKind;

TEST(ProgressBar, EachLineFitsTheTerminal) {
    struct Case {
        const char* label;
        int columns;
        const char* expected;  // the whole line where it is known
    };
    const char* kLong = "/home/someone/Pictures/2026/holiday/DSC01234.JPG";
    const Case cases[] = {
        {"photo.jpg", 120,
         "photo.jpg [#########.....................]  30%  4.0s elapsed, 9.3s left"},
        {"photo.jpg", 70, "photo.jpg [########...................]  30%  4.0s elapsed, 9.3s left"},
        {"photo.jpg", 40, "photo.jpg [###........]  30%  9.3s left"},
        {"photo.jpg", 30, "photo.jpg [###.........]  30%"},
        {kLong, 40, "...liday/DSC01234.JPG [###.......]  30%"},
        {kLong, 200, nullptr},
        {kLong, 80, nullptr},
        {kLong, 21, nullptr},
        {kLong, 12, nullptr},
        {"photo.jpg", 4, nullptr},
        {"photo.jpg", 1, nullptr},
    };
    for (const Case& c : cases) {
        const std::string line = ondule::progress_line(c.label, 0.3, "4.0s", "9.3s", c.columns);
        EXPECT_LE(int(line.size()), std::max(c.columns - 1, 1)) << c.columns << ": " << line;
        if (c.columns >= 5) {
            EXPECT_NE(line.find("30%"), std::string::npos) << c.columns << ": " << line;
        }
        if (c.expected) {
            EXPECT_EQ(line, c.expected) << c.columns;
        }
    }
}

namespace {

// Runs the command on a terminal of the given width; what it wrote there.
std::string run_on_terminal(const std::vector<std::string>& args, int columns) {
    winsize size{};
    size.ws_col = uint16_t(columns);
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(ONDULE_COMMAND)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ONDULE_COMMAND, argv.data());
        _exit(127);
    }
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
}

}  // namespace

TEST(ProgressBar, DrawnOnATerminalWithinItsWidth) {
    TempFolder dir;
    write_image(constant_image(3000, 2000, PixelKind::RGB, 90), dir.file("in.tif"), 0);
    for (int columns : {100, 36}) {
        SCOPED_TRACE(columns);
        const std::string out = run_on_terminal(
            {"--interpolation", "bicubic", dir.file("in.tif"), dir.file("out.png")}, columns);
        EXPECT_NE(out.find("%"), std::string::npos) << "no bar was drawn";
        // Each redraw starts with a carriage return and ends by clearing the
        // rest of the line.
        std::stringstream redraws(out);
        for (std::string piece; std::getline(redraws, piece, '\r');) {
            const std::string drawn = piece.substr(0, piece.find("\033[K"));
            EXPECT_LT(int(drawn.size()), columns) << drawn;
        }
    }
}

namespace {

// The lines a terminal shows after `out`: a carriage return goes back to
// the left, ESC [ K clears the rest of the line, the rest overwrites.
std::vector<std::string> screen_lines(const std::string& out) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        std::string& line = lines.back();
        if (out[i] == '\r') {
            column = 0;
        } else if (out[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (out.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column >= line.size()) line.resize(column + 1, ' ');
            line[column++] = out[i];
        }
    }
    return lines;
}

// What `draw` writes on stderr while stderr is a terminal of the given
// width.
std::string written_on_terminal(int columns, const std::function<void()>& draw) {
    winsize size{};
    size.ws_col = uint16_t(columns);
    size.ws_row = 24;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return "openpty failed";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(slave, STDERR_FILENO);
    draw();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(slave);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(master);
    return out;
}

}  // namespace

// A notice while the bar is drawn (a decoder's or an encoder's, from its
// own thread) starts at the left of a line of its own, whole, and the bar
// is drawn again below it.
TEST(ProgressBar, ANoticeTakesALineOfItsOwnAboveTheBar) {
    const std::string notice = "ondule: in.tif: read as 8 bits";
    const std::string out = written_on_terminal(100, [] {
        ondule::ProgressBar bar(true, "ondule");
        bar.update(30, 100);
        ondule::report("in.tif: read as 8 bits");
    });
    const std::vector<std::string> lines = screen_lines(out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), notice), lines.end()) << out;
    const size_t at = out.find(notice);
    ASSERT_NE(at, std::string::npos) << out;
    const size_t redrawn = out.find("ondule [", at + notice.size());
    EXPECT_NE(redrawn, std::string::npos) << "the bar was not drawn again: " << out;
    EXPECT_NE(out.find(" 30%", redrawn), std::string::npos) << out;

    // Without a bar a notice is just its line.
    EXPECT_EQ(written_on_terminal(100, [] { ondule::report("in.tif: read as 8 bits"); }),
              notice + "\r\n");
}
