// A second host built on the host core alone: it loads the plug-in, runs it
// over images made in memory and must get, sample for sample, what the
// `ondule` command writes for the same image and parameters.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin_run.h"
#include "uncompressed_tiff.h"

extern char** environ;

namespace ondule_test {
namespace {

using namespace ondule;

const LoadedPlugin& plugin() {
    static const LoadedPlugin loaded = load_plugin(ONDULE_PLUGIN);
    return loaded;
}

class NoProgress : public ProgressSink {
    void update(int64_t, int64_t) override {}
    void clear() override {}
};

// Noise: neighbouring samples are unrelated and 16-bit samples use their
// low byte, so a pixel taken from the wrong place or rounded otherwise shows.
Image pattern(int width, int height, PixelKind kind, int depth) {
    Image image = Image::allocate(width, height, kind, depth);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int p = 0; p < image.planes(); ++p) {
                const uint32_t v = uint32_t(x * 2654435761u ^ y * 40503u ^ p * 97u) * (x + y + 1);
                const size_t i = size_t(x) * image.planes() + p;
                if (depth == 16)
                    image.row16(y)[i] = uint16_t(v >> 8);
                else
                    image.row(y)[i] = uint8_t(v >> 12);
            }
    return image;
}

struct Area {
    int x, y, width, height;  // a width of 0: the whole image
};
constexpr Area kWholeImage{0, 0, 0, 0};

// How the resampler reads the source, in the command's words and as a job.
struct Sampling {
    const char* interpolation;
    int16_t interpolationValue;
    const char* edge;
    EdgePolicy edgePolicy;
};
constexpr Sampling kBicubicClamp{"bicubic", kInterpBicubic, "clamp", EdgePolicy::Clamp};
constexpr Sampling kBilinearMirror{"bilinear", kInterpBilinear, "mirror", EdgePolicy::Mirror};
constexpr Sampling kBicubicWrap{"bicubic", kInterpBicubic, "wrap", EdgePolicy::Wrap};
constexpr Sampling kNearestClamp{"nearest", kInterpNearest, "clamp", EdgePolicy::Clamp};

struct Case {
    const char* name;
    PixelKind kind;
    int depth;
    int16_t style, amount, ridges;
    Area area;
    Sampling sampling;
};

const Case kCases[] = {
    {"Rgb8Angular", PixelKind::RGB, 8, 0, 20, 5, kWholeImage, kBicubicClamp},
    {"Rgb8RadialInAnArea", PixelKind::RGB, 8, 1, -60, 3, Area{13, 7, 50, 41}, kBilinearMirror},
    {"Rgb16Diagonal", PixelKind::RGB, 16, 2, 15, 7, kWholeImage, kBicubicWrap},
    {"Rgba8AngularInAnArea", PixelKind::RGBA, 8, 0, -40, 2, Area{0, 20, 83, 30}, kNearestClamp},
    {"Rgba16Radial", PixelKind::RGBA, 16, 1, 90, 9, kWholeImage, kBilinearMirror},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// What this host makes of the case: the output starts as the source, so
// that the pixels outside the area stay as they are.
Image filtered_here(const Image& source, const Case& c) {
    Image output = Image::allocate(source.width, source.height, source.kind, source.depth);
    std::memcpy(output.data(), source.data(), source.byte_count());
    FilterJob job;
    job.source = &source;
    job.output = &output;
    const Area a = c.area.width ? c.area : Area{0, 0, source.width, source.height};
    job.area = Rect{int16_t(a.y), int16_t(a.x), int16_t(a.y + a.height), int16_t(a.x + a.width)};
    job.settings = FilterSettings{c.amount, c.ridges, c.style};
    job.interpolation = c.sampling.interpolationValue;
    job.edge = c.sampling.edgePolicy;
    job.threads = 3;
    NoProgress progress;
    const FilterResult result = run_plugin(plugin(), job, progress);
    EXPECT_EQ(result.code, 0) << describe_result(result.code);
    EXPECT_EQ(result.hostFault, "");
    return output;
}

// Runs the command; its messages go to errors.
int run_command(const std::vector<std::string>& args, const std::string& errors) {
    std::vector<char*> argv{const_cast<char*>(ONDULE_COMMAND)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, ONDULE_COMMAND, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Image filtered_by_the_command(const Image& source, const Case& c, const std::string& folder) {
    const std::string input = folder + "/in.tif", output = folder + "/out.tif";
    write_uncompressed_tiff(source, input);
    std::vector<std::string> args = {"--quiet", "--compression", "0"};
    auto option = [&](const char* name, const std::string& value) {
        args.push_back(name);
        args.push_back(value);
    };
    option("--style", std::to_string(c.style));
    option("--amount", std::to_string(c.amount));
    option("--ridges", std::to_string(c.ridges));
    option("--interpolation", c.sampling.interpolation);
    option("--edge", c.sampling.edge);
    if (c.area.width)
        option("--area", std::to_string(c.area.x) + "," + std::to_string(c.area.y) + "," +
                             std::to_string(c.area.width) + "," + std::to_string(c.area.height));
    args.push_back(input);
    args.push_back(output);
    const std::string errors = folder + "/errors.txt";
    const int status = run_command(args, errors);
    std::ifstream said(errors);
    EXPECT_EQ(status, 0) << std::string(std::istreambuf_iterator<char>(said), {});
    return read_uncompressed_tiff(output);
}

// The first sample that differs, or "" when all agree.
std::string first_difference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.kind != b.kind || a.depth != b.depth)
        return "the images differ in size, kind or depth";
    const size_t samples = size_t(a.width) * a.planes();
    for (int y = 0; y < a.height; ++y)
        for (size_t i = 0; i < samples; ++i) {
            const int s = a.depth == 16 ? a.row16(y)[i] : a.row(y)[i];
            const int t = b.depth == 16 ? b.row16(y)[i] : b.row(y)[i];
            if (s != t) {
                std::ostringstream where;
                where << "pixel " << i / a.planes() << "," << y << " plane " << i % a.planes()
                      << ": " << s << " here, " << t << " from the command";
                return where.str();
            }
        }
    return "";
}

// A folder of its own for each test's files, gone after it.
struct ScratchFolder {
    ScratchFolder() {
        char name[] = "/tmp/core_host_test.XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("cannot make a folder in /tmp");
        path = name;
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

class CoreHost : public testing::TestWithParam<Case> {};

TEST_P(CoreHost, FiltersAsTheCommandDoes) {
    const Case& c = GetParam();
    const ScratchFolder folder;
    const Image source = pattern(83, 61, c.kind, c.depth);
    const Image here = filtered_here(source, c);
    const Image there = filtered_by_the_command(source, c, folder.path);
    EXPECT_EQ(first_difference(here, there), "");
    EXPECT_NE(first_difference(here, source), "") << "the filter moved nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, CoreHost, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The hand-made TIFF is what the command's TIFF reader sees: the command
// copies it through unchanged when the filter moves nothing. The deeper
// kinds fill more than one of the command's strips.
TEST(UncompressedTiff, TheCommandReadsWhatItWrites) {
    const ScratchFolder folder;
    const std::string input = folder.path + "/in.tif", output = folder.path + "/out.tif";
    for (const PixelKind kind :
         {PixelKind::Gray, PixelKind::GrayAlpha, PixelKind::RGB, PixelKind::RGBA})
        for (const int depth : {8, 16}) {
            const Image source = pattern(256, 300, kind, depth);
            write_uncompressed_tiff(source, input);
            EXPECT_EQ(run_command({"--quiet", "--compression", "0", "--amount", "0", input, output},
                                  folder.path + "/errors.txt"),
                      0);
            EXPECT_EQ(first_difference(read_uncompressed_tiff(output), source), "")
                << name_of(kind) << " " << depth;
        }
}

}  // namespace
}  // namespace ondule_test
