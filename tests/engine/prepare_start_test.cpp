// Prepare and Start: the tile size, the memory estimate, the geometry and
// the first requests, and the refusal of a host without the services.
#include <gtest/gtest.h>

#include <cstring>

#include "reference.h"
#include "test_host.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace {

bool same(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string str(const Rect& r) {
    return "(" + std::to_string(r.top) + ", " + std::to_string(r.left) + ", " +
           std::to_string(r.bottom) + ", " + std::to_string(r.right) + ")";
}

// One area and what Prepare and Start should make of it. The tile is cut to 256 pixels each way,
// so firstTile is the area's top-left corner piece, or the whole area when that is smaller.
struct SizeCase {
    Rect area;
    // Follows 8 * (maxrad / 2) + 8 + 8 * tile columns * (tile rows + 2), with the halving rounded
    // down. For the 40 x 100 area that is 8 * 282 + 8 + 8 * 100 * 42 = 35864.
    int32_t scratch;
    Rect firstTile;
    int32_t tileBytes;  // the coordinate buffer
    // The whole part of sqrt(2 * side * side), where side is four times the longer edge: 100 gives
    // side 400 and radius 565.
    int32_t maxrad;
};

// The size of the style 0 index table tells gMaxrad: (gMaxrad + 2) * 2 bytes.
int32_t maxrad_from_allocations() {
    std::vector<Size> sizes = toolbox::allocation_sizes();
    // sin, cos, index, coords
    EXPECT_EQ(sizes.size(), 4u);
    // Turns the byte size back into the radius: 1134 / 2 - 2 = 565. With an unexpected number of
    // blocks it gives -1, which matches no case, instead of indexing past the list.
    return sizes.size() == 4 ? sizes[2] / 2 - 2 : -1;
}

}  // namespace

TEST(PrepareStart, SizesTilesAndGeometry) {
    const SizeCase cases[] = {
        {{0, 0, 40, 100}, 35864, {0, 0, 40, 100}, 100 * 40 * 8, 565},
        {{10, 20, 310, 1020}, 551016, {10, 20, 266, 276}, 256 * 256 * 8, 5656},
        {{0, 0, 300, 300}, 8 * 848 + 8 + 8 * 256 * 258, {0, 0, 256, 256}, 524288, 1697},
        {{0, 0, 3, 5792}, 8 * 16382 + 8 + 8 * 256 * 5, {0, 0, 3, 256}, 256 * 3 * 8, 32764},
        // Beyond the 16-bit geometry: widened, nothing wraps.
        {{0, 0, 4000, 6000}, 8 * 16970 + 8 + 8 * 256 * 258, {0, 0, 256, 256}, 524288, 33941},
        {{0, 0, 2, 32767}, 8 * 92679 + 8 + 8 * 256 * 4, {0, 0, 2, 256}, 256 * 2 * 8, 185358},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(str(c.area));
        TestHost host;
        // One pixel is enough because these cases go from Start straight to Finish and no buffer
        // is delivered. set_image has to come before set_area, since it resets the area to the
        // whole image.
        host.set_image(1, 1, 3);
        host.set_area(c.area.top, c.area.left, c.area.bottom, c.area.right);
        host.set_params(10, 5, kStyleAngular);
        ASSERT_EQ(host.call(kSelectorPrepare), 0);
        EXPECT_EQ(host.record.scratchNeeded, c.scratch);
        // Drops whatever was allocated up to here, so the list holds Start's blocks alone and the
        // index table is found at position 2.
        toolbox::reset_memory_counters();
        ASSERT_EQ(host.call(kSelectorStart), 0);
        EXPECT_TRUE(same(host.record.srcRect, c.area)) << str(host.record.srcRect);
        EXPECT_TRUE(same(host.record.dstRect, c.firstTile)) << str(host.record.dstRect);
        EXPECT_EQ(maxrad_from_allocations(), c.maxrad);
        EXPECT_EQ(toolbox::allocation_sizes().back(), c.tileBytes);
        EXPECT_EQ(host.record.srcFirstPlane, 0);
        EXPECT_EQ(host.record.dstFirstPlane, 0);
        EXPECT_EQ(host.record.srcLastPlane, 2);
        EXPECT_EQ(host.record.dstLastPlane, 2);
        EXPECT_TRUE(toolbox::watch_cursor_shown());
        // Puts the arrow back, so that the watch cursor seen in the next case must come from that
        // case's own Start.
        InitCursor();
        EXPECT_EQ(host.call(kSelectorFinish), 0);
    }
}

TEST(PrepareStart, StretchesANonSquareArea) {
    // 100 x 40: gSqueeze 2.5, gUnsqueeze 0.4 (0x6666). With no displacement
    // the top-left pixel's row goes there and back through both factors.
    TestHost host;
    host.set_image(100, 40, 1);
    // After stretching, the corner has radius index 565, past the 400 at which the reference
    // profile reaches zero, so its shift is 0 whatever the amount.
    host.set_params(10, 5, kStyleDiagonalShift);
    ASSERT_EQ(host.run(), 0);
    ASSERT_EQ(host.resamples.size(), 1u);
    // Pairs of row and column, row by row: pixel n has its row at 2n and its column at 2n + 1.
    const std::vector<Fixed>& xy = host.resamples[0].coords;
    // Row 0: dy = -20.0, stretched to -50.0, back by 0x6666 to -19.9997
    EXPECT_EQ(xy[0], FixMul(FixMul(-20 << 16, 0x28000), 0x6666) + (20 << 16));
    // 0x6666 is 26214 where 0.4 would need 26214.4. Fifty rows of that shortfall add up to 20, so
    // the result is 20 / 65536 of a row and not 0.
    EXPECT_EQ(xy[0], 20);
    // The centre (row 20, column 50) is exact.
    const size_t centre = 20 * 100 + 50;
    EXPECT_EQ(xy[2 * centre], 20 << 16);
    EXPECT_EQ(xy[2 * centre + 1], 50 << 16);
    // Progress counts the whole area.
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back().total, 4000);
}

