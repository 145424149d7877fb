// The filter's own dialog over the full GIMP, on a private X server: an
// amount typed and confirmed gives what the command gives with it, and it
// is what a run with the last values uses next; Cancel leaves the layer as
// it was.
#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "gimp_runner.h"
#include "private_display.h"
#include "test_images.h"
#include "toolbox_control/screen.h"

using namespace ondule_test;

namespace {

// A cancelled run is an error to Script-Fu; `caught` goes on to the export.
std::string load_and_filter(const std::string& input, const std::string& runMode,
                            const std::string& output, bool caught = false) {
    const std::string in = scheme_string(input), out = scheme_string(output);
    const std::string call = "(plug-in-ondule-ripple " + runMode + " image layer 10 5 2 3 0)";
    return "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE " + in + " " + in +
           "))) (layer (car (gimp-image-get-active-layer image)))) " +
           (caught ? "(catch #f " + call + ")" : call) +
           " (file-png-save2 RUN-NONINTERACTIVE image layer " + out + " " + out +
           " 0 9 0 0 0 0 0 0 1))";
}

TEST(GimpDialog, TheAmountTypedIsWhatTheCommandGivesAndCancelChangesNothing) {
    if (!gimp_installed()) GTEST_SKIP() << "gimp-console-2.10 is not installed";
    if (!toolbox::window_backend_available()) GTEST_SKIP() << "this build has no window backend";
    if (!test_support::installed("gimp-2.10")) GTEST_SKIP() << "the GIMP GUI is not installed";
    if (!test_support::installed("Xvfb") || !test_support::installed("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    test_support::PrivateDisplay display("1280x1024x24");
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";

    GimpFolder gimp;
    const std::string input = gimp.file("in.png");
    write_image(pattern_image(160, 120, PixelKind::RGB, 7), input);
    // The window is named after the layer. Without a window manager the keys
    // go to the window under the pointer; the amount's field has the focus,
    // its text selected.
    // The second dialog is another process's window: it has another id.
    const std::string driver =
        "N='^ondule: Background$'; "
        "W=$(timeout 120 xdotool search --sync --name \"$N\" | head -n 1) && "
        "sleep 0.5 && xdotool mousemove --window $W 10 10 click 1 && sleep 0.3 && "
        "xdotool type --delay 60 35 && sleep 0.3 && xdotool key Return && "
        "until V=$(xdotool search --name \"$N\" | head -n 1) && [ -n \"$V\" ] && "
        "[ \"$V\" != \"$W\" ]; do sleep 0.2; done && "
        "sleep 0.5 && xdotool mousemove --window $V 10 10 click 1 && sleep 0.3 && "
        "xdotool key Escape";
    bool driven = false;
    const GimpRun run = gimp.run_gui_and_drive(
        "(begin " + load_and_filter(input, "RUN-INTERACTIVE", gimp.file("dialog.png")) +
            load_and_filter(input, "RUN-WITH-LAST-VALS", gimp.file("last.png")) +
            load_and_filter(input, "RUN-INTERACTIVE", gimp.file("cancelled.png"), true) + ")",
        display.name(), driver, &driven);
    ASSERT_TRUE(run.finished) << run.why();
    EXPECT_TRUE(driven) << run.why();
    ASSERT_EQ(run.log.find("execution error"), std::string::npos) << run.why();
    ASSERT_TRUE(file_exists(gimp.file("dialog.png"))) << run.why();

    const CommandResult command =
        run_ondule({"--quiet", "--amount", "35", input, gimp.file("command.png")});
    ASSERT_EQ(command.status, 0) << command.err;
    const Image expected = read_image(gimp.file("command.png"));
    EXPECT_TRUE(same_pixels(read_image(gimp.file("dialog.png")), expected));
    ASSERT_TRUE(file_exists(gimp.file("last.png"))) << run.why();
    EXPECT_TRUE(same_pixels(read_image(gimp.file("last.png")), expected));
    ASSERT_TRUE(file_exists(gimp.file("cancelled.png"))) << run.why();
    EXPECT_TRUE(same_pixels(read_image(gimp.file("cancelled.png")), read_image(input)));
}

}  // namespace
