// Service 16 on its own: pixel centres, edge policies, alpha weighting, and
// the vector kernel agreeing with the scalar one bit for bit.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "resample_kernels.h"
#include "resampler.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using namespace ondule;

constexpr Fixed kOne = 0x10000;

struct Sampling {
    ResampleMethod method;
    EdgePolicy edge;
};

// Resamples plane `plane` of `image`, 8-bit or 16-bit, at the given (row,
// column) pairs into rows of 16 samples of dstBytes bytes each.
std::vector<uint16_t> resample_samples(const Image& image, int plane,
                                       const std::vector<Fixed>& coords, Sampling s,
                                       int32_t dstBytes, unsigned threads = 3) {
    ThreadPool pool(threads);
    Resampler resampler(pool, s.edge);
    const int32_t bytes = image.sample_bytes();
    resampler.set_alpha_layout(AlphaLayout{image.data(), image.data() + image.byte_count(),
                                           image.planes(), alpha_plane_of(image.kind), bytes});
    const int16_t cols = 16;
    const int16_t rows = int16_t(coords.size() / 2 / cols);
    std::vector<uint16_t> wide(size_t(rows) * cols);
    std::vector<uint8_t> narrow(dstBytes == 1 ? wide.size() : 0);
    ResampleBlock block{};
    block.coords = const_cast<Fixed*>(coords.data());
    block.srcBase = const_cast<uint8_t*>(image.data()) + plane * bytes;
    block.dstBase = dstBytes == 1 ? narrow.data() : reinterpret_cast<uint8_t*>(wide.data());
    block.rows = rows;
    block.cols = cols;
    block.srcRowStride = int32_t(image.stride());
    block.srcColStride = int32_t(image.pixel_bytes());
    block.dstRowStride = cols * dstBytes;
    block.dstColStride = dstBytes;
    block.boundsTop = 0;
    block.boundsBottom = int16_t(image.height);
    block.boundsLeft = 0;
    block.boundsRight = int16_t(image.width);
    block.method = int16_t(s.method);
    resampler.resample(block, SampleSizes{bytes, dstBytes});
    if (dstBytes == 1) std::copy(narrow.begin(), narrow.end(), wide.begin());
    return wide;
}

std::vector<uint8_t> resample(const Image& image, int plane, const std::vector<Fixed>& coords,
                              Sampling s, unsigned threads = 3) {
    const std::vector<uint16_t> wide = resample_samples(image, plane, coords, s, 1, threads);
    return std::vector<uint8_t>(wide.begin(), wide.end());
}

// Every pixel of the image, in order, 16 per destination row.
std::vector<Fixed> every_pixel(const Image& image) {
    std::vector<Fixed> coords;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            coords.push_back(y * kOne);
            coords.push_back(x * kOne);
        }
    return coords;
}

const Sampling kAllSamplings[] = {
    {ResampleMethod::Nearest, EdgePolicy::Clamp}, {ResampleMethod::Bilinear, EdgePolicy::Clamp},
    {ResampleMethod::Bicubic, EdgePolicy::Clamp}, {ResampleMethod::Bilinear, EdgePolicy::Mirror},
    {ResampleMethod::Bicubic, EdgePolicy::Wrap},  {ResampleMethod::Nearest, EdgePolicy::Wrap},
};

std::string name_of(const Sampling& s) {
    const char* methods[] = {"nearest", "bilinear", "bicubic"};
    const char* edges[] = {"clamp", "mirror", "wrap"};
    return std::string(methods[int(s.method)]) + "_" + edges[int(s.edge)];
}

class Resampling : public ::testing::TestWithParam<Sampling> {};

// Edge pixels included: the taps beyond them carry zero weight.
TEST_P(Resampling, AnIntegerPositionReturnsThatPixelExactly) {
    for (PixelKind kind : {PixelKind::RGB, PixelKind::RGBA, PixelKind::GrayAlpha}) {
        const Image image = pattern_image(32, 9, kind);
        const std::vector<Fixed> coords = every_pixel(image);
        for (int p = 0; p < image.planes(); ++p) {
            const std::vector<uint8_t> out = resample(image, p, coords, GetParam());
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], image.data()[i * image.planes() + p])
                    << name_of(GetParam()) << " " << ondule::name_of(kind) << " plane " << p
                    << " pixel " << i;
        }
    }
}

