// Tiles dealt in order, band by band, and rows handed on only once every
// tile across them, and every band above, is written, in whatever order
// the tiles are finished.
#include "tile_dealer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace ondule_test {
namespace {

using namespace ondule;

// Three columns (256, 256, 8) and three bands (rows 10-266, 266-522,
// 522-600) of an image 640 rows high.
const Rect kArea{10, 0, 600, 520};
const Rect kFirstTile{10, 0, 266, 256};

TEST(TileDealer, DealsEveryTileOnceBandByBandCutAtTheEdges) {
    TileDealer dealer(kArea, kFirstTile, 1, nullptr, 640);
    ASSERT_EQ(dealer.count(), 9u);
    TileDealer::Run run;
    Rect tile;
    size_t index;
    std::vector<Rect> tiles;
    for (size_t expected = 0; dealer.next(run, &tile, &index); ++expected) {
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
    EXPECT_FALSE(dealer.next(run, &tile, &index));
}

TEST(TileDealer, DealsNothingOnceStopped) {
    TileDealer dealer(kArea, kFirstTile, 1, nullptr, 640);
    TileDealer::Run run;
    Rect tile;
    size_t index;
    ASSERT_TRUE(dealer.next(run, &tile, &index));
    dealer.stop();
    EXPECT_FALSE(dealer.next(run, &tile, &index));
}

// Threads taking turns, as fast as each other: each takes neighbours, the
// longest runs first, and every tile goes to one of them.
TEST(TileDealer, DealsRunsOfNeighboursShorteningToSingleTilesAtTheEnd) {
    const Rect area{0, 0, 4000, 6000};  // 24 x 16 tiles
    const Rect first{0, 0, 256, 256};
    struct Case {
        unsigned takers;
        size_t firstRun;  // tiles of the first thread's first run
    };
    for (const Case& c : {Case{1, 8}, Case{4, 8}, Case{15, 8}, Case{40, 4}}) {
        TileDealer dealer(area, first, c.takers, nullptr, 4000);
        std::vector<TileDealer::Run> runs(c.takers);
        std::vector<unsigned> taker(dealer.count(), c.takers);  // who took each tile
        std::vector<size_t> order;
        for (bool any = true; any;) {
            any = false;
            for (unsigned t = 0; t < c.takers; ++t) {
                Rect tile;
                size_t index;
                if (!dealer.next(runs[t], &tile, &index)) continue;
                any = true;
                ASSERT_EQ(taker[index], c.takers) << "tile " << index << " dealt twice";
                taker[index] = t;
                order.push_back(index);
            }
        }
        ASSERT_EQ(order.size(), dealer.count()) << c.takers << " takers";
        for (size_t i = 0; i < c.firstRun; ++i) EXPECT_EQ(taker[i], 0u) << c.takers << " takers";
        if (c.takers == 1) continue;
        EXPECT_NE(taker[c.firstRun], 0u) << c.takers << " takers";
        // The last tiles: one each, in turn.
        for (size_t i = dealer.count() - 2 * c.takers + 1; i < dealer.count(); ++i)
            EXPECT_NE(taker[i], taker[i - 1]) << "tile " << i << ", " << c.takers << " takers";
    }
}

TEST(TileDealer, HandsOnABandOnlyWhenItAndEveryBandAboveAreWritten) {
    RowGate rows;
    TileDealer dealer(kArea, kFirstTile, 1, &rows, 640);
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

// Paced 100 rows ahead of the rows' user, the first run (its first tile
// down to row 266) waits until the user has used 166 rows, or waits
// itself, or will use no more.
TEST(TileDealer, HoldsARunBackWhileTheRowsUserIsTooFarBehind) {
    struct Release {
        const char* what;
        std::function<void(RowGate&, std::thread&)> act;
    };
    const Release releases[] = {
        {"the user used enough rows", [](RowGate& r, std::thread&) { r.used(166); }},
        {"the user waits for rows",
         [](RowGate& r, std::thread& user) { user = std::thread([&r] { r.wait_for(600); }); }},
        {"the user stopped", [](RowGate& r, std::thread&) { r.user_stopped(); }},
        {"the rows were abandoned", [](RowGate& r, std::thread&) { r.abandon(); }},
    };
    using namespace std::chrono_literals;
    for (const Release& release : releases) {
        RowGate rows;
        rows.pace(100);
        TileDealer dealer(kArea, kFirstTile, 1, &rows, 640);
        std::atomic<bool> dealt{false};
        std::thread maker([&] {
            TileDealer::Run run;
            Rect tile;
            size_t index;
            EXPECT_TRUE(dealer.next(run, &tile, &index)) << release.what;
            dealt = true;
        });
        rows.used(165);  // a row short
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(dealt) << "held before " << release.what;
        std::thread user;
        release.act(rows, user);
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !dealt && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(dealt) << "went on once " << release.what;
        rows.abandon();
        maker.join();
        if (user.joinable()) user.join();
    }
}

}  // namespace
}  // namespace ondule_test
