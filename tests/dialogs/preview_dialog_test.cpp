// The parameters dialog with a live preview, run for real on the headless
// screen through the deferred path: Parameters marks it due, the first
// Continue shows it, and the run goes on with what was confirmed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "dialog_input.h"
#include "ondule_dialog_items.h"
#include "test_host.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace {

constexpr int16_t kPreviewDialog = 16251;

// The dialog, 458 x 326, centred on the 1024 x 768 screen: its content
// starts at (283, 160). Item rectangles in the dialog's own coordinates.
constexpr int16_t kOriginH = 283, kOriginV = 160;
constexpr Rect kAmountSlider{178, 290, 194, 438};
constexpr Rect kRidgesSlider{226, 290, 242, 438};
constexpr Rect kGraph{16, 299, 145, 428};
constexpr Rect kPreviewItem{16, 16, 272, 272};
constexpr Point kRadioCentre[3] = {{293, 58}, {293, 144}, {293, 230}};

uint32_t local_pixel(int h, int v) { return toolbox::screen_pixel(kOriginH + h, kOriginV + v); }
bool black_at(int h, int v) { return local_pixel(h, v) == 0x000000; }
bool graph_black(int h, int v) { return black_at(kGraph.left + h, kGraph.top + v); }

void post_local_click(int16_t h, int16_t v) {
    toolbox::post_click(int16_t(kOriginH + h), int16_t(kOriginV + v));
}

// A press long enough for the slider to see the button down.
void post_local_press(int16_t h, int16_t v) {
    toolbox::post_mouse_down(int16_t(kOriginH + h), int16_t(kOriginV + v));
    toolbox::post_wait(3);
    toolbox::post_mouse_up(int16_t(kOriginH + h), int16_t(kOriginV + v));
}

// What the host's event routine sees while the dialog is up: every test
// may look at the dialog there, once it has been drawn.
std::function<void(EventRecord*)> gOnHostEvent;
void on_host_event(EventRecord* event) {
    if (gOnHostEvent) gOnHostEvent(event);
}