// Random positions in and well beyond the image: the vector kernel on every
// instruction set this machine has, the scalar one and any number of
// threads give the same bytes, so results do not depend on the machine.
// Positions in a 50 x 45 image: most runs lie well inside, where the vector
// kernel works; the rest reach far outside, where the scalar kernel takes
// over.
std::vector<Fixed> random_positions(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<Fixed> inside(3 * kOne, 40 * kOne),
        anywhere(-6 * kOne, 60 * kOne);
    std::vector<Fixed> coords(2 * 16 * 4096);
    for (size_t i = 0; i < coords.size(); ++i)
        coords[i] = (i / 64) % 4 == 3 ? anywhere(random) : inside(random);
    return coords;
}

// Random positions in and well beyond the image: the vector kernel on every
// instruction set this machine has, the scalar one and any number of
// threads give the same samples, so results do not depend on the machine.
// At 16 bits too, into 16-bit samples and into the preview's bytes.
TEST_P(Resampling, VectorAndScalarKernelsAgree) {
    struct Depths {
        int image, dstBytes;
    };
    const std::vector<Fixed> coords = random_positions(42);
    for (const Depths d : {Depths{8, 1}, Depths{16, 2}, Depths{16, 1}})
        for (PixelKind kind : {PixelKind::RGB, PixelKind::RGBA, PixelKind::GrayAlpha}) {
            const Image image =
                d.image == 16 ? pattern_image16(50, 45, kind) : pattern_image(50, 45, kind);
            const int32_t bytes = image.sample_bytes();
            for (int p = 0; p < image.planes(); ++p) {
                std::vector<uint8_t> out(coords.size() / 2 * size_t(d.dstBytes));
                const int32_t alphaOffset =
                    ondule::has_alpha(kind) ? (image.planes() - 1 - p) * bytes : 0;
                RowJob job{coords.data(),
                           int32_t(coords.size() / 2),
                           out.data(),
                           d.dstBytes,
                           PlaneSource{image.data() + p * bytes, int32_t(image.stride()),
                                       int32_t(image.pixel_bytes()), 0, image.height, 0,
                                       image.width, alphaOffset, bytes},
                           GetParam().method,
                           GetParam().edge,
                           true,
                           d.dstBytes};
                resample_row_scalar(job);
                std::vector<uint16_t> scalar(coords.size() / 2);
                for (size_t i = 0; i < scalar.size(); ++i)
                    scalar[i] =
                        d.dstBytes == 1 ? out[i] : uint16_t(out[2 * i] | out[2 * i + 1] << 8);
                for (const KernelBuild& build : runnable_kernel_builds()) {
                    use_kernel_build(&build);
                    EXPECT_EQ(resample_samples(image, p, coords, GetParam(), d.dstBytes, 4), scalar)
                        << name_of(GetParam()) << " " << d.image << "-bit " << ondule::name_of(kind)
                        << " plane " << p << " into " << d.dstBytes << "-byte samples on "
                        << build.name;
                }
                use_kernel_build(nullptr);
            }
        }
}

