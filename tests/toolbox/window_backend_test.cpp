// One dialog in a real SDL2 window on a private X server (Xvfb), clicked and
// typed into with xdotool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <memory>
#include <vector>

#include "private_display.h"
#include "screen_fixture.h"

namespace {

using test_support::installed;
using test_support::PrivateDisplay;
using test_support::spawn;

constexpr uint32_t kGiveUpTicks = 60 * 30;
bool gGaveUp = false;

// Cancels the dialog if xdotool never gets through, so the test fails
// instead of hanging.
Boolean give_up_in_time(DialogPtr, EventRecord*, int16_t* item) {
    if (TickCount() < kGiveUpTicks) return false;
    gGaveUp = true;
    *item = 2;
    return true;
}

bool can_run_a_window() {
    return toolbox::window_backend_available() && installed("Xvfb") && installed("xdotool");
}

toolbox::ScreenOptions small_window(const char* title) {
    toolbox::ScreenOptions options;
    options.width = 480;
    options.height = 320;
    options.scale = 1;
    options.backend = toolbox::BackendKind::window;
    options.title = title;
    return options;
}

}  // namespace

TEST(WindowBackend, ADialogInARealWindowTakesClicksAndTyping) {
    if (!toolbox::window_backend_available()) GTEST_SKIP() << "this build has no window backend";
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!installed("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    PrivateDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::string error;
    ASSERT_TRUE(toolbox::open_screen(small_window("Ondule window test"), &error)) << error;
    ASSERT_TRUE(toolbox::open_resource_file(TOOLBOX_TEST_DATA "/test.rsrc", &error)) << error;
    DialogPtr dialog = GetNewDialog(128, nullptr, reinterpret_cast<WindowPtr>(-1));
    ASSERT_NE(dialog, nullptr);

    // The dialog's content starts at (100, 100): the end of item 3's text,
    // then OK. Keys go to the window under the pointer.
    const std::string script =
        "W=$(xdotool search --sync --name 'Ondule window test' | head -n 1); "
        "sleep 0.5; "
        "xdotool mousemove --window $W 310 123 click 1; sleep 0.2; "
        "xdotool type --delay 60 34; sleep 0.2; "
        "xdotool key BackSpace; sleep 0.2; "
        "xdotool mousemove --window $W 290 195; sleep 0.1; xdotool click 1";
    pid_t driver = spawn({"sh", "-c", script});

    std::vector<int16_t> items;
    int16_t item = 0;
    do {
        ModalDialog(give_up_in_time, &item);
        items.push_back(item);
    } while (item != 1 && item != 2);

    int16_t type;
    Handle h;
    Rect box;
    GetDItem(dialog, 3, &type, &h, &box);
    Str255 text;
    GetIText(h, text);
    int status = 0;
    waitpid(driver, &status, 0);
    DisposDialog(dialog);
    toolbox::close_screen();
    toolbox::close_resource_file();
    unsetenv("DISPLAY");

    EXPECT_EQ(WEXITSTATUS(status), 0) << "xdotool failed";
    EXPECT_EQ(items, (std::vector<int16_t>{3, 3, 3, 3, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "123");
}

// The X server ending under a waiting dialog: Xlib's own answer is to end
// the process. The process lives on, the host is told, and the dialog ends
// with Cancel as on a stop, long before the filter would give up.
TEST(WindowBackend, TheDisplayEndingEndsTheDialogAndTellsTheHost) {
    if (!can_run_a_window()) GTEST_SKIP() << "needs the window backend, Xvfb and xdotool";
    auto display = std::make_unique<PrivateDisplay>();
    ASSERT_TRUE(display->ready()) << "Xvfb did not start";
    setenv("DISPLAY", display->name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    ASSERT_TRUE(toolbox::open_screen(small_window("Ondule display test"), &error)) << error;
    ASSERT_TRUE(toolbox::open_resource_file(TOOLBOX_TEST_DATA "/test.rsrc", &error)) << error;
    int told = 0;
    toolbox::on_display_lost([&] { ++told; });
    DialogPtr dialog = GetNewDialog(128, nullptr, reinterpret_cast<WindowPtr>(-1));
    ASSERT_NE(dialog, nullptr);
    int status = 0;
    waitpid(spawn({"sh", "-c",
                   "timeout 30 xdotool search --sync --name 'Ondule display test' >/dev/null"}),
            &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the window never showed";

    display.reset();
    gGaveUp = false;
    int16_t item = 0;
    ModalDialog(give_up_in_time, &item);
    DisposDialog(dialog);
    toolbox::close_screen();
    toolbox::close_resource_file();

    EXPECT_FALSE(gGaveUp);
    EXPECT_EQ(item, 2);
    EXPECT_EQ(told, 1);
    // Another window cannot open on what is left of the connection.
    EXPECT_FALSE(toolbox::open_screen(small_window("Ondule display test"), &error));
    EXPECT_EQ(error, "the display went away");
    unsetenv("DISPLAY");
}