// The number in an edit-text item of the front dialog.
std::string field_text(int16_t item) {
    int16_t type;
    Handle handle;
    Rect box;
    GetDItem(FrontWindow(), item, &type, &handle, &box);
    Str255 text;
    GetIText(handle, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

std::vector<uint8_t> resource_bytes(ResType type, int16_t id) {
    Handle h = GetResource(type, id);
    std::vector<uint8_t> bytes(*h, *h + GetHandleSize(h));
    ReleaseResource(h);
    return bytes;
}

class PreviewDialog : public ::testing::Test {
   protected:
    void SetUp() override {
        toolbox::ScreenOptions options;
        std::string error;
        ASSERT_TRUE(toolbox::open_screen(options, &error)) << error;
        toolbox::reset_beep_count();
        toolbox::set_resource(FourCC("WPRF"), 16000, {1});
        originalItems_ = resource_bytes(FourCC("DITL"), kPreviewDialog);
        // Once shown, the template stays loaded, as resources do: load it
        // now, so that counts of live blocks compare like with like.
        GetResource(FourCC("DLOG"), kPreviewDialog);
        host.set_image(200, 150, 3);
        host.set_params(10, 5, kStyleDiagonalShift);
        host.record.eventCallback = on_host_event;
        gOnHostEvent = nullptr;
    }
    void TearDown() override {
        gOnHostEvent = nullptr;
        toolbox::set_resource(FourCC("DITL"), kPreviewDialog, originalItems_);
        toolbox::set_resource(FourCC("WPRF"), 16000, {0});
        toolbox::fail_nth_allocation(0);
        toolbox::close_screen();
    }

    // Parameters, then the whole run with the dialog in its first Continue,
    // on the input queued so far; the run's result.
    int16_t run_dialog() {
        EXPECT_EQ(host.call(kSelectorParameters), 0);
        const int16_t result = host.run();
        EXPECT_EQ(toolbox::pending_input(), 0u) << "the dialog closed before its input ran out";
        toolbox::discard_input();
        return result;
    }

    void set_preview_item(Rect box) {
        toolbox::set_resource(FourCC("DITL"), kPreviewDialog,
                              item_list_with_box(originalItems_, 5, box));
    }

    // Resamples into the plug-in's preview buffer, not into a tile.
    int preview_resamples() const {
        int n = 0;
        for (const ResampleCall& call : host.resamples) n += !host.into_destination(call.block);
        return n;
    }

    TestHost host;
    std::vector<uint8_t> originalItems_;
};

int16_t amount_thumb(int16_t amount) { return int16_t(74 + (amount * 64) / 100); }

}  // namespace

TEST_F(PreviewDialog, LayOutThePreviewInItsItem) {
    // Item 5 150 x 100 at (200, 20): an area 960 x 500 is shown every 7th
    // pixel (6 would make it 160 wide), 137 x 71, centred in the item; one
    // 120 x 80 at full size.
    struct Case {
        int width, height;
        int16_t step;
        Rect prevRect;
    };
    const Case cases[] = {
        {960, 500, 7, Rect{35, 207, 106, 344}},
        {120, 80, 1, Rect{30, 215, 110, 335}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        host.set_image(c.width, c.height, 3);
        host.displays.clear();
        set_preview_item(Rect{20, 200, 120, 350});
        toolbox::reset_memory_counters();
        // The frame lies one pixel outside the image (its right side, in this
        // layout, under the graph).
        bool looked = false;
        gOnHostEvent = [&](EventRecord*) {
            if (looked) return;
            looked = true;
            EXPECT_TRUE(black_at(c.prevRect.left - 1, c.prevRect.top - 1));
            EXPECT_TRUE(black_at(c.prevRect.left - 1, c.prevRect.bottom));
            EXPECT_FALSE(black_at(c.prevRect.left - 2, c.prevRect.top - 1));
            EXPECT_FALSE(black_at(c.prevRect.left - 1, c.prevRect.bottom + 1));
        };
        toolbox::post_wait(2);
        toolbox::post_key(kEscapeChar);
        EXPECT_EQ(run_dialog(), kResultStopped);
        EXPECT_TRUE(looked);

        ASSERT_FALSE(host.displays.empty());
        const DisplayCall& first = host.displays.front();
        const int16_t cols = int16_t(c.prevRect.right - c.prevRect.left);
        const int16_t rows = int16_t(c.prevRect.bottom - c.prevRect.top);
        EXPECT_EQ(first.block.dstRow, c.prevRect.top);
        EXPECT_EQ(first.block.dstCol, c.prevRect.left);
        EXPECT_EQ(first.map.version, 0);
        EXPECT_EQ(std::vector<int32_t>(first.map.bounds, first.map.bounds + 4),
                  (std::vector<int32_t>{0, 0, rows, cols}));
        EXPECT_EQ(std::vector<int32_t>(first.block.srcBounds, first.block.srcBounds + 4),
                  (std::vector<int32_t>{0, 0, rows, cols}));
        EXPECT_EQ(first.map.colorMode, kColorModeRGB);
        EXPECT_EQ(first.map.rowBytes, cols * 3);
        EXPECT_EQ(first.map.colBytes, 3);
        EXPECT_EQ(first.map.planeBytes, 1);
        // Drawn first as it was made, every byte 0xFF, its spare row included.
        EXPECT_TRUE(std::all_of(first.pixels.begin(), first.pixels.end(),
                                [](uint8_t b) { return b == 0xFF; }));
        const std::vector<Size> sizes = toolbox::allocation_sizes();
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), Size(cols * 3 * (rows + 1))), sizes.end())
            << "no preview buffer of " << cols * 3 * (rows + 1) << " bytes";
        // Every pixelstep-th row: the last preview's coordinates.
        const ResampleCall* preview = nullptr;
        for (const ResampleCall& call : host.resamples)
            if (!host.into_destination(call.block)) preview = &call;
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->block.rows, rows);
        EXPECT_EQ(preview->block.cols, cols);
        host.resamples.clear();
    }
}

