// Mapping one 256 x 256 tile (Continue with a resample service that does
// nothing) for every style, with and without a mask; and building the
// tables for a 6000 x 4000 area (Start).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control.h"
#include "host_record.h"

namespace {

MainEntryProc entry() {
    static MainEntryProc proc = [] {
        void* lib = dlopen(ONDULE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            std::exit(1);
        }
        return reinterpret_cast<MainEntryProc>(dlsym(lib, "main_entry"));
    }();
    return proc;
}

int32_t never_stop() { return 0; }
void ignore_progress(int32_t, int32_t) {}
void services(int16_t selector, HostWord* word) {
    if (selector == kHostServiceQuery) *word = 1;
    if (selector == kHostServiceInterpMethod) *word = kInterpBilinear;
}

struct BenchHost {
    HostRecord record{};
    std::vector<uint8_t> pixels, mask;

    BenchHost(int cols, int rows, int16_t style, bool masked) {
        record.abortCallback = never_stop;
        record.progressCallback = ignore_progress;
        record.hostService = services;
        record.planeCount = 3;
        record.areaRect = Rect{0, 0, int16_t(rows), int16_t(cols)};
        call(kSelectorAbout);
        auto* p = reinterpret_cast<ParamBlock*>(*record.paramHandle);
        p->amount = 60;
        p->ridges = 7;
        p->style = style;
        if (masked) {
            mask.assign(size_t(cols) * rows, 0);
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i * 31);
            record.maskPresent = 1;
            record.maskPixels = mask.data();
            record.maskRowStride = cols;
        }
        pixels.assign(size_t(256) * 256 * 3, 0);
        record.srcPixels = record.dstPixels = pixels.data();
        record.srcRowStride = record.dstRowStride = 256 * 3;
    }
    ~BenchHost() {
        call(kSelectorFinish);
        DisposHandle(record.paramHandle);
    }
    int16_t call(int16_t selector) {
        int16_t result = 0;
        entry()(selector, &record, nullptr, &result);
        return result;
    }
};

void MapTile(benchmark::State& state) {
    const int16_t style = int16_t(state.range(0));
    const bool masked = state.range(1) != 0;
    // A 1024 x 1024 area: the tile at (256, 256) crosses the ripples.
    BenchHost host(1024, 1024, style, masked);
    host.call(kSelectorPrepare);
    host.call(kSelectorStart);
    const Rect tile{256, 256, 512, 512};
    for (auto _ : state) {
        host.record.dstRect = tile;
        host.record.srcRect = host.record.areaRect;
        host.call(kSelectorContinue);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
    state.SetLabel(masked ? "mask" : "no mask");
}
BENCHMARK(MapTile)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BuildTables(benchmark::State& state) {
    const int16_t style = int16_t(state.range(0));
    BenchHost host(6000, 4000, style, false);
    for (auto _ : state) {
        host.call(kSelectorPrepare);
        host.call(kSelectorStart);  // geometry, tables and the coordinate buffer
        host.call(kSelectorFinish);
    }
}
BENCHMARK(BuildTables)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
