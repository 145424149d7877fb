// The tile loop: the order of the tiles, the requests after every call,
// progress and stop, and the blocks handed to the resample service.
#include <gtest/gtest.h>

#include <cstring>

#include "test_host.h"
#include "toolbox_control/managers.h"

namespace {

bool same(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string str(const Rect& r) {
    return "(" + std::to_string(r.top) + ", " + std::to_string(r.left) + ", " +
           std::to_string(r.bottom) + ", " + std::to_string(r.right) + ")";
}

}  // namespace

TEST(Tiles, VisitedInBandsLeftToRight) {
    struct Case {
        Rect area;
        // The first tile is not listed, as Start requests it. The last entry is the empty
        // rectangle that ends the run, so there are as many entries as tiles.
        std::vector<Rect> after;  // dstRect after each Continue
    };
    // The third area is 550 columns by 513 rows: columns split into 256 + 256 + 38 and rows into
    // 256 + 256 + 1, which makes nine tiles, the last band a single row high.
    const Case cases[] = {
        {{0, 0, 300, 300},
         {{0, 256, 256, 300}, {256, 0, 300, 256}, {256, 256, 300, 300}, {0, 0, 0, 0}}},
        {{0, 0, 40, 100}, {{0, 0, 0, 0}}},
        // The band's first tile starts at the area's left edge again.
        {{7, 50, 520, 600},
         {{7, 306, 263, 562},
          {7, 562, 263, 600},
          {263, 50, 519, 306},
          {263, 306, 519, 562},
          {263, 562, 519, 600},
          {519, 50, 520, 306},
          {519, 306, 520, 562},
          {519, 562, 520, 600},
          {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.area));
        TestHost host;
        // Width and height are the area's right and bottom, the smallest image that contains it.
        host.set_image(c.area.right, c.area.bottom, 1);
        host.set_area(c.area.top, c.area.left, c.area.bottom, c.area.right);
        host.set_params(10, 5, kStyleDiagonalShift);
        ASSERT_EQ(host.run(), 0);
        ASSERT_EQ(host.dstAfterCall.size(), c.after.size());
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_TRUE(same(host.dstAfterCall[i], c.after[i]))
                << "call " << i << ": " << str(host.dstAfterCall[i]);
        // The source request must be emptied as well as the destination.
        EXPECT_TRUE(same(host.record.srcRect, Rect{0, 0, 0, 0}));
    }
}

TEST(Tiles, FarEdgeNearTheCoordinateLimitDoesNotWrap) {
    // An area ending within a tile of 32767: right + tilewidth would wrap in
    // 16 bits and the run would never end.
    TestHost host;
    host.set_image(1, 1, 1);
    host.set_area(32700, 32400, 32767, 32767);
    host.set_params(10, 5, kStyleDiagonalShift);
    // Set after set_image, which would overwrite both counts. With zero planes the column offset
    // in deliver_buffers is zero too, and no resample block is made for the one-pixel image.
    host.planes = 0;
    host.record.planeCount = 0;  // no pixels, only the walk over the tiles
    ASSERT_EQ(host.run(), 0);
    // 367 columns make tiles of 256 and 111, and 67 rows make one band, so there are two Continue
    // calls.
    ASSERT_EQ(host.dstAfterCall.size(), 2u);
    EXPECT_TRUE(same(host.dstAfterCall[0], Rect{32700, 32656, 32767, 32767}))
        << str(host.dstAfterCall[0]);
    EXPECT_TRUE(same(host.dstAfterCall[1], Rect{0, 0, 0, 0}));
}

TEST(Tiles, ProgressOncePerRowReachingTheTotal) {
    TestHost host;
    host.set_image(300, 270, 1);
    ASSERT_EQ(host.run(), 0);
    // Every band has two tiles, so each of the 270 rows is reported twice, once per tile.
    ASSERT_EQ(host.progress.size(), 2u * 270);
    int32_t done = 0;
    const int32_t widths[] = {256, 44};
    size_t i = 0;
    // Same order as the tiles: the first ends at 256 * 256 = 65536, the second at 76800, the third
    // at 80384 and the last at 81000.
    for (int band : {256, 14})
        for (int32_t w : widths)
            for (int row = 0; row < band; ++row, ++i) {
                done += w;
                EXPECT_EQ(host.progress[i].done, done) << i;
                EXPECT_EQ(host.progress[i].total, 300 * 270);
            }
    EXPECT_EQ(done, 300 * 270);
    // The stop question is asked as often as progress is reported, once per tile row.
    EXPECT_EQ(host.abortPolls, 2 * 270);
}

// All three answers have a non-zero low byte: 0x01, 0x01 and 0xFF.
TEST(Tiles, StopAtARowReturnsAtOnce) {
    // Stop at the first row of the second tile; only the low byte counts.
    for (int32_t answer : {1, 0x101, -1}) {
        TestHost host;
        host.set_image(300, 20, 2);
        // The first tile has 20 rows and uses up polls 1 to 20.
        host.stopAtAbortPoll = 21;
        host.abortAnswer = answer;
        std::vector<uint8_t> before;
        ASSERT_EQ(host.call(kSelectorPrepare), 0);
        ASSERT_EQ(host.call(kSelectorStart), 0);
        int16_t result = 0;
        // Written out instead of calling render(), because the tile and the destination pixels
        // must be saved before every Continue.
        while (result == 0 && host.record.srcRect.bottom != host.record.srcRect.top) {
            Rect tile = host.record.dstRect;
            before = host.dst;
            host.deliver_buffers();
            result = host.call(kSelectorContinue);
            if (result) {
                EXPECT_TRUE(same(host.record.dstRect, tile)) << "the tile moved";
            }
        }
        EXPECT_EQ(result, kResultStopped);
        // Two planes of the first tile and nothing more; a tile is resampled after its coordinate
        // rows are complete.
        EXPECT_EQ(host.resamples.size(), 2u) << "the stopped tile was resampled";
        EXPECT_EQ(host.dst, before);
        // The row on which the stop arrived is still counted: 5120 for the first tile plus one row
        // of 44.
        EXPECT_EQ(host.progress.back().done, 256 * 20 + 44);
        EXPECT_EQ(host.call(kSelectorFinish), 0);
    }
    // A poll answering only in the high bits is no stop.
    TestHost host;
    host.set_image(30, 20, 1);
    host.stopAtAbortPoll = 3;
    // Non-zero as a whole, but its low byte is 0, so the run must go on to the end.
    host.abortAnswer = 0x7F00;
    EXPECT_EQ(host.run(), 0);
}

TEST(Tiles, OneResampleBlockPerPlane) {
    for (int planes : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(planes);
        TestHost host;
        host.set_image(40, 30, planes, /*padding=*/7);
        // 25 rows by 33 columns, which fits one tile, so the number of blocks equals the number of
        // planes.
        host.set_area(3, 4, 28, 37);
        ASSERT_EQ(host.run(), 0);
        ASSERT_EQ(host.resamples.size(), size_t(planes));
        for (int p = 0; p < planes; ++p) {
            const ResampleBlock& b = host.resamples[p].block;
            // Planes are interleaved, so each block starts one byte after the previous one and
            // steps by the plane count.
            EXPECT_EQ(b.srcBase, host.src.data() + 3 * host.srcStride + 4 * planes + p);
            EXPECT_EQ(b.dstBase, host.dst.data() + 3 * host.dstStride + 4 * planes + p);
            EXPECT_EQ(b.rows, 25);
            EXPECT_EQ(b.cols, 33);
            EXPECT_EQ(b.srcRowStride, host.srcStride);
            EXPECT_EQ(b.dstRowStride, host.dstStride);
            EXPECT_EQ(b.srcColStride, planes);
            EXPECT_EQ(b.dstColStride, planes);
            // The bounds start at 0 although the area starts at row 3, column 4: coordinates are
            // relative to the area.
            EXPECT_EQ(b.boundsTop, 0);
            EXPECT_EQ(b.boundsBottom, 25);
            EXPECT_EQ(b.boundsLeft, 0);
            EXPECT_EQ(b.boundsRight, 33);
            EXPECT_EQ(b.method, kInterpBilinear - 1);
            // The mapping does not depend on the plane, so every block must carry the same
            // coordinates.
            EXPECT_EQ(host.resamples[p].coords, host.resamples[0].coords);
        }
    }
}

TEST(Tiles, WritesOnlyItsOwnFieldsOfTheRecord) {
    TestHost host;
    host.set_image(30, 20, 3);
    // A mask that does not float, so that the run writes the mask fields too.
    host.set_mask(200);
    // Gets the parameter block created before the copy is taken; otherwise paramHandle would
    // differ between the two records.
    host.call(kSelectorAbout);
    HostRecord before = host.record;
    ASSERT_EQ(host.run(), 0);
    HostRecord after = host.record;
    // Blank out what the plug-in may write and the buffers the host moves.
    for (HostRecord* r : {&before, &after}) {
        r->scratchNeeded = 0;
        r->srcRect = r->dstRect = r->maskArea = Rect{};
        r->srcFirstPlane = r->srcLastPlane = r->dstFirstPlane = r->dstLastPlane = 0;
        r->hostMasks = 0;
        r->srcPixels = r->dstPixels = r->maskPixels = nullptr;
        r->srcRowStride = r->dstRowStride = r->maskRowStride = 0;
    }
    // Bytes outside the blanked fields must match exactly, including those still holding the
    // constructor's 0xA5 pattern.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}