TEST_F(PreviewDialog, PreviewIsTheFiltersOutputOnASparseGrid) {
    // The preview's pixel (r, c) is the filter's pixel (r, c) * pixelstep,
    // for every style, with and without a mask, and with more planes than
    // it shows (5 planes, not CMYK: the first 3).
    struct Case {
        int width, height, planes;
        int16_t style;
        bool masked;
        int step;
        int shownPlanes;
    };
    const Case cases[] = {
        {200, 150, 3, kStyleAngular, false, 1, 3},
        {200, 150, 1, kStyleRadialScale, true, 1, 1},
        {230, 240, 4, kStyleDiagonalShift, false, 1, 4},
        {600, 500, 3, kStyleAngular, true, 3, 3},
        {600, 500, 5, kStyleRadialScale, false, 3, 3},
        {700, 300, 3, kStyleDiagonalShift, true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                     std::to_string(c.planes) + " planes, style " + std::to_string(c.style) +
                     (c.masked ? ", mask" : ""));
        TestHost fresh;
        fresh.set_image(c.width, c.height, c.planes);
        fresh.record.colorMode = c.planes == 1   ? kColorModeGray
                                 : c.planes == 4 ? kColorModeRGBA
                                                 : kColorModeRGB;
        if (c.masked) {
            fresh.set_mask(255);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) fresh.set_mask_pixel(y, x, uint8_t(x * 3 + y));
        }
        fresh.set_params(60, 4, c.style);
        fresh.interpolation = kInterpNearest;
        toolbox::post_key(kReturnChar);
        ASSERT_EQ(fresh.call(kSelectorParameters), 0);
        ASSERT_EQ(fresh.run(), 0);
        toolbox::discard_input();

        ASSERT_FALSE(fresh.displays.empty());
        const DisplayCall& last = fresh.displays.back();
        const int rows = last.map.bounds[2], cols = last.map.bounds[3];
        EXPECT_EQ(rows, c.height / c.step);
        EXPECT_EQ(cols, c.width / c.step);
        EXPECT_EQ(last.map.colBytes, c.shownPlanes);
        int wrong = 0;
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col)
                for (int p = 0; p < c.shownPlanes; ++p)
                    wrong += last.pixels[size_t(r) * last.map.rowBytes + col * c.shownPlanes + p] !=
                             fresh.output(r * c.step, col * c.step, p);
        EXPECT_EQ(wrong, 0);
        if (c.step == 3) {
            EXPECT_EQ(last.pixels[size_t(2) * last.map.rowBytes + 5 * c.shownPlanes],
                      fresh.output(6, 15, 0));
        }
        // Read with the source's own stride, written with the preview's.
        for (const ResampleCall& call : fresh.resamples)
            if (!fresh.into_destination(call.block)) {
                EXPECT_EQ(call.block.srcColStride, c.planes);
                EXPECT_EQ(call.block.dstColStride, c.shownPlanes);
            }
    }
}

TEST_F(PreviewDialog, AWaitingKeyStopsTheUpdateAndKeepsTheLastPreview) {
    // The clock runs while the plug-in computes; a key waiting when a row
    // starts past the deadline drops that update before anything is
    // resampled, and the key is then handled as usual.
    host.set_image(200, 200, 3);
    toolbox::set_ticks_per_reading(1);
    const int64_t live = toolbox::live_blocks();
    toolbox::post_wait(600);         // the first preview runs to its end
    toolbox::post_key('7');          // a new amount, whose update ...
    toolbox::post_key(kReturnChar);  // ... this waiting key interrupts
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_EQ(host.params()->amount, 7);
    EXPECT_EQ(preview_resamples(), 3) << "one preview, three planes";
    ASSERT_GE(host.displays.size(), 3u);
    const DisplayCall& last = host.displays.back();
    const DisplayCall& afterFirst = host.displays[host.displays.size() - 2];
    EXPECT_TRUE(last.pixels == afterFirst.pixels) << "the interrupted update changed the preview";
    EXPECT_FALSE(
        std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(toolbox::live_blocks(), live) << "tables left behind";
    EXPECT_EQ(toolbox::bad_releases(), 0);
}

TEST_F(PreviewDialog, AnUpdateWithoutMemoryKeepsTheLastPreviewAndTheRunGoesOn) {
    // Once the dialog is up, the next allocation fails: the tables of the
    // update after the typed '7'.
    bool armed = false;
    gOnHostEvent = [&](EventRecord*) {
        if (!armed) toolbox::fail_nth_allocation(1);
        armed = true;
    };
    const int64_t live = toolbox::live_blocks();
    toolbox::post_wait(3);
    toolbox::post_key('7');
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_TRUE(armed);
    EXPECT_EQ(host.params()->amount, 7);
    EXPECT_EQ(preview_resamples(), 3) << "only the first preview was computed";
    // Drawn as made, then the first preview, and that preview from then on
    // (redrawn on updates and after the failed one).
    ASSERT_GE(host.displays.size(), 3u);
    EXPECT_TRUE(host.displays.back().pixels == host.displays[1].pixels)
        << "the failed update changed the preview";
    EXPECT_FALSE(host.displays[1].pixels == host.displays[0].pixels) << "no first preview";
    EXPECT_EQ(toolbox::live_blocks(), live);
    EXPECT_EQ(toolbox::bad_releases(), 0);
}

TEST_F(PreviewDialog, TypedValuesAreCorrectedAtOnceWithoutABeep) {
    // Each key in a number field is taken at once; a value out of range
    // becomes the limit, its whole text selected, so the next key replaces it.
    struct Case {
        const char* amountKeys;
        const char* ridgesKeys;
        int16_t amount, ridges;
    };
    const Case cases[] = {
        {"", "30", 10, 20},    {"", "307", 10, 7},     {"", "0", 10, 1},
        {"-250", "", -100, 5}, {"123456", "", 100, 5}, {"-5", "12", -5, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.amountKeys) + " / " + c.ridgesKeys);
        host.set_params(10, 5, kStyleDiagonalShift);
        toolbox::reset_beep_count();
        post_fields_and_return(c.amountKeys, c.ridgesKeys);
        EXPECT_EQ(run_dialog(), 0);
        EXPECT_EQ(toolbox::beep_count(), 0);
        EXPECT_EQ(host.params()->amount, c.amount);
        EXPECT_EQ(host.params()->ridges, c.ridges);
    }
}

