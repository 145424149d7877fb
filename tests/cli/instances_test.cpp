// The plug-in's instances side by side, seen through a crafted plug-in
// that writes down what each of them is asked: as many as the threads and
// no more than the tiles, each with globals of its own, started and
// finished once, every tile dealt to one of them once; a tile that fails
// stops them all and leaves no file, and so does Ctrl-C.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// What the instances were asked, from the plug-in's log.
struct Calls {
    std::multiset<std::string> starts, finishes;  // instance IDs
    std::map<std::string, int> tiles;             // "TOP LEFT": how many times
    int tileCalls = 0;
};

Calls read_calls(const std::string& path) {
    Calls calls;
    std::ifstream in(path);
    std::string kind, id;
    while (in >> kind >> id) {
        if (kind == "start") calls.starts.insert(id);
        if (kind == "finish") calls.finishes.insert(id);
        if (kind == "tile") {
            std::string top, left;
            in >> top >> left;
            ++calls.tiles[top + " " + left];
            ++calls.tileCalls;
        }
    }
    return calls;
}

size_t distinct(const std::multiset<std::string>& ids) {
    return std::set<std::string>(ids.begin(), ids.end()).size();
}

// The crafted plug-in in the folder, with the installed resources beside it.
std::string install_plugin(const TempFolder& d) {
    const std::string installed = ONDULE_PLUGIN;
    write_file(d.file("crafted.so"), read_file(CRAFTED_INSTANCE_PLUGIN));
    write_file(d.file("crafted.rsrc"),
               read_file(installed.substr(0, installed.find_last_of('/')) + "/ondule.rsrc"));
    return d.file("crafted.so");
}

// The plug-in's log and mode for the commands run while it lives.
struct PluginSettings {
    PluginSettings(const std::string& log, const char* mode) {
        setenv("ONDULE_TEST_LOG", log.c_str(), 1);
        setenv("ONDULE_TEST_INSTANCE", mode, 1);
    }
    ~PluginSettings() {
        unsetenv("ONDULE_TEST_LOG");
        unsetenv("ONDULE_TEST_INSTANCE");
    }
};

struct Folders {
    TempFolder in, out;
    std::string input = in.file("in.png"), output = out.file("out.png"), log = in.file("log");
    Folders(int width, int height) {
        write_image(pattern_image(width, height, PixelKind::RGB), input);
    }
};

struct InstancesCase {
    const char* threads;
    int width, height;
    size_t instances;  // as many as the threads, no more than the 256 x 256 tiles
};

void PrintTo(const InstancesCase& c, std::ostream* os) {
    *os << c.threads << " threads, " << c.width << "x" << c.height;
}

class Instances : public ::testing::TestWithParam<InstancesCase> {};

TEST_P(Instances, EachHasItsOwnGlobalsAndEveryTileIsDealtOnce) {
    const InstancesCase& c = GetParam();
    Folders f(c.width, c.height);
    CommandResult r;
    {
        // Tiles that take a while: every instance starts before they run out.
        const PluginSettings settings(f.log, "slow");
        r = run_ondule(
            {"--plugin", install_plugin(f.in), "--threads", c.threads, f.input, f.output});
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_pixels(read_image(f.output), read_image(f.input)));
    const Calls calls = read_calls(f.log);
    EXPECT_EQ(calls.starts.size(), c.instances);
    EXPECT_EQ(distinct(calls.starts), c.instances);  // separate globals, separate IDs
    EXPECT_EQ(calls.finishes, calls.starts);
    const size_t tiles = size_t((c.width + 255) / 256) * size_t((c.height + 255) / 256);
    EXPECT_EQ(calls.tiles.size(), tiles);
    EXPECT_EQ(size_t(calls.tileCalls), tiles);
}

INSTANTIATE_TEST_SUITE_P(Command, Instances,
                         ::testing::Values(InstancesCase{"1", 1024, 700, 1},
                                           InstancesCase{"4", 1024, 700, 4},
                                           InstancesCase{"15", 1000, 300, 8},
                                           InstancesCase{"15", 64, 64, 1}),
                         [](const auto& info) {
                             return std::string(info.param.threads) + "_threads_" +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// Tiles take a while, so the others are in the middle of theirs when one
// fails: they stop there, every instance is finished, nothing is written.
TEST(Instances, OneFailingTileStopsThemAllAndWritesNothing) {
    Folders f(1024, 1024);
    CommandResult r;
    {
        const PluginSettings settings(f.log, "slow fail:512,0");
        r = run_ondule({"--plugin", install_plugin(f.in), "--threads", "4", f.input, f.output});
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "ondule: " + f.input + ": the filter failed: error 42\n");
    EXPECT_TRUE(list_folder(f.out.path()).empty());
    const Calls calls = read_calls(f.log);
    EXPECT_EQ(distinct(calls.starts), 4u);
    EXPECT_EQ(calls.finishes, calls.starts);
    EXPECT_LT(calls.tileCalls, 16);
}

// On an area with a tile for every thread by the usual tile size, the
// helpers start beside the first instance, before it has chosen its tiles:
// when its Start fails, or its tiles are fewer than they, every one started
// is finished.
TEST(Instances, ThoseStartedBesideTheFirstAreFinishedWhateverItsStartGives) {
    struct Case {
        const char* mode;
        int status;
        size_t tiles;
    };
    for (const Case& c : {Case{"starts:4 fail-start", 1, 0}, Case{"starts:4 whole", 0, 1}}) {
        Folders f(1024, 1024);
        CommandResult r;
        {
            const PluginSettings settings(f.log, c.mode);
            r = run_ondule({"--plugin", install_plugin(f.in), "--threads", "4", f.input, f.output});
        }
        EXPECT_EQ(r.status, c.status) << c.mode << ": " << r.err;
        const Calls calls = read_calls(f.log);
        EXPECT_EQ(distinct(calls.starts), 4u) << c.mode;
        EXPECT_EQ(calls.finishes, calls.starts) << c.mode;
        EXPECT_EQ(size_t(calls.tileCalls), c.tiles) << c.mode;
        if (c.status == 0) {
            EXPECT_TRUE(same_pixels(read_image(f.output), read_image(f.input))) << c.mode;
        } else {
            EXPECT_EQ(r.err, "ondule: " + f.input + ": the filter failed: error 42\n");
            EXPECT_TRUE(list_folder(f.out.path()).empty());
        }
    }
}

TEST(Instances, CtrlCStopsThemAllAndLeavesNoFile) {
    Folders f(2048, 1024);
    CommandResult r;
    {
        const PluginSettings settings(f.log, "slow");
        RunningCommand run =
            start_ondule({"--plugin", install_plugin(f.in), "--threads", "4", f.input, f.output});
        // Every instance started and rendering.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const Calls calls = read_calls(f.log);
            if (calls.starts.size() == 4 && calls.tileCalls >= 4) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(run.pid, SIGINT);
        r = wait_for(run);
    }
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_TRUE(list_folder(f.out.path()).empty());
    const Calls calls = read_calls(f.log);
    EXPECT_EQ(distinct(calls.starts), 4u);
    EXPECT_EQ(calls.finishes, calls.starts);
    EXPECT_LT(calls.tileCalls, 32);
}

}  // namespace
}  // namespace ondule_test
