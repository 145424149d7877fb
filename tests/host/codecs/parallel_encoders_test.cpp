// PNG bands and TIFF strips compressed on several threads: read back
// straight through libpng and libtiff, every kind gives exactly the pixels
// written, at every level; the bands cost next to nothing in size; and an
// encoder whose rows stop coming writes no more, JPEG's bands too.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <csetjmp>
#include <thread>

#include "command_runner.h"
#include "errors.h"
#include "pixel_conversions.h"
#include "row_gate.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using ondule::EncodeSettings;
using ondule::FileFormat;

void ignore(const std::string&) {}

// libpng's own simplified reader, with nothing of the command's decoder.
Image read_with_libpng(const std::string& path, int channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(image.message);
    const png_uint_32 formats[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                   PNG_FORMAT_RGBA};
    image.format = formats[channels];
    const PixelKind kinds[] = {PixelKind::Gray, PixelKind::Gray, PixelKind::GrayAlpha,
                               PixelKind::RGB, PixelKind::RGBA};
    Image out = Image::allocate(int(image.width), int(image.height), kinds[channels]);
    // No colour conversion: the file's own samples.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    return out;
}

Image read_with_libtiff(const std::string& path, PixelKind kind) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) throw std::runtime_error("libtiff cannot open " + path);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    Image out = Image::allocate(int(width), int(height), kind);
    for (uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(tiff, out.row(int(y)), y, 0) < 0)
            throw std::runtime_error("libtiff cannot read a row");
    TIFFClose(tiff);
    return out;
}

// What PNG holds of a CMYK image.
Image as_rgb(const Image& cmyk) {
    Image rgb = Image::allocate(cmyk.width, cmyk.height, PixelKind::RGB);
    for (int y = 0; y < cmyk.height; ++y)
        ondule::cmyk_row_to_rgb(cmyk.row(y), rgb.row(y), cmyk.width);
    return rgb;
}

struct EncoderCase {
    PixelKind kind;
    int level;
    unsigned threads;
};

std::string case_name(const EncoderCase& c) {
    return std::to_string(ondule::planes_of(c.kind)) + "planes" +
           (c.kind == PixelKind::CMYK ? "_cmyk" : "") + "_level" + std::to_string(c.level) +
           "_threads" + std::to_string(c.threads);
}

class ParallelEncoders : public ::testing::TestWithParam<EncoderCase> {};

// Several bands and strips at every plane count; an odd width and a height
// that leaves a short last band.
TEST_P(ParallelEncoders, LibrariesReadBackExactlyThePixelsWritten) {
    const EncoderCase& c = GetParam();
    TempFolder dir;
    const Image image = pattern_image(701, 613, c.kind, 3);
    EncodeSettings settings;
    settings.compression = c.level;
    settings.threads = c.threads;
    ondule::encode_image(image, FileFormat::PNG, dir.file("out.png"), "out.png", settings, ignore);
    ondule::encode_image(image, FileFormat::TIFF, dir.file("out.tif"), "out.tif", settings, ignore);

    const bool cmyk = c.kind == PixelKind::CMYK;
    const Image png = read_with_libpng(dir.file("out.png"), cmyk ? 3 : image.planes());
    const Image expected = cmyk ? as_rgb(image) : pattern_image(701, 613, c.kind, 3);
    EXPECT_TRUE(same_pixels(png, expected)) << differing_bytes(png, expected);
    const Image tiff = read_with_libtiff(dir.file("out.tif"), c.kind);
    EXPECT_TRUE(same_pixels(tiff, image)) << differing_bytes(tiff, image);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, ParallelEncoders,
    ::testing::Values(EncoderCase{PixelKind::Gray, 2, 4}, EncoderCase{PixelKind::GrayAlpha, 9, 3},
                      EncoderCase{PixelKind::RGB, 2, 1}, EncoderCase{PixelKind::RGB, 2, 15},
                      EncoderCase{PixelKind::RGB, 0, 4}, EncoderCase{PixelKind::RGB, 3, 4},
                      EncoderCase{PixelKind::RGBA, 6, 4}, EncoderCase{PixelKind::CMYK, 1, 4}),
    [](const auto& info) { return case_name(info.param); });

// One libpng stream with the same filter and level, for the size.
void write_one_stream_png(const Image& image, const std::string& path, int level) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) FAIL() << "libpng failed";
    png_init_io(png, file);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

off_t file_size(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? s.st_size : -1;
}

// A photograph-sized band count: the bands, primed with the tail of the
// band above, stay within 3% of one stream.
TEST(ParallelPng, BandsCostLittleAgainstOneStream) {
    TempFolder dir;
    const Image image = pattern_image(2000, 1500, PixelKind::RGB, 5);
    for (const int level : {2, 6}) {
        EncodeSettings settings;
        settings.compression = level;
        settings.threads = 8;
        ondule::encode_image(image, FileFormat::PNG, dir.file("bands.png"), "bands.png", settings,
                             ignore);
        write_one_stream_png(image, dir.file("one.png"), level);
        const double ratio =
            double(file_size(dir.file("bands.png"))) / double(file_size(dir.file("one.png")));
        EXPECT_LE(ratio, 1.03) << "level " << level;
    }
}

// An encoder of bands on four threads, beside a filter that has so far
// finished rows 0 ... 299 of a 640 x 900 image.
struct HalfFiltered {
    TempFolder dir;
    const Image image = pattern_image(640, 900, PixelKind::RGB, 9);
    ondule::RowGate rows;
    EncodeSettings settings;
    HalfFiltered() {
        rows.publish(300);
        settings.threads = 4;
        settings.rows = &rows;
    }
    void encode(const char* name) {
        ondule::encode_image(image, *ondule::format_from_extension(name), dir.file(name), name,
                             settings, ignore);
    }
};
const char* const kBandEncoded[] = {"out.png", "out.tif", "out.jpg"};

// The filter fails half-way: the encoder stops at the rows it was promised,
// whatever was compressed ahead.
TEST(ParallelEncoders, AnAbandonedImageEndsTheEncodingAsCancelled) {
    for (const char* name : kBandEncoded) {
        HalfFiltered run;
        std::thread failing([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            run.rows.abandon();
        });
        EXPECT_THROW(run.encode(name), ondule::Cancelled) << name;
        failing.join();
    }
}

// The filter is slow below row 300: every band above it is written, and
// its rows given back, before any row below comes.
TEST(ParallelEncoders, WriteEachBandOnceItAndThoseAboveAreDone) {
    for (const char* name : kBandEncoded) {
        HalfFiltered run;
        std::thread encoder([&] { run.encode(name); });
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             run.rows.used_rows() == 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int usedBefore = run.rows.used_rows();
        run.rows.publish(900);
        encoder.join();
        EXPECT_GT(usedBefore, 0) << name;
        EXPECT_LE(usedBefore, 300) << name;
    }
}

}  // namespace
}  // namespace ondule_test