TEST_F(PreviewDialog, AChangeThatKeepsTheNumberRecomputesNothing) {
    // A leading zero: "10" becomes "010", still 10.
    toolbox::post_key(kLeftArrowChar);  // Left: the caret to the start
    toolbox::post_key('0');
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_EQ(preview_resamples(), 3) << "only the first preview";
    EXPECT_EQ(host.params()->amount, 10);
}

TEST_F(PreviewDialog, DraggingMovesTheFieldAtOnceAndThePreviewAfterTheRelease) {
    const int16_t v = int16_t(kOriginV + kAmountSlider.top + 7);
    const int16_t thumb = int16_t(kOriginH + kAmountSlider.left + amount_thumb(10));
    // Each move is held a few ticks, as a hand would, so that the dialog
    // sees it; what the dialog shows is looked at just before each step.
    struct Seen {
        size_t stepsLeft;
        std::string field;
        int previews;
    };
    std::vector<Seen> seen;
    toolbox::post_mouse_down(thumb, v);
    toolbox::post_wait(3);
    toolbox::post_mouse_move(int16_t(thumb - 20), v);
    toolbox::post_wait(3);
    toolbox::post_mouse_move(int16_t(thumb - 20), int16_t(v + 40));  // vertical only: nothing
    toolbox::post_wait(3);
    toolbox::post_mouse_move(5, int16_t(v + 40));  // far left
    toolbox::post_wait(3);
    toolbox::post_mouse_up(5, int16_t(v + 40));
    toolbox::post_key(kReturnChar);
    toolbox::observe_input_steps([&] {
        seen.push_back({toolbox::pending_input(), field_text(4), preview_resamples()});
    });
    EXPECT_EQ(run_dialog(), 0);
    toolbox::observe_input_steps(nullptr);
    auto before = [&](size_t stepsLeft) {
        for (const Seen& s : seen)
            if (s.stepsLeft == stepsLeft) return s;
        ADD_FAILURE() << "no step with " << stepsLeft << " left";
        return Seen{};
    };
    const Seen vertical = before(5), farLeft = before(3), release = before(1);
    EXPECT_EQ(vertical.field, std::to_string((100 * (amount_thumb(10) - 20 - 74)) / 64));
    EXPECT_EQ(farLeft.field, vertical.field) << "a vertical move changed the value";
    EXPECT_EQ(release.field, "-100");
    for (const Seen& s : {vertical, farLeft, release})
        EXPECT_EQ(s.previews, 3) << "a preview during the drag";
    EXPECT_EQ(preview_resamples(), 6) << "one preview after the release";
    EXPECT_EQ(host.params()->amount, -100);
}

