// Tiles dealt in order, band by band, and rows handed on only once every
// tile across them, and every band above, is written, in whatever order
// the tiles are finished.
#include "tile_dealer.h"

#include <gtest/gtest.h>

namespace ondule_test {
namespace {

using namespace ondule;

// Three columns (256, 256, 8) and three bands (rows 10-266, 266-522,
// 522-600) of an image 640 rows high.
const Rect kArea{10, 0, 600, 520};
const Rect kFirstTile{10, 0, 266, 256};

TEST(TileDealer, DealsEveryTileOnceBandByBandCutAtTheEdges) {
    TileDealer dealer(kArea, kFirstTile, nullptr, 640);
    ASSERT_EQ(dealer.count(), 9u);
    Rect tile;
    size_t index;
    std::vector<Rect> tiles;
    for (size_t expected = 0; dealer.next(&tile, &index); ++expected) {
        EXPECT_EQ(index, expected);
        tiles.push_back(tile);
    }
    ASSERT_EQ(tiles.size(), 9u);
    EXPECT_EQ(tiles[2].left, 512);
    EXPECT_EQ(tiles[2].right, 520);
    EXPECT_EQ(tiles[3].top, 266);
    EXPECT_EQ(tiles[3].left, 0);
    EXPECT_EQ(tiles[8].top, 522);
    EXPECT_EQ(tiles[8].bottom, 600);
    EXPECT_FALSE(dealer.next(&tile, &index));
}

TEST(TileDealer, DealsNothingOnceStopped) {
    TileDealer dealer(kArea, kFirstTile, nullptr, 640);
    Rect tile;
    size_t index;
    ASSERT_TRUE(dealer.next(&tile, &index));
    dealer.stop();
    EXPECT_FALSE(dealer.next(&tile, &index));
}

TEST(TileDealer, HandsOnABandOnlyWhenItAndEveryBandAboveAreWritten) {
    RowGate rows;
    TileDealer dealer(kArea, kFirstTile, &rows, 640);
    struct Step {
        size_t written;
        int published;  // rows final after it
    };
    const Step steps[] = {
        {1, 0},   {0, 0},   {2, 266},                      // band 0 complete
        {5, 266}, {6, 266}, {7, 266}, {8, 266}, {3, 266},  // band 2 before band 1
        {4, 640},                                          // the last band: every row
    };
    for (const Step& s : steps) {
        dealer.written(s.written);
        EXPECT_EQ(rows.published(), s.published) << "after tile " << s.written;
    }
}

}  // namespace
}  // namespace ondule_test
