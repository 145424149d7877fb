// ondule --dialog: the parts that need no window, then the whole thing in
// an SDL2 window on a private X server, driven with xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "command_runner.h"
#include "display_service.h"
#include "document_window.h"
#include "private_display.h"
#include "saved_parameters.h"
#include "test_images.h"
#include "toolbox_control/screen.h"

using namespace ondule_test;
using ondule::PixelKind;

namespace {

// Sets an environment variable for the length of a scope.
class ScopedEnv {
   public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        had_ = std::getenv(name) != nullptr;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

   private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// How long a run with a window may take before it counts as hanging; the
// xdotool scripts that drive it have as long.
constexpr auto kHangBound = std::chrono::seconds(30);

// Waits for the command, but not for ever: past `bound` it is killed, so a
// command that would wait for ever fails the test instead of blocking it.
CommandResult wait_within(RunningCommand& command, std::chrono::seconds bound) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        if (!ended.wait_for(guard, bound, [&] { return done; })) kill(command.pid, SIGKILL);
    });
    CommandResult result = wait_for(command);
    {
        std::lock_guard guard(lock);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    return result;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What the command said, without the toolbox's notes on a damaged resource.
std::string command_lines(const std::string& err) {
    std::istringstream in(err);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("toolbox: ", 0) != 0) kept += line + "\n";
    return kept;
}

// The plug-in beside a copy of its resources without the item list of
// template `id`: that dialog cannot be built, and the plug-in shows its
// "cannot run" alert instead. Returns the plug-in's path.
std::string plugin_without_items(const TempFolder& folder, int id) {
    const std::string plugin = ONDULE_PLUGIN;
    write_file(folder.file("libondule.so"), read_file(plugin));
    std::istringstream in(read_file(plugin.substr(0, plugin.find_last_of('/')) + "/ondule.rsrc"));
    const std::string start = "resource DITL " + std::to_string(id) + " ";
    std::string line, kept;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind(start, 0) == 0) inside = true;
        if (!inside) kept += line + "\n";
        if (inside && line == "end") inside = false;
    }
    write_file(folder.file("ondule.rsrc"), kept);
    return folder.file("libondule.so");
}

ParamBlock block_of(int16_t amount, int16_t ridges, int16_t style) {
    ParamBlock b{};
    b.amount = amount;
    b.ridges = ridges;
    b.style = style;
    return b;
}

}  // namespace