TEST_F(PreviewDialog, SliderPositionsMapBackToValues) {
    // A click on the ridges thumb of each value gives that value; the amount
    // scale spends 64 pixels on 100 units either side of left + 74.
    for (int16_t ridges = 1; ridges <= 20; ++ridges) {
        SCOPED_TRACE(ridges);
        host.set_params(10, ridges == 1 ? 2 : 1, kStyleDiagonalShift);
        post_local_press(int16_t(kRidgesSlider.left + 10 + ((ridges - 1) * 128) / 19),
                         kRidgesSlider.top + 7);
        toolbox::post_key(kReturnChar);
        EXPECT_EQ(run_dialog(), 0);
        EXPECT_EQ(host.params()->ridges, ridges);
    }
    struct Case {
        int offset;
        int16_t amount;
    };
    const Case cases[] = {{0, -100}, {10, -100}, {42, -50}, {75, 1},
                          {106, 50}, {138, 100}, {147, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        host.set_params(10, 5, kStyleDiagonalShift);
        post_local_press(int16_t(kAmountSlider.left + c.offset), kAmountSlider.top + 7);
        toolbox::post_key(kReturnChar);
        EXPECT_EQ(run_dialog(), 0);
        EXPECT_EQ(host.params()->amount, c.amount);
    }
}

TEST_F(PreviewDialog, SlidersDrawTheirThumbAtTheValue) {
    // The apex is the one pixel of the thumb on its row; the amount slider
    // has its centre tick at left + 75 in a 148-pixel item.
    struct Case {
        int16_t amount, ridges;
        int amountApex, ridgesApex;
    };
    const Case cases[] = {
        {-100, 1, 10, 10}, {-50, 5, 42, 36},   {0, 10, 74, 70},
        {2, 19, 75, 131},  {50, 20, 106, 138}, {100, 2, 138, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.amount) + ", " + std::to_string(c.ridges));
        host.set_params(c.amount, c.ridges, kStyleAngular);
        bool looked = false;
        gOnHostEvent = [&](EventRecord*) {
            if (looked) return;
            looked = true;
            const int aTop = kAmountSlider.top, aLeft = kAmountSlider.left;
            EXPECT_TRUE(black_at(aLeft + c.amountApex, aTop + 5));
            EXPECT_FALSE(black_at(aLeft + c.amountApex - 1, aTop + 5));
            EXPECT_FALSE(black_at(aLeft + c.amountApex + 1, aTop + 5));
            EXPECT_TRUE(black_at(aLeft + c.amountApex - 5, aTop + 10));
            EXPECT_TRUE(black_at(aLeft + c.amountApex + 5, aTop + 10));
            EXPECT_TRUE(black_at(aLeft + 75, aTop));
            EXPECT_TRUE(black_at(aLeft + 10, aTop + 4));
            EXPECT_TRUE(black_at(aLeft + 138, aTop + 4));
            EXPECT_FALSE(black_at(aLeft + 139, aTop + 4));
            const int rTop = kRidgesSlider.top, rLeft = kRidgesSlider.left;
            EXPECT_TRUE(black_at(rLeft + c.ridgesApex, rTop + 5));
            EXPECT_FALSE(black_at(rLeft + c.ridgesApex + 1, rTop + 5));
            EXPECT_FALSE(black_at(rLeft + 75, rTop)) << "the ridges slider has no centre tick";
        };
        toolbox::post_wait(2);
        toolbox::post_key(kEscapeChar);
        EXPECT_EQ(run_dialog(), kResultStopped);
        EXPECT_TRUE(looked);
    }
}

