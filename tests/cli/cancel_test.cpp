// Ctrl-C, SIGTERM and SIGHUP during a run: status 128 + the signal, a
// message, and no file at all, for one image and for a batch, whose workers
// the command stops too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <csignal>
#include <thread>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

bool has_temporary_file(const std::string& folder) {
    for (const std::string& name : list_folder(folder))
        if (name.find(".ondule-") != std::string::npos) return true;
    return false;
}

// One thread and bicubic sampling: the filter runs long enough to be caught
// in the middle.
const std::vector<std::string> kSlowRun = {"--threads", "1",        "--interpolation",
                                           "bicubic",   "--amount", "50"};

struct CancelCase {
    const char* name;
    std::vector<std::string> (*args)(const TempFolder& dir);
};

const CancelCase kCases[] = {
    {"one_image",
     [](const TempFolder& d) {
         return std::vector<std::string>{d.file("big.tif"), d.file("out/big.png")};
     }},
    {"batch",
     [](const TempFolder& d) {
         return std::vector<std::string>{"--output-dir",    d.file("out"),     "--jobs", "2",
                                         d.file("big.tif"), d.file("big2.tif")};
     }},
};

struct Ending {
    const char* name;
    int signal;
};

const Ending kEndings[] = {{"sigint", SIGINT}, {"sigterm", SIGTERM}, {"sighup", SIGHUP}};

class Cancel : public ::testing::TestWithParam<std::tuple<CancelCase, Ending>> {};

TEST_P(Cancel, ASignalDuringTheFilterExits128PlusItAndLeavesNoFile) {
    const auto& [how, ending] = GetParam();
    TempFolder dir;
    const Image big = constant_image(5000, 4000, PixelKind::RGB, 128);
    write_image(big, dir.file("big.tif"), 0);
    write_image(big, dir.file("big2.tif"), 0);
    mkdir(dir.file("out").c_str(), 0755);
    std::vector<std::string> args = kSlowRun;
    for (const std::string& a : how.args(dir)) args.push_back(a);
    RunningCommand run = start_ondule(args);
    // The temporary output appears once the input is read, just before the
    // filter starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!has_temporary_file(dir.file("out")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(has_temporary_file(dir.file("out")));
    kill(run.pid, ending.signal);
    const CommandResult r = wait_for(run);
    EXPECT_EQ(r.status, 128 + ending.signal) << r.err;
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_TRUE(list_folder(dir.file("out")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cancel, Cancel, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kEndings)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace ondule_test
