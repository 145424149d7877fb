// --threads N: the pixel work of one image runs on N threads, the calling
// one included, beside one thread that decodes and one that encodes. Seen
// from outside, in the command's own list of threads while it runs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// six compressing PNG or JPEG bands; and while the filter waits for its
// first rows, five beside the decoder's own that decode the JPEG's bands.
INSTANTIATE_TEST_SUITE_P(Command, Threads,
                         ::testing::Values(ThreadsCase{"1", "out.png", 2, 3},
                                           ThreadsCase{"1", "out.jpg", 2, 3},
                                           ThreadsCase{"6", "out.jpg", 8, 19},
                                           ThreadsCase{"6", "out.png", 8, 19}),
                         [](const auto& info) {
                             return std::string(info.param.threads) + "_" + (info.param.output + 4);
                         });

// Under a tight address space a thread may not start: the command does
// with fewer, or none, and either succeeds or fails with one line, never
// aborting, and leaves no temporary file. Limits from where nothing fits
// to where every thread does, for the band compressors of PNG, TIFF and JPEG.
// AddressSanitizer reserves more address space than any of these allows.
class AddressSpaceLimit : public ::testing::TestWithParam<const char*> {};

TEST_P(AddressSpaceLimit, ThreadsThatCannotStartEndNothing) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room";
#endif
    TempFolder in, out;
    write_image(pattern_image(1024, 768, PixelKind::RGB), in.file("in.png"));
    const std::string output = out.file(std::string("out.") + GetParam());
    int succeeded = 0;
    for (long megabytes = 64; megabytes <= 448; megabytes += 16) {
        const CommandResult r = run_ondule_with_address_space_limit(
            {"--threads", "15", in.file("in.png"), output}, megabytes << 20);
        SCOPED_TRACE(std::to_string(megabytes) + " MB: " + r.err);
        ASSERT_TRUE(r.status == 0 || r.status == 1);
        if (r.status == 0) {
            ++succeeded;
            EXPECT_EQ(read_image(output).width, 1024);
            std::remove(output.c_str());
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        }
        EXPECT_TRUE(list_folder(out.path()).empty());
    }
    EXPECT_GT(succeeded, 0);
}

INSTANTIATE_TEST_SUITE_P(Command, AddressSpaceLimit, ::testing::Values("png", "tif", "jpg"));

// The same, exactly: thread creation fails after the first n, for every n
// from none to more than a run starts (the decoder, the encoder, the
// resampling workers, the band compressors). Each run still writes the
// picture that a run with all its threads writes.
class ThreadStartLimit : public ::testing::TestWithParam<std::string> {};

// The limit, for the commands run while it lives.
struct ThreadStartsAllowed {
    explicit ThreadStartsAllowed(int n) {
        setenv("LD_PRELOAD", THREAD_START_LIMIT, 1);
        setenv("ONDULE_TEST_THREADS_ALLOWED", std::to_string(n).c_str(), 1);
    }
    ~ThreadStartsAllowed() {
        unsetenv("LD_PRELOAD");
        unsetenv("ONDULE_TEST_THREADS_ALLOWED");
    }
};

TEST_P(ThreadStartLimit, FewerThreadsGiveTheSamePicture) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer must come first among the preloaded libraries";
#endif
    TempFolder in, out;
    write_image(pattern_image(1024, 768, PixelKind::RGB), in.file("in.png"));
    const std::string output = out.file("out." + GetParam());
    const std::vector<std::string> args = {"--threads", "15", in.file("in.png"), output};
    ASSERT_EQ(run_ondule(args).status, 0);
    const Image expected = read_image(output);
    std::remove(output.c_str());
    for (int allowed = 0; allowed <= 40; ++allowed) {
        CommandResult r;
        {
            const ThreadStartsAllowed limit(allowed);
            r = run_ondule(args);
        }
        SCOPED_TRACE(std::to_string(allowed) + " threads: " + r.err);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(same_pixels(read_image(output), expected));
        std::remove(output.c_str());
        EXPECT_TRUE(list_folder(out.path()).empty());
    }
}

// Not AVIF and HEIF: aom codes another picture on one thread than on
// several, and x265 waits for ever on a thread the system did not start.
std::vector<std::string> formats_coded_the_same_on_fewer_threads() {
    std::vector<std::string> formats = every_format_extension();
    std::erase_if(formats, [](const std::string& e) { return e == "avif" || e == "heic"; });
    return formats;
}

INSTANTIATE_TEST_SUITE_P(Command, ThreadStartLimit,
                         ::testing::ValuesIn(formats_coded_the_same_on_fewer_threads()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace ondule_test