// Bytes followed by a page that cannot be read, so that a read past them
// faults at once, in any build.
class GuardedBytes {
   public:
    explicit GuardedBytes(size_t bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mapped_ = (bytes + page - 1) / page * page + page;
        void* at =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<uint8_t*>(at);
        mprotect(base_ + mapped_ - page, page, PROT_NONE);
        data_ = base_ + mapped_ - page - bytes;
    }
    ~GuardedBytes() { munmap(base_, mapped_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() { return data_; }

   private:
    uint8_t* base_;
    uint8_t* data_;
    size_t mapped_;
};

// Positions whose taps are the image's last pixels, all inside it: between
// its last two rows and within two pixels of its right-hand edge.
std::vector<Fixed> corner_positions(uint32_t seed, int w, int h) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<Fixed> row((h - 2) * kOne, (h - 1) * kOne - 1),
        col((w - 3) * kOne, (w - 1) * kOne - 1);
    std::vector<Fixed> coords(2 * 16 * 256);
    for (size_t i = 0; i < coords.size(); i += 2)
        coords[i] = row(random), coords[i + 1] = col(random);
    return coords;
}

// The planes of a pixel sampled in one job, as the queue gathers a tile's
// planes, into a destination whose pixels are packed or whose planes lie
// apart: every build gives each plane what the scalar kernel gives it
// alone. The pixels end three bytes (what a word read at the last sample
// takes) before a page that cannot be read, so a read past them faults.
TEST_P(Resampling, AllPlanesOfAPixelAtOnceAgreeWithEachPlaneAlone) {
    struct Layout {
        PixelKind kind;
        int planes;  // the first this many of the kind's
        bool packed;
    };
    const Layout layouts[] = {
        {PixelKind::GrayAlpha, 2, true}, {PixelKind::RGB, 3, true},  {PixelKind::RGB, 3, false},
        {PixelKind::RGBA, 4, true},      {PixelKind::RGBA, 3, true}, {PixelKind::CMYK, 4, true},
        {PixelKind::CMYK, 4, false},
    };
    const int w = 50, h = 45;
    std::vector<Fixed> coords = random_positions(11);
    const std::vector<Fixed> corner = corner_positions(5, w, h);
    coords.insert(coords.end(), corner.begin(), corner.end());
    const int32_t count = int32_t(coords.size() / 2);
    for (const Layout& l : layouts) {
        const Image image = pattern_image(w, h, l.kind);
        GuardedBytes pixels(image.byte_count() + 3);
        std::copy(image.data(), image.data() + image.byte_count(), pixels.data());
        const int32_t pixelBytes = int32_t(image.pixel_bytes());
        const int alphaPlane = alpha_plane_of(l.kind);
        PlaneRowJob job{coords.data(),
                        count,
                        l.packed ? l.planes : 1,
                        l.planes,
                        {},
                        {},
                        GetParam().method,
                        GetParam().edge,
                        true,
                        1};
        std::vector<std::vector<uint8_t>> expected(size_t(l.planes));
        for (int p = 0; p < l.planes; ++p) {
            const int32_t alphaOffset = alphaPlane >= 0 ? alphaPlane - p : 0;
            job.planes[p] = PlaneSource{
                pixels.data() + p, int32_t(image.stride()), pixelBytes, 0, h, 0, w, alphaOffset, 1};
            expected[size_t(p)].resize(size_t(count));
            resample_row_scalar(RowJob{coords.data(), count, expected[size_t(p)].data(), 1,
                                       job.planes[p], job.method, job.edge, true, 1});
        }
        for (const KernelBuild& build : runnable_kernel_builds()) {
            // Packed: one buffer of whole pixels; apart: a buffer per plane.
            // Each ends at a page that cannot be written.
            std::vector<std::unique_ptr<GuardedBytes>> out;
            for (int p = 0; p < (l.packed ? 1 : l.planes); ++p)
                out.push_back(
                    std::make_unique<GuardedBytes>(size_t(count) * size_t(job.dstColStride)));
            for (int p = 0; p < l.planes; ++p)
                job.dst[p] = l.packed ? out[0]->data() + p : out[size_t(p)]->data();
            use_kernel_build(&build);
            resample_planes_row(job);
            use_kernel_build(nullptr);
            for (int p = 0; p < l.planes; ++p)
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(job.dst[p][size_t(i) * size_t(job.dstColStride)],
                              expected[size_t(p)][size_t(i)])
                        << name_of(GetParam()) << " " << l.planes << " planes of "
                        << ondule::name_of(l.kind) << (l.packed ? " packed" : " apart") << " on "
                        << build.name << ": plane " << p << " at " << i;
        }
    }
}

// An 8-bit image and the same at 16 bits (each sample times 257) sample
// alike: the taps, the edges and the alpha weights do not depend on the
// depth. A 16-bit result is the 8-bit one before rounding, so the two lie
// within half an 8-bit step; into the preview's bytes, within one.
TEST_P(Resampling, SixteenBitSamplesAreTheEightBitOnesAtFinerSteps) {
    const std::vector<Fixed> coords = random_positions(7);
    for (PixelKind kind :
         {PixelKind::Gray, PixelKind::RGB, PixelKind::RGBA, PixelKind::GrayAlpha}) {
        const Image narrow = pattern_image(50, 45, kind);
        const Image wide = widened(narrow);
        bool finerThanBytes = false;
        for (int p = 0; p < narrow.planes(); ++p) {
            const std::vector<uint8_t> v8 = resample(narrow, p, coords, GetParam());
            const std::vector<uint16_t> v16 = resample_samples(wide, p, coords, GetParam(), 2);
            const std::vector<uint16_t> preview = resample_samples(wide, p, coords, GetParam(), 1);
            for (size_t i = 0; i < v8.size(); ++i) {
                ASSERT_LE(std::abs(int(v16[i]) - 257 * int(v8[i])), 129)
                    << name_of(GetParam()) << " " << ondule::name_of(kind) << " plane " << p
                    << " at " << i;
                ASSERT_LE(std::abs(int(preview[i]) - int(v8[i])), 1) << "preview at " << i;
                finerThanBytes = finerThanBytes || v16[i] % 257 != 0;
            }
        }
        if (GetParam().method != ResampleMethod::Nearest) {
            EXPECT_TRUE(finerThanBytes) << "16-bit results that are only 8-bit ones widened";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resampler, Resampling, ::testing::ValuesIn(kAllSamplings),
                         [](const auto& info) { return name_of(info.param); });

struct EdgeCase {
    EdgePolicy edge;
    int row, col;              // an integer position outside a 4 x 5 image
    int expectRow, expectCol;  // the pixel it reads
};

TEST(EdgePolicies, APointOutsideReadsThePixelThePolicyNames) {
    const EdgeCase cases[] = {
        {EdgePolicy::Clamp, -3, 7, 0, 4},  {EdgePolicy::Clamp, 9, -1, 3, 0},
        {EdgePolicy::Mirror, -1, 5, 0, 4}, {EdgePolicy::Mirror, -3, 6, 2, 3},
        {EdgePolicy::Mirror, 9, -7, 1, 3}, {EdgePolicy::Wrap, -1, 5, 3, 0},
        {EdgePolicy::Wrap, 9, -7, 1, 3},
    };
    Image image = Image::allocate(5, 4, PixelKind::Gray);
    for (int i = 0; i < 20; ++i) image.data()[i] = uint8_t(10 * i);
    for (const EdgeCase& c : cases) {
        std::vector<Fixed> coords;
        for (int k = 0; k < 16; ++k) coords.insert(coords.end(), {c.row * kOne, c.col * kOne});
        for (ResampleMethod m :
             {ResampleMethod::Nearest, ResampleMethod::Bilinear, ResampleMethod::Bicubic})
            EXPECT_EQ(resample(image, 0, coords, {m, c.edge})[0],
                      image.row(c.expectRow)[c.expectCol])
                << "edge " << int(c.edge) << " at " << c.row << "," << c.col << " method "
                << int(m);
    }
}

// Opaque red beside transparent green: half-way between them the colour is
// still red, and the alpha is half.
TEST(AlphaWeighting, TransparentColourDoesNotBleed) {
    Image image = Image::allocate(16, 4, PixelKind::RGBA);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* px = image.row(y) + x * 4;
            const bool opaque = x < 8;
            px[0] = opaque ? 255 : 0;
            px[1] = opaque ? 0 : 255;
            px[2] = 0;
            px[3] = opaque ? 255 : 0;
        }
    std::vector<Fixed> coords;
    for (int k = 0; k < 16; ++k) coords.insert(coords.end(), {kOne, 7 * kOne + kOne / 2});
    for (ResampleMethod m : {ResampleMethod::Bilinear, ResampleMethod::Bicubic}) {
        EXPECT_EQ(resample(image, 0, coords, {m, EdgePolicy::Clamp})[0], 255) << int(m);
        EXPECT_EQ(resample(image, 1, coords, {m, EdgePolicy::Clamp})[0], 0) << int(m);
        EXPECT_NEAR(resample(image, 3, coords, {m, EdgePolicy::Clamp})[0], 128, 1) << int(m);
    }
}

}  // namespace
}  // namespace ondule_test
