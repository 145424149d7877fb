// --area and --mask: the filter changes only what they let it change.
#include <gtest/gtest.h>
#include <cstring>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// The right and bottom edges are exclusive: for 30,20,100,80, x runs from 30 to 129 and y from 20
// to 99.
bool inside(int x, int y, int left, int top, int width, int height) {
    return x >= left && x < left + width && y >= top && y < top + height;
}

TEST(Area, OnlyThePixelsInsideChange) {
    TempFolder dir;
    const Image input = pattern_image(200, 150, PixelKind::RGB);
    write_image(input, dir.file("in.png"));
    const CommandResult r = run_ondule(
        {"--area", "30,20,100,80", "--amount", "60", dir.file("in.png"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image out = read_image(dir.file("out.png"));
    size_t changedInside = 0, changedOutside = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            // A pixel counts as changed when any of its three bytes differs.
            const bool changed = std::memcmp(out.row(y) + x * 3, input.row(y) + x * 3, 3) != 0;
            (inside(x, y, 30, 20, 100, 80) ? changedInside : changedOutside) += changed;
        }
    EXPECT_EQ(changedOutside, 0u);
    // At least a quarter, more than 2000 of the 8000 pixels, has to change. Not all of them need
    // to, as a filtered pixel can end up with its old value.
    EXPECT_GT(changedInside, 100u * 80u / 4);
}

TEST(Area, TheWholeImageAsAreaIsTheDefault) {
    TempFolder dir;
    write_image(pattern_image(120, 90, PixelKind::RGB), dir.file("in.png"));
    ASSERT_EQ(run_ondule({"--area", "0,0,120,90", dir.file("in.png"), dir.file("a.png")}).status,
              0);
    ASSERT_EQ(run_ondule({dir.file("in.png"), dir.file("b.png")}).status, 0);
    // Compares decoded pixels, not file bytes.
    EXPECT_TRUE(same_pixels(read_image(dir.file("a.png")), read_image(dir.file("b.png"))));
}

// The left half of the mask is 0, the right half 255.
TEST(Mask, ZeroLeavesPixelsAndFullLetsTheEffectThrough) {
    TempFolder dir;
    const Image input = pattern_image(160, 100, PixelKind::RGBA);
    write_image(input, dir.file("in.png"));
    Image mask = constant_image(160, 100, PixelKind::Gray, 0);
    // A Gray pixel is one byte, so the offset 80 is also the column where the right half starts.
    for (int y = 0; y < 100; ++y) std::memset(mask.row(y) + 80, 255, 80);
    write_image(mask, dir.file("mask.png"));
    const CommandResult r = run_ondule({"--mask", dir.file("mask.png"), "--amount", "70", "--style",
                                        "angular", dir.file("in.png"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image out = read_image(dir.file("out.png"));
    size_t changedLeft = 0, changedRight = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x)
            (x < 80 ? changedLeft : changedRight) +=
                std::memcmp(out.row(y) + x * 4, input.row(y) + x * 4, 4) != 0;
    // Four bytes a pixel are compared, so a change in alpha alone would count here too.
    EXPECT_EQ(changedLeft, 0u);
    // Again more than 2000 of 8000 pixels, which shows that the left half stayed the same because
    // of the mask and not because the filter did nothing.
    EXPECT_GT(changedRight, 80u * 100u / 4);
}

TEST(Mask, AllZeroLeavesTheImageAsItWas) {
    TempFolder dir;
    const Image input = pattern_image(100, 70, PixelKind::Gray);
    write_image(input, dir.file("in.tif"));
    write_image(constant_image(100, 70, PixelKind::Gray, 0), dir.file("mask.tif"));
    // The amount is far from 0, so an unchanged picture is down to the mask.
    const CommandResult r = run_ondule({"--mask", dir.file("mask.tif"), "--amount", "-90",
                                        dir.file("in.tif"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_pixels(read_image(dir.file("out.tif")), input));
}

}  // namespace
}  // namespace ondule_test
