// Mapping one 256 x 256 tile (Continue with a resample service that does
// nothing) for every style, with and without a mask; and building the
// tables for a 6000 x 4000 area (Start). The plug-in is driven through the
// test host, as the tests drive it.
#include <benchmark/benchmark.h>

#include "test_host.h"
#include "toolbox_control/managers.h"

namespace {

// A host whose resample service does nothing, so that only the plug-in's
// own work is timed.
struct BenchHost {
    TestHost host;
    BenchHost(int cols, int rows, int16_t style, bool masked) {
        host.set_image(cols, rows, 3);
        host.set_params(60, 7, style);
        host.keepResamples = false;
        host.keepProgress = false;
        host.sampler = [](const ResampleBlock&) {};
        if (masked) {
            host.set_mask(0);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    host.set_mask_pixel(y, x, uint8_t((y * cols + x) * 31));
        }
    }
};

void MapTile(benchmark::State& state) {
    const int16_t style = int16_t(state.range(0));
    const bool masked = state.range(1) != 0;
    // A 1024 x 1024 area: the tile at (256, 256) crosses the ripples.
    BenchHost bench(1024, 1024, style, masked);
    TestHost& host = bench.host;
    host.call(kSelectorPrepare);
    host.call(kSelectorStart);
    const Rect tile{256, 256, 512, 512};
    for (auto _ : state) {
        host.record.dstRect = tile;
        host.record.srcRect = host.record.areaRect;
        host.deliver_buffers();
        host.call(kSelectorContinue);
    }
    host.call(kSelectorFinish);
    state.SetItemsProcessed(state.iterations() * 256 * 256);
    state.SetLabel(masked ? "mask" : "no mask");
}
BENCHMARK(MapTile)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BuildTables(benchmark::State& state) {
    BenchHost bench(6000, 4000, int16_t(state.range(0)), false);
    TestHost& host = bench.host;
    for (auto _ : state) {
        host.call(kSelectorPrepare);
        host.call(kSelectorStart);  // geometry, tables and the coordinate buffer
        host.call(kSelectorFinish);
    }
}
BENCHMARK(BuildTables)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