TEST(Dialog, WithoutADisplaySaysSoAndExits2) {
    if (!toolbox::window_backend_available()) GTEST_SKIP() << "this build has no window backend";
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    TempFolder dir;
    const CommandResult r = run_ondule({"--dialog", "plain", "testcard:", dir.file("out.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--dialog"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(list_folder(dir.path()).empty());
}

TEST(Dialog, ABuildWithoutAWindowSaysSoAndExits2) {
    if (toolbox::window_backend_available()) GTEST_SKIP() << "this build has the window backend";
    TempFolder dir;
    const CommandResult r = run_ondule({"--dialog", "preview", "testcard:", dir.file("out.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "ondule: --dialog: this build of ondule has no window (it was built with "
              "-DONDULE_WINDOW=OFF)\n");
    EXPECT_TRUE(list_folder(dir.path()).empty());
}

// A display named but not there: the window library would fall back to a
// driver that shows nothing and the dialog would wait unseen.
TEST(Dialog, ADisplayNobodyAnswersSaysSoOnceAndExits2) {
    if (!toolbox::window_backend_available()) GTEST_SKIP() << "this build has no window backend";
    int unused = 200;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(unused) + "-lock"))
        ++unused;
    const std::string display = ":" + std::to_string(unused);
    TempFolder dir, runtime;
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
    // The window library's D-Bus client keeps a block when it gives up,
    // which a sanitizer build would count against the command.
    ScopedEnv noLeakCheck("ASAN_OPTIONS", "detect_leaks=0");
    struct Case {
        const char* display;
        const char* wayland;
        std::string named;
    };
    const Case cases[] = {
        {display.c_str(), nullptr, "DISPLAY=" + display},
        {nullptr, "ondule-test-nobody", "WAYLAND_DISPLAY=ondule-test-nobody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        ScopedEnv x("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland);
        RunningCommand command =
            start_ondule({"--dialog", "plain", "testcard:", dir.file("o.png")});
        const CommandResult r = wait_within(command, kHangBound);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("ondule: cannot open a window: ", 0), 0u) << r.err;
        EXPECT_EQ(count_of(r.err, "cannot open a window"), 1u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(list_folder(dir.path()).empty());
    }
}

TEST(Dialog, UsageErrors) {
    TempFolder dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--dialog", "fancy", "testcard:", dir.file("out.png")},
        {"--dialog", "plain", "--output-dir", dir.path(), "testcard:"},
    };
    for (const auto& args : cases) {
        const CommandResult r = run_ondule(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--dialog"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(list_folder(dir.path()).empty());
}

TEST(SavedParameters, KeptUnderTheConfigurationFolder) {
    TempFolder dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    EXPECT_EQ(ondule::saved_parameters_path(), dir.path() + "/ondule/parameters");
    std::string why;
    EXPECT_FALSE(ondule::load_saved_parameters(&why));
    EXPECT_EQ(why, "") << "no file is no fault";

    ASSERT_TRUE(ondule::save_parameters(block_of(-45, 12, 1), &why)) << why;
    const std::optional<ParamBlock> back = ondule::load_saved_parameters(&why);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->amount, -45);
    EXPECT_EQ(back->ridges, 12);
    EXPECT_EQ(back->style, 1);
    EXPECT_EQ(list_folder(dir.path() + "/ondule"), std::vector<std::string>{"parameters"});
}

TEST(SavedParameters, AFileOfAnotherSizeIsNotUsed) {
    TempFolder dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    std::string why;
    ASSERT_TRUE(ondule::save_parameters(block_of(30, 4, 2), &why));
    const std::string path = ondule::saved_parameters_path();
    for (const std::string& bytes : {std::string(51, '\1'), std::string(53, '\1'), std::string()}) {
        write_file(path, bytes);
        why.clear();
        EXPECT_FALSE(ondule::load_saved_parameters(&why)) << bytes.size();
        EXPECT_NE(why.find(path), std::string::npos) << why;
        EXPECT_NE(why.find("52 bytes"), std::string::npos) << why;
    }
}

// A FIFO or a folder in the file's place holds no saved values; reading
// never waits on it, and saving replaces the FIFO or says why it cannot.
TEST(SavedParameters, WhatIsNotARegularFileIsNotWaitedOn) {
    TempFolder dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    const std::string path = ondule::saved_parameters_path();
    mkdir((dir.path() + "/ondule").c_str(), 0755);
    for (const char* kind : {"fifo", "folder"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(
            std::string(kind) == "fifo" ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0755),
            0);
        auto loading = std::async(std::launch::async, [] {
            std::string why;
            const bool loaded = ondule::load_saved_parameters(&why).has_value();
            return std::make_pair(loaded, why);
        });
        if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the load waits on the " << kind;
            close(open(path.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on
        }
        const auto [loaded, why] = loading.get();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(why, path + ": not a regular file");

        std::string saveWhy;
        const bool saved = ondule::save_parameters(block_of(25, 6, 0), &saveWhy);
        if (std::string(kind) == "fifo") {
            ASSERT_TRUE(saved) << saveWhy;
            std::string again;
            const std::optional<ParamBlock> back = ondule::load_saved_parameters(&again);
            ASSERT_TRUE(back) << again;
            EXPECT_EQ(back->amount, 25);
            unlink(path.c_str());
        } else {
            EXPECT_FALSE(saved);
            EXPECT_NE(saveWhy.find(path), std::string::npos) << saveWhy;
            rmdir(path.c_str());
        }
    }
    EXPECT_TRUE(list_folder(dir.path() + "/ondule").empty());
}

TEST(SavedParameters, AValueOutOfRangeIsNotUsed) {
    TempFolder dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    struct Case {
        ParamBlock block;
        const char* reason;
    };
    const Case cases[] = {
        {block_of(500, 5, 2), "amount 500 is out of range (-100 to 100)"},
        {block_of(10, 0, 2), "ridges 0 is out of range (1 to 20)"},
        {block_of(10, 5, 7), "style 7 is out of range (0 to 2)"},
    };
    for (const Case& c : cases) {
        std::string why;
        ASSERT_TRUE(ondule::save_parameters(c.block, &why)) << why;
        why.clear();
        EXPECT_FALSE(ondule::load_saved_parameters(&why));
        EXPECT_EQ(why, ondule::saved_parameters_path() + ": " + c.reason);
    }
}

TEST(SavedParameters, HomeWhenNoConfigurationFolderIsSet) {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr), relative("HOME", "/home/someone");
    EXPECT_EQ(ondule::saved_parameters_path(), "/home/someone/.config/ondule/parameters");
    ScopedEnv notAbsolute("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(ondule::saved_parameters_path(), "/home/someone/.config/ondule/parameters");
}

TEST(DisplayService, DrawsThePartOfTheMapAtItsPlaceAsColour) {
    std::string error;
    ASSERT_TRUE(toolbox::open_screen(toolbox::ScreenOptions{}, &error)) << error;
    struct Case {
        int16_t mode;
        int planes;
        std::vector<uint8_t> pixel;
        uint32_t shown;
    };
    const Case cases[] = {
        {kColorModeGray, 1, {0x40}, 0x404040},
        {kColorModeGrayAlpha, 2, {0x00, 0x00}, 0xFFFFFF},  // transparent: white
        {kColorModeRGB, 3, {0x10, 0x80, 0xF0}, 0x1080F0},
        {kColorModeRGBA, 4, {0x10, 0x80, 0xF0, 0xFF}, 0x1080F0},
        {kColorModeCMYK, 4, {0xFF, 0x00, 0x00, 0x00}, 0x00FFFF},  // cyan ink
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A 4 x 3 map whose pixel (1, 2) is the case's; the rest black ink / zero.
        std::vector<uint8_t> buffer(3 * 4 * c.planes, 0);
        std::memcpy(buffer.data() + (1 * 4 + 2) * c.planes, c.pixel.data(), c.planes);
        PreviewPixelMap map{0, {0, 0, 3, 4}, c.mode, 4 * c.planes, c.planes, 1, buffer.data()};
        // Rows 1..2, columns 1..3, drawn with their top-left at (100, 200);
        // the part asked for runs past the map's right edge and is cut there.
        DisplayBlock block{{1, 1, 3, 9}, 100, 200, &map};
        const uint32_t right = toolbox::screen_pixel(203, 100),
                       left = toolbox::screen_pixel(199, 100),
                       above = toolbox::screen_pixel(201, 99);
        EXPECT_EQ(ondule::display_pixel_map(block), 0);
        EXPECT_EQ(toolbox::screen_pixel(201, 100), c.shown);  // map (1, 2)
        EXPECT_EQ(toolbox::screen_pixel(203, 100), right) << "drawn past the map";
        EXPECT_EQ(toolbox::screen_pixel(199, 100), left) << "drawn left of the part";
        EXPECT_EQ(toolbox::screen_pixel(201, 99), above) << "drawn above the part";
    }
    toolbox::close_screen();
}

// The window of an image that is a sliver once it fits the screen still
// shows its whole title, as a wide image's window does, and the picture
// itself unstretched in its middle.
TEST(DocumentWindow, ATallThinImageShowsItsWholeTitle) {
    std::string error;
    ASSERT_TRUE(toolbox::open_screen(toolbox::ScreenOptions{}, &error)) << error;
    const std::string title = "a-tall-image.png";
    Str255 name;
    name[0] = uint8_t(title.size());
    std::memcpy(name + 1, title.data(), title.size());
    const int titleWidth = StringWidth(name);
    // The title bar's rows round the title, centred on the window.
    auto title_band = [&](const ondule::DocumentWindow& window) {
        const Rect content = (*reinterpret_cast<WindowPeek>(window.window())->contRgn)->rgnBBox;
        const int mid = (content.left + content.right) / 2;
        std::vector<uint32_t> band;
        for (int v = content.top - 18; v < content.top - 1; ++v)
            for (int h = mid - titleWidth / 2 - 2; h < mid + titleWidth / 2 + 2; ++h)
                band.push_back(toolbox::screen_pixel(h, v));
        return band;
    };
    std::vector<uint32_t> wide;
    {
        const ondule::DocumentWindow window(constant_image(400, 30, PixelKind::Gray, 128), title);
        wide = title_band(window);
    }
    ASSERT_NE(std::count(wide.begin(), wide.end(), 0u), 0) << "no title drawn at all";
    const ondule::DocumentWindow window(constant_image(1, 30000, PixelKind::Gray, 128), title);
    EXPECT_TRUE(title_band(window) == wide) << "the title is cut or missing";
    const Rect content = (*reinterpret_cast<WindowPeek>(window.window())->contRgn)->rgnBBox;
    int grey = 0;
    for (int h = content.left; h < content.right; ++h)
        grey += toolbox::screen_pixel(h, content.top + 100) == 0x808080;
    EXPECT_EQ(grey, 1) << "the picture is one pixel wide";
    toolbox::close_screen();
}

TEST(DisplayService, DrawsNothingWithoutAScreen) {
    uint8_t pixel = 0;
    PreviewPixelMap map{0, {0, 0, 1, 1}, kColorModeGray, 1, 1, 1, &pixel};
    DisplayBlock block{{0, 0, 1, 1}, 0, 0, &map};
    EXPECT_EQ(ondule::display_pixel_map(block), 0);
    block.pixelMap = nullptr;
    EXPECT_NE(ondule::display_pixel_map(block), 0);
}

// ---- In a real window ----

namespace {

// The plain dialog on the command's 1024 x 768 screen: its content starts
// at (337, 207); the items' centres, in window coordinates.
constexpr int kAngularH = 337 + 225, kAngularV = 207 + 89;

class DialogWindow : public ::testing::Test {
   protected:
    void SetUp() override {
        using test_support::installed;
        if (!toolbox::window_backend_available())
            GTEST_SKIP() << "this build has no window backend";
        if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        start_display();
        env_.emplace_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", nullptr));
        env_.emplace_back(std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "dummy"));
        env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config_.path().c_str()));
        // The X and D-Bus client libraries keep a few blocks until exit, which
        // a sanitizer build would count against the command; our own code is
        // leak-checked in the headless tests.
        env_.emplace_back(std::make_unique<ScopedEnv>("ASAN_OPTIONS", "detect_leaks=0"));
    }

    void start_display() {
        display_ = std::make_unique<test_support::PrivateDisplay>("1280x1024x24");
        ASSERT_TRUE(display_->ready()) << "Xvfb did not start";
        displayEnv_.reset();  // the one before puts back what was there before it
        displayEnv_ = std::make_unique<ScopedEnv>("DISPLAY", display_->name().c_str());
    }
    // Ends the X server, as its machine's session ending would.
    void end_display() { display_.reset(); }

    // Runs the command with --dialog while xdotool plays `keys` into its
    // window (a shell script of xdotool lines; $W is the window), if any.
    CommandResult run_with(const std::vector<std::string>& args, const std::string& keys) {
        RunningCommand command = start_ondule(args);
        if (keys.empty()) return wait_within(command, kHangBound);
        const std::string script =
            "W=$(xdotool search --sync --name '^ondule: ' | head -n 1) && sleep 0.5 && " + keys;
        const pid_t driver = test_support::spawn({"timeout", "30", "sh", "-c", script});
        CommandResult result = wait_within(command, kHangBound);
        int status = 0;
        waitpid(driver, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "xdotool failed";
        return result;
    }

    TempFolder dir_, config_;

   private:
    std::unique_ptr<test_support::PrivateDisplay> display_;
    std::unique_ptr<ScopedEnv> displayEnv_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

const std::string kPickAngularType35Return =
    "xdotool mousemove --window $W " + std::to_string(kAngularH) + " " + std::to_string(kAngularV) +
    " click 1 && sleep 0.3 && xdotool type --delay 60 35 && sleep 0.3 && xdotool key Return";

}  // namespace

TEST_F(DialogWindow, TheValuesTypedGiveWhatTheOptionsGive) {
    const CommandResult r = run_with({"--dialog", "plain", "testcard:", dir_.file("dialog.png")},
                                     kPickAngularType35Return);
    ASSERT_EQ(r.status, 0) << r.err;
    const CommandResult plain =
        run_ondule({"--amount", "35", "--style", "angular", "testcard:", dir_.file("options.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(read_file(dir_.file("dialog.png")) == read_file(dir_.file("options.png")));

    // The confirmed values are where the next dialog starts: Return alone
    // gives the same picture again; an option given overrides them.
    const CommandResult again =
        run_with({"--dialog", "plain", "--ridges", "9", "testcard:", dir_.file("again.png")},
                 "xdotool mousemove --window $W 10 10 click 1 && sleep 0.3 && xdotool key Return");
    ASSERT_EQ(again.status, 0) << again.err;
    const CommandResult nine = run_ondule({"--amount", "35", "--style", "angular", "--ridges", "9",
                                           "testcard:", dir_.file("nine.png")});
    EXPECT_TRUE(read_file(dir_.file("again.png")) == read_file(dir_.file("nine.png")));
}

TEST_F(DialogWindow, CancelLeavesNoFile) {
    const CommandResult r = run_with({"--dialog", "plain", "testcard:", dir_.file("out.png")},
                                     "xdotool mousemove --window $W 10 10 click 1 && sleep 0.3 && "
                                     "xdotool key Escape");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_TRUE(list_folder(dir_.path()).empty());
}

// The preview dialog on the same screen: its content starts at (283, 160);
// the amount slider's item is 290 ... 438 wide from row 178, its thumb at
// left + 74 + amount * 64 / 100.
constexpr int kPreviewLeft = 283, kPreviewTop = 160;
constexpr int kAmountSliderLeft = kPreviewLeft + 290, kAmountSliderRow = kPreviewTop + 178 + 7;

TEST_F(DialogWindow, DraggingThePreviewSliderGivesWhatTheOptionsGive) {
    // From the default amount 10 to 50: the mouse ends 32 pixels right of
    // the scale's centre.
    const int from = kAmountSliderLeft + 74 + 6, to = kAmountSliderLeft + 74 + 32;
    const std::string v = std::to_string(kAmountSliderRow);
    const std::string drag =
        "xdotool mousemove --window $W " + std::to_string(from) + " " + v +
        " && sleep 0.3 && xdotool mousedown 1 && sleep 0.2 && xdotool mousemove --window $W " +
        std::to_string(from + 10) + " " + v + " && sleep 0.2 && xdotool mousemove --window $W " +
        std::to_string(to) + " " + v + " && sleep 0.2 && xdotool mouseup 1 && sleep 0.5 && " +
        "xdotool key Return";
    const CommandResult r =
        run_with({"--dialog", "preview", "testcard:", dir_.file("dialog.png")}, drag);
    ASSERT_EQ(r.status, 0) << r.err;
    const CommandResult plain =
        run_ondule({"--amount", "50", "testcard:", dir_.file("options.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(read_file(dir_.file("dialog.png")) == read_file(dir_.file("options.png")));
    std::string why;
    const std::optional<ParamBlock> saved = ondule::load_saved_parameters(&why);
    ASSERT_TRUE(saved) << why;
    EXPECT_EQ(saved->amount, 50);
    EXPECT_EQ(saved->ridges, 5);
    EXPECT_EQ(saved->style, kStyleDiagonalShift);
}

// The preview of a 16-bit photograph is drawn from its 16-bit samples; the
// result stays 16-bit and is what the options give.
TEST_F(DialogWindow, ASixteenBitImageIsPreviewedAndKeepsItsDepth) {
    write_image(pattern_image16(400, 300, PixelKind::RGB), dir_.file("in.png"));
    const CommandResult r =
        run_with({"--dialog", "preview", dir_.file("in.png"), dir_.file("dialog.png")},
                 "xdotool mousemove --window $W 10 10 click 1 && sleep 0.5 && xdotool key Return");
    ASSERT_EQ(r.status, 0) << r.err;
    const CommandResult plain =
        run_ondule({"--amount", "10", dir_.file("in.png"), dir_.file("options.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(read_image(dir_.file("dialog.png")).depth, 16);
    EXPECT_TRUE(read_file(dir_.file("dialog.png")) == read_file(dir_.file("options.png")));
}

TEST_F(DialogWindow, CancellingThePreviewDialogLeavesNoFile) {
    const CommandResult r = run_with({"--dialog", "preview", "testcard:", dir_.file("out.png")},
                                     "xdotool mousemove --window $W 10 10 click 1 && sleep 0.3 && "
                                     "xdotool key Escape");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_TRUE(list_folder(dir_.path()).empty());
}

// Ctrl-C in the terminal while a dialog waits cancels it, as its Cancel
// button would, and the command ends as a stopped one does.
TEST_F(DialogWindow, ASignalWhileTheDialogWaitsStopsTheCommand) {
    for (const char* dialog : {"plain", "preview"}) {
        SCOPED_TRACE(dialog);
        const CommandResult r =
            run_with({"--dialog", dialog, "testcard:", dir_.file("out.png")},
                     "xdotool mousemove --window $W 10 10 && kill -INT $(xdotool getwindowpid $W)");
        EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
        EXPECT_TRUE(list_folder(dir_.path()).empty());
    }
}

// The "cannot run" alert that a damaged dialog template brings up waits as
// the dialogs do, and a signal ends it as it ends them.
TEST_F(DialogWindow, ASignalWhileTheAlertWaitsStopsTheCommand) {
    TempFolder damaged;
    struct Signal {
        const char* name;
        int status;
        const char* told;
    };
    const Signal signals[] = {{"TERM", 143, "cancelled by SIGTERM"},
                              {"INT", 130, "cancelled;"},
                              {"HUP", 129, "cancelled by SIGHUP"}};
    for (const auto& [dialog, id] : {std::pair{"plain", 16252}, std::pair{"preview", 16251}}) {
        const std::string plugin = plugin_without_items(damaged, id);
        for (const Signal& s : signals) {
            SCOPED_TRACE(std::string(dialog) + " SIG" + s.name);
            const CommandResult r = run_with(
                {"--plugin", plugin, "--dialog", dialog, "testcard:", dir_.file("out.png")},
                std::string("kill -") + s.name + " $(xdotool getwindowpid $W)");
            EXPECT_EQ(r.status, s.status) << r.err;
            EXPECT_NE(command_lines(r.err).find(s.told), std::string::npos) << r.err;
            EXPECT_TRUE(list_folder(dir_.path()).empty());
        }
    }
}

// The X server ending while a dialog or the alert waits: Xlib would end the
// process from inside the window library, which then spun for ever.
TEST_F(DialogWindow, TheDisplayEndingWhileADialogWaitsFailsTheRun) {
    TempFolder damaged;
    const std::string plugin = plugin_without_items(damaged, 16252);
    const std::vector<std::vector<std::string>> cases = {
        {"--dialog", "plain"},
        {"--dialog", "preview"},
        {"--plugin", plugin, "--dialog", "plain"},  // the alert
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) start_display();
        std::vector<std::string> args = cases[i];
        args.insert(args.end(), {"testcard:", dir_.file("out.png")});
        RunningCommand command = start_ondule(args);
        int shown = 0;
        waitpid(
            test_support::spawn(
                {"sh", "-c",
                 "timeout 30 xdotool search --sync --name '^ondule: ' >/dev/null && sleep 0.5"}),
            &shown, 0);
        EXPECT_EQ(WEXITSTATUS(shown), 0) << "the window never showed";
        end_display();
        const CommandResult r = wait_within(command, kHangBound);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(command_lines(r.err), "ondule: testcard:: the display went away; " +
                                            dir_.file("out.png") + " not written\n");
        EXPECT_TRUE(list_folder(dir_.path()).empty());
    }
}

// A beep on a machine without sound: the sound library would print a
// screenful of its failures to open a device.
TEST_F(DialogWindow, ABeepWithoutSoundPrintsNothing) {
    // No device at all: the sound library's configuration is empty.
    write_file(dir_.file("empty.conf"), "");
    ScopedEnv driver("SDL_AUDIODRIVER", "alsa"),
        config("ALSA_CONFIG_PATH", dir_.file("empty.conf").c_str());
    TempFolder out;
    // An amount of 999 is out of range: Return sets it to the limit with a
    // beep and the dialog stays; Escape then cancels.
    const CommandResult r =
        run_with({"--dialog", "plain", "testcard:", out.file("out.png")},
                 "xdotool mousemove --window $W 472 235 click 1 && sleep 0.3 && "
                 "xdotool type --delay 60 999 && sleep 0.3 && xdotool key Return && sleep 0.5 && "
                 "xdotool key Escape");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(list_folder(out.path()).empty());
}
