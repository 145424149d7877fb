// The queued service 16 against the synchronous one: the same bytes for
// every method, edge policy and plane count though the plug-in's positions
// buffer is refilled at once; the preview's own buffer written before the
// call returns; tiles held back until the decoder has their rows; and
// nothing written after a stop or a decoder that failed.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <thread>

#include "resample_queue.h"
#include "resampler.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using namespace ondule;

constexpr Fixed kOne = 0x10000;
constexpr int kTile = 32;

struct QueueCase {
    ResampleMethod method;
    EdgePolicy edge;
    PixelKind kind;
    unsigned threads;
};

std::string case_name(const QueueCase& c) {
    const char* methods[] = {"nearest", "bilinear", "bicubic"};
    const char* edges[] = {"clamp", "mirror", "wrap"};
    return std::string(methods[int(c.method)]) + "_" + edges[int(c.edge)] + "_" +
           std::to_string(planes_of(c.kind)) + "planes_" + std::to_string(c.threads) + "threads";
}

AlphaLayout alpha_of(const Image& image) {
    return AlphaLayout{image.data(), image.data() + image.byte_count(), image.planes(),
                       alpha_plane_of(image.kind)};
}

// A block as the plug-in hands it over for one plane of the tile whose
// top-left corner is (top, left) of the output.
ResampleBlock block_for(const Image& source, uint8_t* dst, int32_t dstRowStride,
                        int32_t dstColStride, const std::vector<Fixed>& coords, int plane, int rows,
                        int cols, ResampleMethod method) {
    ResampleBlock b{};
    b.coords = const_cast<Fixed*>(coords.data());
    b.srcBase = const_cast<uint8_t*>(source.data()) + plane;
    b.dstBase = dst + plane;
    b.rows = int16_t(rows);
    b.cols = int16_t(cols);
    b.srcRowStride = int32_t(source.stride());
    b.srcColStride = source.planes();
    b.dstRowStride = dstRowStride;
    b.dstColStride = dstColStride;
    b.boundsTop = 0;
    b.boundsBottom = int16_t(source.height);
    b.boundsLeft = 0;
    b.boundsRight = int16_t(source.width);
    b.method = int16_t(method);
    return b;
}

// Positions of one tile: most well inside, some beyond every edge.
void fill_tile(std::vector<Fixed>& coords, std::mt19937& random, const Image& source) {
    std::uniform_int_distribution<Fixed> inside(2 * kOne, (source.height - 3) * kOne);
    std::uniform_int_distribution<Fixed> anywhere(-5 * kOne, (source.width + 5) * kOne);
    for (size_t i = 0; i < coords.size(); ++i)
        coords[i] = (i / 16) % 5 == 4 ? anywhere(random) : inside(random);
}

class Queue : public ::testing::TestWithParam<QueueCase> {};

// The plug-in's way: one buffer of positions, refilled for every tile as
// soon as the planes of the one before are handed over.
TEST_P(Queue, GivesTheSynchronousBytesThoughThePositionsAreReused) {
    const QueueCase& c = GetParam();
    const Image source = pattern_image(90, 70, c.kind, 4);
    const int planes = source.planes();
    Image queued = Image::allocate(4 * kTile, 3 * kTile, c.kind);
    Image direct = Image::allocate(4 * kTile, 3 * kTile, c.kind);
    ThreadPool pool(1);
    Resampler resampler(pool, c.edge);
    resampler.set_alpha_layout(alpha_of(source));
    std::mt19937 random(7);
    std::vector<Fixed> coords(2 * kTile * kTile);
    {
        ResampleQueue queue(c.threads, c.edge, alpha_of(source), queued,
                            QueueSource{&source, nullptr});
        for (int top = 0; top < queued.height; top += kTile)
            for (int left = 0; left < queued.width; left += kTile) {
                fill_tile(coords, random, source);
                for (int p = 0; p < planes; ++p) {
                    uint8_t* at = queued.row(top) + size_t(left) * planes;
                    queue.submit(block_for(source, at, int32_t(queued.stride()), planes, coords, p,
                                           kTile, kTile, c.method));
                    resampler.resample(block_for(source, direct.row(top) + size_t(left) * planes,
                                                 int32_t(direct.stride()), planes, coords, p, kTile,
                                                 kTile, c.method));
                }
                queue.seal();
            }
        ASSERT_TRUE(queue.drain());
        EXPECT_EQ(queue.written_pixels(), int64_t(queued.width) * queued.height);
    }
    EXPECT_TRUE(same_pixels(queued, direct)) << differing_bytes(queued, direct) << " bytes differ";
}

INSTANTIATE_TEST_SUITE_P(
    Resampler, Queue,
    ::testing::Values(QueueCase{ResampleMethod::Nearest, EdgePolicy::Wrap, PixelKind::Gray, 4},
                      QueueCase{ResampleMethod::Bilinear, EdgePolicy::Clamp, PixelKind::RGB, 1},
                      QueueCase{ResampleMethod::Bilinear, EdgePolicy::Clamp, PixelKind::RGB, 15},
                      QueueCase{ResampleMethod::Bilinear, EdgePolicy::Mirror, PixelKind::RGBA, 4},
                      QueueCase{ResampleMethod::Bicubic, EdgePolicy::Clamp, PixelKind::RGBA, 15},
                      QueueCase{ResampleMethod::Bicubic, EdgePolicy::Wrap, PixelKind::GrayAlpha, 3},
                      QueueCase{ResampleMethod::Bicubic, EdgePolicy::Mirror, PixelKind::CMYK, 4}),
    [](const auto& info) { return case_name(info.param); });

