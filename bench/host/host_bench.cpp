// The resampling kernel with its taps computed once for the planes of a
// tile against once per plane; and the whole filter stage (Prepare to
// Finish, the plug-in's instances mapping and resampling their tiles) on a
// photograph already in memory, on one thread and on all of them; and the
// JPEG encoder on it.
//
//   ONDULE_BENCH_IMAGE=photo.jpg host_bench     (default: a generated 6000 x 4000 RGB image)
//   ONDULE_BENCH_STYLE=angular host_bench       (the filter stage's style; default the filter's
//   own)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "image_formats.h"
#include "plugin_run.h"
#include "progress_bar.h"
#include "resample_kernels.h"

namespace {

using namespace ondule;

// Smooth colour with film grain: what a camera gives.
Image generated_photo(int width, int height) {
    Image image = Image::allocate(width, height, PixelKind::RGB);
    std::mt19937 random(1);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const float base =
                    128.0f + 90.0f * std::sin(0.002f * float(x * (c + 1)) + 0.003f * float(y));
                row[3 * x + c] = uint8_t(std::clamp(base + grain(random), 0.0f, 255.0f));
            }
    }
    return image;
}

const Image& photo() {
    static const Image image = [] {
        const char* path = std::getenv("ONDULE_BENCH_IMAGE");
        if (path && *path) return decode_image(path, [](const std::string&) {});
        return generated_photo(6000, 4000);
    }();
    return image;
}

// Positions of a tile displaced by a few pixels, as the filter's are.
std::vector<Fixed> tile_positions(const Image& image, int size) {
    std::vector<Fixed> coords(2 * size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = 6.0 * std::sin(0.05 * (x + y));
            coords[2 * (size_t(y) * size + x)] = Fixed((100 + y + d) * 65536.0);
            coords[2 * (size_t(y) * size + x) + 1] = Fixed((100 + x + d) * 65536.0);
        }
    (void)image;
    return coords;
}

PlaneSource plane_of(const Image& image, int p) {
    return PlaneSource{image.data() + p, int32_t(image.stride()),
                       image.planes(),   0,
                       image.height,     0,
                       image.width,      0};
}

void Tile(benchmark::State& state) {
    const bool shared = state.range(0) != 0;
    const auto method = ResampleMethod(state.range(1));
    const Image& image = photo();
    constexpr int kSize = 256;
    const std::vector<Fixed> coords = tile_positions(image, kSize);
    std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
    for (auto _ : state) {
        for (int y = 0; y < kSize; ++y) {
            const Fixed* row = coords.data() + 2 * size_t(y) * kSize;
            uint8_t* dst = out.data() + size_t(y) * kSize * 3;
            if (shared) {
                PlaneRowJob job{row,
                                kSize,
                                3,
                                3,
                                {plane_of(image, 0), plane_of(image, 1), plane_of(image, 2)},
                                {dst, dst + 1, dst + 2},
                                method,
                                EdgePolicy::Clamp,
                                true};
                resample_planes_row(job);
            } else {
                for (int p = 0; p < 3; ++p)
                    resample_row(RowJob{row, kSize, dst + p, 3, plane_of(image, p), method,
                                        EdgePolicy::Clamp, true});
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
    state.SetLabel(shared ? "taps shared by the planes" : "taps per plane");
}
BENCHMARK(Tile)->ArgsProduct({{0, 1}, {1, 2}})->ArgNames({"shared", "method"});

const LoadedPlugin& plugin() {
    static const LoadedPlugin loaded = load_plugin(ONDULE_PLUGIN_PATH);
    return loaded;
}

// The style ONDULE_BENCH_STYLE names, or none to leave the filter's default.
std::optional<int16_t> bench_style() {
    const char* name = std::getenv("ONDULE_BENCH_STYLE");
    if (!name || !*name) return std::nullopt;
    for (const StyleEntry& entry : kStyleEntries)
        if (std::string(name) == entry.name) return entry.value;
    std::fprintf(stderr, "host_bench: ONDULE_BENCH_STYLE=%s is no style\n", name);
    std::exit(2);
}

// What --timing calls the filter stage, with the source decoded already.
void FilterStage(benchmark::State& state) {
    const Image& source = photo();
    Image output = Image::allocate(source.width, source.height, source.kind);
    ProgressBar progress(false, "");
    FilterJob job;
    job.source = &source;
    job.output = &output;
    job.area = Rect{0, 0, int16_t(source.height), int16_t(source.width)};
    job.settings = FilterSettings{int16_t(30), std::nullopt, bench_style()};
    job.interpolation = int16_t(state.range(0));
    job.threads = state.range(1) ? unsigned(state.range(1))
                                 : std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        const FilterResult result = run_plugin(plugin(), job, progress);
        if (result.code != 0) state.SkipWithError("the filter failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.width) * source.height);
    state.SetLabel(std::to_string(job.threads) + " threads");
}
BENCHMARK(FilterStage)
    ->ArgsProduct({{kInterpBilinear, kInterpBicubic}, {1, 2, 4, 8, 12, 0}})
    ->ArgNames({"interp", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The photograph to JPEG at quality 92 and 4:4:4 (what the photographs of
// bench/compare.sh are), into /dev/null.
void JpegEncode(benchmark::State& state) {
    const Image& source = photo();
    EncodeSettings settings;
    settings.jpegQuality = 92;
    settings.jpegSampling = ChromaSampling::Full444;
    settings.threads = state.range(0) ? unsigned(state.range(0))
                                      : std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state)
        encode_image(source, FileFormat::JPEG, "/dev/null", "/dev/null", settings,
                     [](const std::string&) {});
    state.SetItemsProcessed(state.iterations() * int64_t(source.width) * source.height);
    state.SetLabel(std::to_string(settings.threads) + " threads");
}
BENCHMARK(JpegEncode)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A JPEG to decode: ONDULE_BENCH_JPEG, or the generated photograph at
// quality 92, 4:4:4, as a camera would write it.
const std::string& jpeg_file() {
    static const std::string path = [] {
        const char* given = std::getenv("ONDULE_BENCH_JPEG");
        if (given && *given) return std::string(given);
        const std::string made = "/tmp/ondule_bench_" + std::to_string(getpid()) + ".jpg";
        EncodeSettings settings;
        settings.jpegQuality = 92;
        settings.jpegSampling = ChromaSampling::Full444;
        encode_image(photo(), FileFormat::JPEG, made, made, settings, [](const std::string&) {});
        std::atexit([] { std::remove(jpeg_file().c_str()); });
        return made;
    }();
    return path;
}

// The decoder alone: on one thread, or in bands on several.
void JpegDecode(benchmark::State& state) {
    DecodeProgress progress;
    progress.threads = state.range(0) ? unsigned(state.range(0))
                                      : std::max(1u, std::thread::hardware_concurrency());
    const std::string& path = jpeg_file();
    for (auto _ : state) {
        const Image image = decode_jpeg(
            path, [](const std::string&) {}, &progress);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetLabel(std::to_string(progress.threads) + " threads");
}
BENCHMARK(JpegDecode)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
