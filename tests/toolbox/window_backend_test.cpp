// One dialog in a real SDL2 window on a private X server (Xvfb), clicked and
// typed into with xdotool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <vector>

#include "private_display.h"
#include "screen_fixture.h"

namespace {

using test_support::installed;
using test_support::PrivateDisplay;
using test_support::spawn;

constexpr uint32_t kGiveUpTicks = 60 * 30;

// Cancels the dialog if xdotool never gets through, so the test fails
// instead of hanging.
Boolean give_up_in_time(DialogPtr, EventRecord*, int16_t* item) {
    if (TickCount() < kGiveUpTicks) return false;
    *item = 2;
    return true;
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

    toolbox::ScreenOptions options;
    options.width = 480;
    options.height = 320;
    options.scale = 1;
    options.backend = toolbox::BackendKind::window;
    options.title = "Ondule window test";
    std::string error;
    ASSERT_TRUE(toolbox::open_screen(options, &error)) << error;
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
