// The driver with the real plug-in, in this process: the parameter table
// agrees with the plug-in, and a run that runs out of memory at any
// allocation ends cleanly with its result in words.
#include <gtest/gtest.h>

#include "plugin_run.h"
#include "progress_bar.h"
#include "test_images.h"
#include "toolbox_control/managers.h"

namespace ondule_test {
namespace {

using namespace ondule;

// Loaded on the first call and kept until the process ends, so the tests here share one copy of
// the plug-in.
const LoadedPlugin& plugin() {
    static const LoadedPlugin loaded = load_plugin(ONDULE_PLUGIN);
    return loaded;
}

TEST(ParameterTable, DefaultsAreThePluginsOwn) {
    HostRecord record{};
    int16_t result = -1;
    plugin().entry(kSelectorAbout, &record, nullptr, &result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(record.paramHandle, nullptr);
    // The handle points to a pointer to the block, hence one dereference; the assertions above end
    // the test before a null handle gets here.
    const auto* block = reinterpret_cast<const ParamBlock*>(*record.paramHandle);
    EXPECT_EQ(block->amount, kAmountParameter.defaultValue);
    EXPECT_EQ(block->ridges, kRidgesParameter.defaultValue);
    EXPECT_EQ(block->style, kStyleParameter.defaultValue);
    // The checks above use EXPECT, so a wrong default still reaches this release.
    DisposHandle(record.paramHandle);
}

// The job holds plain pointers to both images, which must outlive the call. Height and width are
// narrowed to int16_t, so neither may exceed 32767.
FilterResult run_once(const Image& source, Image& output, const FilterSettings& settings) {
    ProgressBar progress(false, "");
    FilterJob job;
    job.source = &source;
    job.output = &output;
    job.area = Rect{0, 0, int16_t(source.height), int16_t(source.width)};
    job.settings = settings;
    job.threads = 2;
    return run_plugin(plugin(), job, progress);
}

TEST(FilterDriver, WritesTheChosenValuesIntoTheParameterBlock) {
    const Image source = pattern_image(70, 50, PixelKind::RGB);
    Image still = Image::allocate(70, 50, PixelKind::RGB);
    Image moved = Image::allocate(70, 50, PixelKind::RGB);
    ASSERT_EQ(run_once(source, still, FilterSettings{0, 3, 1}).code, 0);
    ASSERT_EQ(run_once(source, moved, FilterSettings{}).code, 0);
    // Were the settings ignored, both runs would give the same pixels and one of these two checks
    // would fail.
    EXPECT_TRUE(same_pixels(still, source));
    EXPECT_FALSE(same_pixels(moved, source));
}

TEST(FilterDriver, RunningOutOfMemoryAnywhereEndsCleanly) {
    const Image source = pattern_image(300, 280, PixelKind::RGBA);
    Image output = Image::allocate(300, 280, PixelKind::RGBA);
    for (const int16_t style : {0, 1, 2}) {
        // There is no upper bound: if a run makes 5 allocations, n = 1 to 5 each fail one, and n =
        // 6 completes and breaks out.
        for (int n = 1;; ++n) {
            toolbox::reset_memory_counters();
            const int64_t blocksBefore = toolbox::live_blocks();
            toolbox::fail_nth_allocation(n);
            const FilterResult result = run_once(source, output, FilterSettings{20, 5, style});
            const bool failureHit = toolbox::allocation_count() >= n;
            // On the last pass the nth allocation was never reached, so the failure would
            // otherwise stay armed for later code.
            toolbox::fail_nth_allocation(0);
            EXPECT_EQ(toolbox::live_blocks(), blocksBefore)
                << "style " << style << ", allocation " << n;
            EXPECT_EQ(toolbox::bad_releases(), 0);
            if (!failureHit) {
                EXPECT_EQ(result.code, 0);
                break;
            }
            EXPECT_EQ(describe_result(result.code), "out of memory")
                << "style " << style << ", allocation " << n;
        }
    }
}

}  // namespace
}  // namespace ondule_test