TEST_F(PreviewDialog, GraphShowsTheProfile) {
    // Graph coordinates: 0 ... 128 round (64, 64) at the top-left of item 13.
    struct Case {
        int16_t style, amount, ridges;
        std::vector<std::pair<int, int>> black, white;
        const char* what;
    };
    const Case cases[] = {
        {kStyleAngular,
         57,
         1,
         {{36, 81}, {47, 36}, {92, 47}, {81, 92}},
         {{64, 97}},
         "turned by 1 radian at sample 32"},
        {kStyleAngular,
         0,
         5,
         {{64, 65}, {64, 128}, {0, 64}, {63, 64}, {128, 64}, {64, 0}},
         {{70, 70}, {64, 64}, {63, 128}, {65, 128}},
         "a straight cross"},
        {kStyleRadialScale,
         0,
         5,
         {{64, 0}, {56, 10}, {8, 100}, {120, 3}, {10, 56}},
         {{60, 10}, {4, 100}},
         "the plain grid and its axes"},
        {kStyleRadialScale,
         80,
         1,
         {{22, 66}, {106, 66}, {66, 22}},
         {},
         "the line at -32 crosses the axis at 22"},
        {kStyleDiagonalShift,
         0,
         5,
         {{8, 3}, {64, 100}, {120, 120}, {3, 8}},
         {{4, 4}, {60, 100}},
         "the plain grid through the centre"},
        {kStyleDiagonalShift,
         80,
         1,
         {{54, 22}, {22, 54}},
         {},
         "32 above the centre, shifted by -10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_params(c.amount, c.ridges, c.style);
        bool looked = false;
        gOnHostEvent = [&](EventRecord*) {
            if (looked) return;
            looked = true;
            for (auto [h, v] : c.black) EXPECT_TRUE(graph_black(h, v)) << h << ", " << v;
            for (auto [h, v] : c.white) EXPECT_FALSE(graph_black(h, v)) << h << ", " << v;
            // The frame, one pixel outside the item.
            EXPECT_TRUE(graph_black(-1, -1));
            EXPECT_TRUE(graph_black(129, 129));
        };
        toolbox::post_wait(2);
        toolbox::post_key(kEscapeChar);
        EXPECT_EQ(run_dialog(), kResultStopped);
        EXPECT_TRUE(looked);
    }
}

TEST_F(PreviewDialog, GraphLinesAreSampledMoreFinelyForMoreRidges) {
    // The diagonal grid's middle vertical line, point by point, as the graph
    // moves it: every point the step visits is drawn, and some of those
    // half-way between are not, as they would be at half the step.
    auto shift_at = [](int16_t amount, int16_t ridges, int r) {
        const Fixed twoPiRidges = FixMul(0x3243F, ridges << 17);
        Fract f = FracDiv(64 - r, 64);
        if (f < 0) f = 0;
        const Fract c = FracCos(FracMul(f, twoPiRidges)) - FracCos(0);
        return FracMul(FracMul(c, amount << 13), f) >> 16;
    };
    struct Case {
        int16_t ridges;
        int step;
    };
    const Case cases[] = {{6, 4}, {7, 2}, {10, 2}, {11, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ridges);
        host.set_params(100, c.ridges, kStyleDiagonalShift);
        bool looked = false;
        gOnHostEvent = [&](EventRecord*) {
            if (looked) return;
            looked = true;
            int missedBetween = 0;
            for (int j = 0; j <= 128; ++j) {
                const int b = j - 64, D = shift_at(100, c.ridges, std::abs(b));
                const bool drawn = graph_black(D + 64, b + D + 64);
                // Half-way points: drawn at half the step, not all at this one.
                if (j % c.step == 0) {
                    EXPECT_TRUE(drawn) << "point " << j;
                } else if (j % (c.step / 2) == 0) {
                    missedBetween += !drawn;
                }
            }
            if (c.step > 1) {
                EXPECT_GT(missedBetween, 0) << "every point drawn: the step is finer";
            }
        };
        toolbox::post_wait(2);
        toolbox::post_key(kEscapeChar);
        EXPECT_EQ(run_dialog(), kResultStopped);
        EXPECT_TRUE(looked);
    }
}

TEST_F(PreviewDialog, StyleButtonsRecomputeEvenWhenAlreadyOn) {
    host.set_params(40, 5, kStyleAngular);
    post_local_click(kRadioCentre[0].h, kRadioCentre[0].v);  // already on
    post_local_click(kRadioCentre[1].h, kRadioCentre[1].v);
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_EQ(preview_resamples(), 3 * 3);
    EXPECT_EQ(host.params()->style, kStyleRadialScale);
}

TEST_F(PreviewDialog, ConfirmingStoresWhatTheFieldsShow) {
    struct Case {
        const char* what;
        std::function<void()> post;
        int16_t result, amount, ridges, style;
        int beeps;
    };
    const Case cases[] = {
        {"values as typed",
         [] {
             toolbox::post_text("-33");
             toolbox::post_key(kTabChar);
             toolbox::post_text("9");
             toolbox::post_key(kReturnChar);
         },
         0, -33, 9, kStyleDiagonalShift, 0},
        {"an amount of 0 is a cancel",
         [] {
             toolbox::post_text("0");
             toolbox::post_key(kReturnChar);
         },
         kResultStopped, 10, 5, kStyleDiagonalShift, 0},
        {"Escape",
         [] {
             toolbox::post_text("44");
             toolbox::post_key(kEscapeChar);
         },
         kResultStopped, 10, 5, kStyleDiagonalShift, 0},
        {"Command-.",
         [] {
             toolbox::post_text("44");
             toolbox::post_key('.', cmdKey);
         },
         kResultStopped, 10, 5, kStyleDiagonalShift, 0},
        {"Cancel",
         [] {
             toolbox::post_text("44");
             post_local_click(325, 300);
         },
         kResultStopped, 10, 5, kStyleDiagonalShift, 0},
        {"the OK button",
         [] {
             toolbox::post_text("44");
             post_local_click(403, 300);
         },
         0, 44, 5, kStyleDiagonalShift, 0},
        {"a style picked",
         [] {
             post_local_click(kRadioCentre[0].h, kRadioCentre[0].v);
             toolbox::post_key(kReturnChar);
         },
         0, 10, 5, kStyleAngular, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_params(10, 5, kStyleDiagonalShift);
        toolbox::reset_beep_count();
        c.post();
        EXPECT_EQ(run_dialog(), c.result);
        EXPECT_EQ(host.params()->amount, c.amount);
        EXPECT_EQ(host.params()->ridges, c.ridges);
        EXPECT_EQ(host.params()->style, c.style);
        EXPECT_EQ(toolbox::beep_count(), c.beeps);
        EXPECT_FALSE(toolbox::handle_locked(host.record.paramHandle));
        if (c.result == kResultStopped) {
            EXPECT_EQ(host.record.srcRect.bottom, host.record.srcRect.top);
            EXPECT_EQ(host.record.dstRect.bottom, host.record.dstRect.top);
        }
    }
}

TEST_F(PreviewDialog, AStoredValueOutOfRangeIsCorrectedWithABeepAtConfirmation) {
    // A host's block may hold anything; the dialog shows it as it is and
    // only the confirmation corrects it, beeping, staying open.
    host.set_params(150, 0, kStyleRadialScale);
    toolbox::post_key(kReturnChar);
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_EQ(toolbox::beep_count(), 2);
    EXPECT_EQ(host.params()->amount, 100);
    EXPECT_EQ(host.params()->ridges, 1);
}

TEST_F(PreviewDialog, DamagedTemplatesAreRefusedWithTheAlert) {
    // A template that is missing, too short to read, or lacks an item the
    // dialog needs (or has it of another kind, or too small to use) makes no
    // dialog: the alert, then a result naming the fault for the host, not
    // the user's cancel; the host's image is left alone.
    const std::vector<uint8_t> dlog = resource_bytes(FourCC("DLOG"), kPreviewDialog);
    const std::vector<uint8_t>& items = originalItems_;
    const std::vector<uint8_t> removed;
    struct Case {
        const char* what;
        std::vector<uint8_t> dlog, items;  // empty: removed
        int16_t item;
        ItemFault fault;
        std::string described;
    };
    const Case cases[] = {
        {"no template", removed, items, 0, kTemplateUnusable, "DLOG 16251 is missing"},
        {"a template shorter than its bounds", std::vector<uint8_t>(dlog.begin(), dlog.begin() + 6),
         items, 0, kTemplateUnusable,
         "DLOG 16251: 6 bytes are too few (bounds, procID, visible, goAway, refCon, item list, "
         "title)"},
        {"no item list", dlog, removed, 0, kTemplateUnusable,
         "DLOG 16251: its item list DITL 16251 is missing"},
        {"an empty preview", dlog, item_list_with_box(items, 5, Rect{16, 16, 16, 272}), 5,
         kItemEmpty, "DLOG 16251: item 5 (the preview) is empty"},
        {"no amount slider", dlog, item_list_cut(items, 13), 14, kItemEmpty,
         "DLOG 16251: item 14 (the amount slider) is empty"},
        {"OK as static text", dlog, item_list_with_type(items, 1, statText), 1, kItemWrongKind,
         "DLOG 16251: item 1 (the OK button) is missing or not a push button"},
        {"the ridges as a radio button", dlog, item_list_with_type(items, 7, kRadioButtonKind), 7,
         kItemWrongKind,
         "DLOG 16251: item 7 (the ridges field) is missing or not an edit-text item"},
        {"a disabled amount field", dlog, item_list_with_type(items, 4, editText + itemDisable), 4,
         kItemWrongEnabling, "DLOG 16251: item 4 (the amount field) must be enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_image(200, 150, 3);
        if (c.dlog.empty())
            toolbox::remove_resource(FourCC("DLOG"), kPreviewDialog);
        else
            toolbox::set_resource(FourCC("DLOG"), kPreviewDialog, c.dlog);
        if (c.items.empty())
            toolbox::remove_resource(FourCC("DITL"), kPreviewDialog);
        else
            toolbox::set_resource(FourCC("DITL"), kPreviewDialog, c.items);
        const int alerts = toolbox::alert_count();
        toolbox::post_key(kReturnChar);  // OK in the alert
        const int16_t result = run_dialog();
        EXPECT_EQ(result, DialogFaultCode(kPreviewDialog, c.item, c.fault));
        EXPECT_EQ(toolbox::alert_count(), alerts + 1);
        EXPECT_EQ(toolbox::last_alert(), 16008);
        EXPECT_EQ(FrontWindow(), nullptr) << "a dialog stayed open";
        EXPECT_TRUE(
            std::all_of(host.dst.begin(), host.dst.end(), [](uint8_t b) { return b == 0xEE; }));
        EXPECT_FALSE(toolbox::handle_locked(host.record.paramHandle));
        DialogFault decoded;
        ASSERT_TRUE(DecodeDialogFault(result, &decoded));
        EXPECT_EQ(DescribeDialogFault(decoded, toolbox::last_dialog_error()), c.described);
        toolbox::set_resource(FourCC("DLOG"), kPreviewDialog, dlog);
        toolbox::set_resource(FourCC("DITL"), kPreviewDialog, items);
    }
}

TEST_F(PreviewDialog, APreviewItemLargerThanATileGetsAPreviewThatFitsOne) {
    // The preview's coordinates share the filter's buffer, which holds one
    // tile of at most 256 x 256: an item of 500 x 600 shows at most that.
    set_preview_item(Rect{0, 0, 600, 500});
    struct Case {
        int width, height, cols, rows;
    };
    const Case cases[] = {{300, 300, 150, 150}, {2000, 2000, 250, 250}, {1000, 120, 250, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        host.set_image(c.width, c.height, 3);
        host.resamples.clear();
        toolbox::post_wait(2);
        toolbox::post_key(kEscapeChar);
        EXPECT_EQ(run_dialog(), kResultStopped);
        const ResampleCall* preview = nullptr;
        for (const ResampleCall& call : host.resamples)
            if (!host.into_destination(call.block)) preview = &call;
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->block.cols, c.cols);
        EXPECT_EQ(preview->block.rows, c.rows);
    }
}

TEST_F(PreviewDialog, EveryAllocationFailingInTurn) {
    // Each allocation from the Continue that runs the dialog on, failed in
    // turn: the dialog's own (template, item list, preview buffer, graph
    // port) end the run as out of memory, or as stopped after the alert when
    // the template itself could not be had for another reason; a preview's
    // tables only cost that preview; the run's tables, out of memory. Never
    // a leak, never a block released twice.
    toolbox::set_alert_handler([](int16_t) { return int16_t(1); });
    bool sawSuccess = false, sawMemFull = false;
    for (int n = 1; n < 60 && !sawSuccess; ++n) {
        SCOPED_TRACE(n);
        TestHost fresh;
        fresh.set_image(120, 90, 3);
        fresh.set_params(30, 4, int16_t(n % 3));
        const int64_t live = toolbox::live_blocks();
        ASSERT_EQ(fresh.call(kSelectorParameters), 0);
        ASSERT_EQ(fresh.call(kSelectorPrepare), 0);
        ASSERT_EQ(fresh.call(kSelectorStart), 0);
        toolbox::reset_memory_counters();
        toolbox::post_key(kReturnChar);
        fresh.deliver_buffers();
        toolbox::fail_nth_allocation(n);
        int16_t result = fresh.call(kSelectorContinue);
        const bool failed = toolbox::allocation_count() >= n;
        toolbox::fail_nth_allocation(0);
        toolbox::discard_input();
        while (result == 0 && fresh.record.srcRect.bottom != fresh.record.srcRect.top) {
            fresh.deliver_buffers();
            result = fresh.call(kSelectorContinue);
        }
        EXPECT_EQ(fresh.call(kSelectorFinish), 0);
        EXPECT_TRUE(result == 0 || result == memFullErr) << result;
        if (!failed) {
            EXPECT_EQ(result, 0);
        }
        sawSuccess = !failed && result == 0;
        sawMemFull |= result == memFullErr;
        EXPECT_EQ(toolbox::live_blocks(), live) << "a block left behind";
        EXPECT_EQ(toolbox::bad_releases(), 0);
        EXPECT_FALSE(toolbox::handle_locked(fresh.record.paramHandle));
        EXPECT_EQ(FrontWindow(), nullptr) << "the dialog stayed open";
    }
    EXPECT_TRUE(sawSuccess) << "the sweep never got past the last allocation";
    EXPECT_TRUE(sawMemFull);
    toolbox::set_alert_handler(nullptr);
}

TEST_F(PreviewDialog, LooksAsStoredInEachStyle) {
    // The dialog as it first appears, preview computed, against a stored
    // picture per style (the ridges pick each sampling step of the graph);
    // set ONDULE_UPDATE_PICTURES=1 to store new ones after a deliberate change.
    struct Case {
        int16_t style, amount, ridges;
        const char* name;
    };
    const Case cases[] = {
        {kStyleAngular, 40, 5, "preview_angular"},
        {kStyleRadialScale, 70, 8, "preview_radial"},
        {kStyleDiagonalShift, -60, 12, "preview_diagonal"},
    };
    // A picture worth looking at: a colour grid with dark lines every 16 pixels.
    host.set_image(320, 240, 3);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t* p = host.src.data() + size_t(y) * host.srcStride + size_t(x) * 3;
            const bool line = x % 16 == 0 || y % 16 == 0;
            p[0] = line ? 20 : uint8_t(x * 255 / 319);
            p[1] = line ? 20 : uint8_t(y * 255 / 239);
            p[2] = line ? 20 : uint8_t(255 - x * 255 / 319);
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.set_params(c.amount, c.ridges, c.style);
        const std::string stored = std::string(DIALOG_TEST_DATA) + "/" + c.name + ".png";
        const std::string shot = testing::TempDir() + c.name + ".png";
        bool saved = false;
        gOnHostEvent = [&](EventRecord*) {
            if (saved) return;
            std::string error;
            const Rect area{int16_t(kOriginV - 22), int16_t(kOriginH - 2), int16_t(kOriginV + 328),
                            int16_t(kOriginH + 460)};
            saved = toolbox::save_screen_png(shot, area, &error);
            EXPECT_TRUE(saved) << error;
        };
        toolbox::post_wait(2);
        toolbox::post_key(kEscapeChar);
        run_dialog();
        ASSERT_TRUE(saved);
        expect_as_stored(shot, stored);
    }
}
