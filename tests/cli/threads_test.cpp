// --threads N: the pixel work of one image runs on N threads, the calling
// one included, beside one thread that decodes and one that encodes. Seen
// from outside, in the command's own list of threads while it runs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

int thread_count(int pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir) return 0;
    int n = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

bool writing(const std::string& folder) {
    for (const std::string& name : list_folder(folder))
        if (name.find(".ondule-") != std::string::npos) return true;
    return false;
}

// The most threads the command had at once while its output was being
// made (its temporary file exists from the header read to the rename).
int most_threads(const std::vector<std::string>& args, const std::string& folder,
                 CommandResult* result) {
    RunningCommand run = start_ondule(args);
    int most = 0;
    while (true) {
        const int now = thread_count(run.pid);
        if (writing(folder)) most = std::max(most, now);
        siginfo_t info{};
        // Ended? Left as it is for wait_for to collect.
        if (waitid(P_PID, id_t(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    *result = wait_for(run);
    return most;
}

struct ThreadsCase {
    const char* threads;
    const char* output;
    int least, most;  // threads at the busiest moment
};

class Threads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(Threads, PixelWorkRunsOnAsManyThreadsAsAsked) {
    const ThreadsCase& c = GetParam();
    TempFolder dir;
    write_image(pattern_image(3000, 2000, PixelKind::RGB), dir.file("in.jpg"));
    CommandResult result;
    const int most = most_threads({"--threads", c.threads, "--interpolation", "bicubic", "--amount",
                                   "40", dir.file("in.jpg"), dir.file(c.output)},
                                  dir.path(), &result);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_GE(most, c.least);
    EXPECT_LE(most, c.most);
}

// One: the calling thread resamples and compresses; the decoder and the
// encoder have a thread each. Six: five resampling workers beside them, or
// six compressing PNG bands.
INSTANTIATE_TEST_SUITE_P(Command, Threads,
                         ::testing::Values(ThreadsCase{"1", "out.png", 2, 3},
                                           ThreadsCase{"1", "out.jpg", 2, 3},
                                           ThreadsCase{"6", "out.jpg", 8, 8},
                                           ThreadsCase{"6", "out.png", 8, 14}),
                         [](const auto& info) {
                             return std::string(info.param.threads) + "_" + (info.param.output + 4);
                         });

}  // namespace
}  // namespace ondule_test