TEST(PrepareStart, HostWithoutAServiceIsRefused) {
    // Each pass withholds exactly one of the two services, so either one missing must be enough
    // for a refusal.
    for (bool resample : {false, true}) {
        TestHost host;
        host.offersResample = resample;
        host.offersDisplay = !resample;
        host.set_image(20, 10, 3);
        host.set_params(10, 5, 2);
        ASSERT_EQ(host.call(kSelectorPrepare), 0);
        // Copied after Prepare, which writes scratchNeeded itself, so that any difference found
        // below was made by Start.
        HostRecord before = host.record;
        int alerts = toolbox::alert_count();
        toolbox::reset_memory_counters();
        EXPECT_EQ(host.call(kSelectorStart), kResultStopped);
        EXPECT_EQ(toolbox::alert_count(), alerts + 1);
        EXPECT_EQ(toolbox::last_alert(), 16008);
        // The refusal has to come before the first allocation.
        EXPECT_EQ(toolbox::allocation_count(), 0);
        EXPECT_EQ(std::memcmp(&before, &host.record, sizeof before), 0) << "the record was written";
        // Both questions are asked, display first.
        EXPECT_EQ(host.queries, (std::vector<int16_t>{kHostServiceDisplay, kHostServiceResample}));
        // Finish after the refused Start releases nothing twice.
        EXPECT_EQ(host.call(kSelectorFinish), 0);
        EXPECT_EQ(host.call(kSelectorFinish), 0);
        EXPECT_EQ(toolbox::bad_releases(), 0);
    }
}

TEST(PrepareStart, InterpolationIsTheHostsMethodLessOne) {
    for (int16_t method : {kInterpNearest, kInterpBilinear, kInterpBicubic}) {
        TestHost host;
        host.interpolation = method;
        host.set_image(8, 4, 2);
        ASSERT_EQ(host.run(), 0);
        ASSERT_EQ(host.resamples.size(), 2u);
        // The test host fills the upper half of its answer with noise, so this also fails if more
        // than the low 16 bits are used.
        for (const ResampleCall& call : host.resamples) EXPECT_EQ(call.block.method, method - 1);
    }
}

TEST(PrepareStart, MaskInUseIsRequestedAndFloatingOneIgnored) {
    // set_mask sets maskPresent in both passes; what differs is selectionFloats.
    for (bool floating : {false, true}) {
        TestHost host;
        host.set_image(30, 20, 3);
        host.set_area(2, 3, 18, 27);
        host.set_mask(255, floating);
        // Marker values: a field that still holds its marker after Start was left alone.
        host.record.hostMasks = 0x77;
        Rect untouched = {-1, -2, -3, -4};
        host.record.maskArea = untouched;
        ASSERT_EQ(host.call(kSelectorPrepare), 0);
        ASSERT_EQ(host.call(kSelectorStart), 0);
        if (floating) {
            EXPECT_EQ(host.record.hostMasks, 0x77);
            EXPECT_TRUE(same(host.record.maskArea, untouched));
        } else {
            EXPECT_EQ(host.record.hostMasks, 0);
            EXPECT_TRUE(same(host.record.maskArea, host.record.areaRect));
        }
        host.call(kSelectorFinish);
    }
}

TEST(PrepareStart, PendingPreviewReadsNoParametersAndBuildsNoTable) {
    TestHost host;
    toolbox::set_resource(FourCC("WPRF"), 16000, {1});
    host.set_image(64, 64, 3);
    ASSERT_EQ(host.call(kSelectorParameters), 0);
    // The resource holds 1 during the Parameters call and 0 from Prepare on, so the later calls
    // cannot find the 1 there.
    toolbox::set_resource(FourCC("WPRF"), 16000, {0});
    ASSERT_EQ(host.call(kSelectorPrepare), 0);
    toolbox::reset_memory_counters();
    ASSERT_EQ(host.call(kSelectorStart), 0);
    // Only the coordinate buffer.
    EXPECT_EQ(toolbox::allocation_sizes(), (std::vector<Size>{64 * 64 * 8}));
    // The dialog, cancelled, on a screen of its own.
    std::string error;
    ASSERT_TRUE(toolbox::open_screen(toolbox::ScreenOptions{}, &error)) << error;
    host.deliver_buffers();
    // Posted before Continue because that call runs the dialog to its end; the key must already be
    // waiting.
    toolbox::post_key(kEscapeChar);
    EXPECT_EQ(host.call(kSelectorContinue), kResultStopped);
    toolbox::close_screen();
    EXPECT_EQ(host.call(kSelectorFinish), 0);
}

TEST(PrepareStart, EmptyAreaDoesNotTrap) {
    // No rows and columns, no rows, then no columns. The geometry uses both cols / rows and rows /
    // cols, so every one of these puts a zero under a division.
    for (Rect area : {Rect{5, 5, 5, 5}, Rect{0, 0, 0, 10}, Rect{0, 0, 10, 0}}) {
        SCOPED_TRACE(str(area));
        TestHost host;
        host.set_image(12, 12, 1);
        host.set_area(area.top, area.left, area.bottom, area.right);
        EXPECT_EQ(host.run(), 0);
        EXPECT_EQ(toolbox::bad_releases(), 0);
    }
}
