// 16-bit files through the whole command: read at 16 bits, filtered at full
// precision, written at 16 bits in the same kind; JPEG rounds them to 8.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

#include "command_runner.h"
#include "pixel_conversions.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// A 16-bit PNG or TIFF as libpng or libtiff alone decode it, without the
// command's own reader.
Image read_deep_file(const std::string& path, PixelKind kind) {
    const bool png = path.compare(path.size() - 4, 4, ".png") == 0;
    int width = 0, height = 0;
    std::vector<std::vector<uint16_t>> rows;
    if (png) {
        FILE* file = std::fopen(path.c_str(), "rb");
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        png_init_io(p, file);
        png_read_info(p, info);
        width = int(png_get_image_width(p, info));
        height = int(png_get_image_height(p, info));
        std::vector<uint8_t> bytes(png_get_rowbytes(p, info));
        for (int y = 0; y < height; ++y) {
            png_read_row(p, bytes.data(), nullptr);
            std::vector<uint16_t>& row = rows.emplace_back(bytes.size() / 2);
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);  // high byte first
        }
        png_destroy_read_struct(&p, &info, nullptr);
        std::fclose(file);
    } else {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        width = int(w), height = int(h);
        for (int y = 0; y < height; ++y) {
            std::vector<uint16_t>& row = rows.emplace_back(TIFFScanlineSize(t) / 2);
            TIFFReadScanline(t, row.data(), uint32_t(y), 0);
        }
        TIFFClose(t);
    }
    Image image = Image::allocate(width, height, kind, 16);
    for (int y = 0; y < height; ++y)
        if (rows[size_t(y)].size() == size_t(width) * image.planes())
            std::copy(rows[size_t(y)].begin(), rows[size_t(y)].end(), image.row16(y));
    return image;
}

struct DeepCase {
    PixelKind kind;
    const char* extension;
};

std::string name_of(const DeepCase& c) {
    std::string name = std::string(c.extension) + "_" + ondule::name_of(c.kind);
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    return name;
}

const DeepCase kDeepCases[] = {
    {PixelKind::Gray, "png"}, {PixelKind::GrayAlpha, "png"}, {PixelKind::RGB, "png"},
    {PixelKind::RGBA, "png"}, {PixelKind::Gray, "tif"},      {PixelKind::GrayAlpha, "tif"},
    {PixelKind::RGB, "tif"},  {PixelKind::RGBA, "tif"},      {PixelKind::CMYK, "tif"},
};

class DeepFiles : public ::testing::TestWithParam<DeepCase> {};