// The preview resamples into a small buffer of its own, fewer planes than
// the image has, and draws it at once: each call is done when it returns,
// even with output tiles queued before it.
TEST(QueuePreview, AForeignBufferIsWrittenBeforeTheCallReturns) {
    const Image source = pattern_image(80, 60, PixelKind::RGBA, 2);
    Image output = Image::allocate(80, 60, PixelKind::RGBA);
    ThreadPool pool(1);
    Resampler resampler(pool, EdgePolicy::Clamp);
    resampler.set_alpha_layout(alpha_of(source));
    ResampleQueue queue(8, EdgePolicy::Clamp, alpha_of(source), output,
                        QueueSource{&source, nullptr});
    std::mt19937 random(3);
    std::vector<Fixed> coords(2 * kTile * kTile);
    fill_tile(coords, random, source);
    for (int p = 0; p < 4; ++p)
        queue.submit(block_for(source, output.data(), int32_t(output.stride()), 4, coords, p, kTile,
                               kTile, ResampleMethod::Bicubic));
    const int shown = 3;  // the preview shows the colour planes only
    for (int preview = 0; preview < 3; ++preview) {
        fill_tile(coords, random, source);
        std::vector<uint8_t> buffer(size_t(kTile) * kTile * shown, 0xEE),
            expected(buffer.size(), 0x11);
        for (int p = 0; p < shown; ++p) {
            queue.submit(block_for(source, buffer.data(), kTile * shown, shown, coords, p, kTile,
                                   kTile, ResampleMethod::Bilinear));
            resampler.resample(block_for(source, expected.data(), kTile * shown, shown, coords, p,
                                         kTile, kTile, ResampleMethod::Bilinear));
        }
        EXPECT_EQ(buffer, expected) << "preview " << preview;
    }
    EXPECT_TRUE(queue.drain());
}

// The decoder has delivered the first rows only: a tile that reaches below
// them waits, and its output rows are not published, until they come.
TEST(QueueSourceRows, ATileWaitsForTheRowsItsPositionsReach) {
    const Image source = pattern_image(64, 200, PixelKind::RGB, 5);
    Image output = Image::allocate(kTile, kTile, PixelKind::RGB);
    std::memset(output.data(), 0xAB, output.byte_count());
    RowGate decoded, finished;
    decoded.publish(100);
    ResampleQueue queue(4, EdgePolicy::Clamp, alpha_of(source), output,
                        QueueSource{&source, &decoded});
    std::vector<Fixed> coords(2 * kTile * kTile);
    for (int i = 0; i < kTile * kTile; ++i) {
        coords[2 * i] =
            (120 + i % 50) * kOne + kOne / 3;  // rows 120 ... 169, and the next for the taps
        coords[2 * i + 1] = (i % 60) * kOne;
    }
    for (int p = 0; p < 3; ++p)
        queue.submit(block_for(source, output.data(), int32_t(output.stride()), 3, coords, p, kTile,
                               kTile, ResampleMethod::Bilinear));
    queue.publish_when_written(finished, kTile);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(queue.written_pixels(), 0);
    EXPECT_EQ(finished.published(), 0);
    EXPECT_EQ(output.data()[0], 0xAB);
    std::thread decoder([&] {
        decoded.publish(170);  // one short of what the last taps reach
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        decoded.publish(171);
    });
    ASSERT_TRUE(queue.drain());
    decoder.join();
    EXPECT_EQ(finished.published(), kTile);
    EXPECT_EQ(queue.written_pixels(), kTile * kTile);
}

struct StopCase {
    const char* name;
    void (*stop)(ResampleQueue& queue, RowGate& decoded);
};

// A stop, or a decoder that gives up, before the tile's rows come: the
// output is never touched and no output row is published.
const StopCase kStops[] = {
    {"cancelled", [](ResampleQueue& q, RowGate&) { q.cancel(); }},
    {"decoder_failed", [](ResampleQueue&, RowGate& d) { d.abandon(); }},
};

class QueueStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(QueueStop, WritesNothingMore) {
    const Image source = pattern_image(64, 200, PixelKind::Gray, 5);
    Image output = Image::allocate(kTile, kTile, PixelKind::Gray);
    std::memset(output.data(), 0xAB, output.byte_count());
    RowGate decoded, finished;
    decoded.publish(10);
    ResampleQueue queue(4, EdgePolicy::Clamp, alpha_of(source), output,
                        QueueSource{&source, &decoded});
    std::vector<Fixed> coords(2 * kTile * kTile, 150 * kOne);
    queue.submit(block_for(source, output.data(), int32_t(output.stride()), 1, coords, 0, kTile,
                           kTile, ResampleMethod::Nearest));
    queue.publish_when_written(finished, kTile);
    GetParam().stop(queue, decoded);
    EXPECT_FALSE(queue.drain());
    decoded.publish(200);
    queue.submit(block_for(source, output.data(), int32_t(output.stride()), 1, coords, 0, kTile,
                           kTile, ResampleMethod::Nearest));
    EXPECT_FALSE(queue.drain());
    EXPECT_EQ(finished.published(), 0);
    for (size_t i = 0; i < output.byte_count(); ++i) ASSERT_EQ(output.data()[i], 0xAB) << i;
}

INSTANTIATE_TEST_SUITE_P(Resampler, QueueStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondule_test