// Amount 0 with nearest sampling is the identity, bit for bit, and the
// file written holds 16-bit samples of the same kind.
TEST_P(DeepFiles, AmountZeroWithNearestGivesBackEverySample) {
    const DeepCase& c = GetParam();
    TempFolder dir;
    const std::string in = dir.file(std::string("in.") + c.extension);
    const std::string out = dir.file(std::string("out.") + c.extension);
    const Image input = pattern_image16(61, 47, c.kind);
    write_image(input, in);
    ASSERT_EQ(stored_bit_depth(in), 16);
    const CommandResult r = run_ondule({"--amount", "0", "--interpolation", "nearest", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(stored_bit_depth(out), 16);
    const Image back = read_deep_file(out, c.kind);
    EXPECT_TRUE(same_pixels(back, input)) << differing_bytes(back, input) << " bytes differ";
    EXPECT_STREQ(ondule::name_of(read_image(out).kind), ondule::name_of(c.kind));
}

// The same picture at 8 and at 16 bits (each sample times 257), filtered
// alike, comes out alike but for the 16-bit one's finer steps: the filter
// reads and writes every sample at full precision, and the alpha weights
// do not depend on the depth. With one thread and with all.
TEST_P(DeepFiles, FilteredAtFullPrecision) {
    const DeepCase& c = GetParam();
    TempFolder dir;
    const Image narrow = pattern_image(64, 48, c.kind);
    const std::string in8 = dir.file(std::string("in8.") + c.extension);
    const std::string in16 = dir.file(std::string("in16.") + c.extension);
    write_image(narrow, in8);
    write_image(widened(narrow), in16);
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const std::vector<std::string> filter = {"--amount", "30",        "--interpolation",
                                                 "bilinear", "--threads", threads};
        auto with = [&](std::vector<std::string> args, const std::string& in,
                        const std::string& out) {
            args.push_back(in);
            args.push_back(out);
            return args;
        };
        const std::string out8 = dir.file(std::string("out8.") + c.extension);
        const std::string out16 = dir.file(std::string("out16.") + c.extension);
        ASSERT_EQ(run_ondule(with(filter, in8, out8)).status, 0);
        const CommandResult r = run_ondule(with(filter, in16, out16));
        ASSERT_EQ(r.status, 0) << r.err;
        const Image v8 = read_image(out8), v16 = read_image(out16);
        ASSERT_EQ(v16.depth, 16);
        ASSERT_EQ(v16.kind, c.kind);
        size_t finer = 0, samples = size_t(v8.width) * v8.planes();
        for (int y = 0; y < v8.height; ++y)
            for (size_t i = 0; i < samples; ++i) {
                const int a = v8.row(y)[i], b = v16.row16(y)[i];
                ASSERT_LE(std::abs(b - 257 * a), 129) << "row " << y << " sample " << i;
                finer += b % 257 != 0;
            }
        EXPECT_GT(finer, samples * size_t(v8.height) / 4) << "16-bit results that are 8-bit ones";
    }
}

INSTANTIATE_TEST_SUITE_P(Depth, DeepFiles, ::testing::ValuesIn(kDeepCases),
                         [](const auto& info) { return name_of(info.param); });

// JPEG holds 8 bits: the samples are rounded, not cut, and the user is told.
TEST(DeepFiles, AJpegFromSixteenBitsIsRoundedAndSaysSo) {
    TempFolder dir;
    // Samples just below a half step up: rounding gives 1 more than cutting.
    Image input = Image::allocate(64, 48, PixelKind::Gray, 16);
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) input.row16(y)[x] = uint16_t(40 * 257 + 200);
    write_image(input, dir.file("in.png"));
    const CommandResult r = run_ondule(
        {"--amount", "0", "--interpolation", "nearest", dir.file("in.png"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("out.jpg: JPEG holds 8 bits a sample; 16-bit samples rounded to 8"),
              std::string::npos)
        << r.err;
    const Image back = read_image(dir.file("out.jpg"));
    ASSERT_EQ(back.depth, 8);
    EXPECT_EQ(back.row(20)[30], 41);
}

// PNG holds no CMYK: 16-bit ink becomes 16-bit RGB, each channel the
// paper's white times the ink's and the black's absence, rounded once.
TEST(DeepFiles, SixteenBitCmykBecomesSixteenBitRgbInAPng) {
    TempFolder dir;
    const Image ink = widened(pattern_image(40, 30, PixelKind::CMYK));
    write_image(ink, dir.file("in.tif"));
    ASSERT_EQ(run_ondule({"--quiet", "--amount", "0", "--interpolation", "nearest",
                          dir.file("in.tif"), dir.file("out.png")})
                  .status,
              0);
    const Image rgb = read_image(dir.file("out.png"));
    ASSERT_EQ(rgb.kind, PixelKind::RGB);
    ASSERT_EQ(rgb.depth, 16);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint16_t* px = ink.row16(y) + 4 * x;
                const double expected = (65535.0 - px[c]) * (65535.0 - px[3]) / 65535.0;
                ASSERT_LE(std::abs(rgb.row16(y)[3 * x + c] - expected), 0.5)
                    << "pixel " << x << "," << y << " channel " << c;
            }
}

// The plug-in reads the mask a byte a pixel: a 16-bit grey mask acts as the
// same mask at 8 bits.
TEST(DeepFiles, ASixteenBitMaskActsAsItsEightBitSelf) {
    TempFolder dir;
    write_image(pattern_image(80, 60, PixelKind::RGB), dir.file("in.png"));
    const Image mask = pattern_image(80, 60, PixelKind::Gray, 9);
    write_image(mask, dir.file("mask8.png"));
    write_image(widened(mask), dir.file("mask16.png"));
    for (const char* m : {"mask8", "mask16"})
        ASSERT_EQ(run_ondule({"--amount", "40", "--mask", dir.file(std::string(m) + ".png"),
                              dir.file("in.png"), dir.file(std::string(m) + "_out.png")})
                      .status,
                  0);
    EXPECT_TRUE(
        same_pixels(read_image(dir.file("mask8_out.png")), read_image(dir.file("mask16_out.png"))));
}

}  // namespace
}  // namespace ondule_test
