// JPEG compressed in bands on several threads, one restart interval each:
// libjpeg reads it back without a warning to exactly the pixels of one
// serial scan of the same samples with the same settings, for every kind,
// depth and sampling, odd sizes and one-row images.
#include <gtest/gtest.h>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "command_runner.h"
#include "parallel_jpeg_writer.h"
#include "pixel_conversions.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using ondule::ChromaSampling;
using ondule::EncodeSettings;
using ondule::FileFormat;

void ignore(const std::string&) {}

struct ThrowingErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ThrowingErrors*>(cinfo->err)->jump, 1);
}

struct Decoded {
    Image image;
    long warnings = 0;
    unsigned restartInterval = 0;  // in MCUs
    unsigned mcus = 0;             // of the whole image
};

// The file's own samples: grey, RGB, or CMYK as stored (255 minus the ink).
Decoded read_with_libjpeg(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + path);
    jpeg_decompress_struct cinfo;
    ThrowingErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jump_out;
    Decoded out;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        throw std::runtime_error("libjpeg cannot read " + path);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    const PixelKind kind = cinfo.num_components == 1   ? PixelKind::Gray
                           : cinfo.num_components == 4 ? PixelKind::CMYK
                                                       : PixelKind::RGB;
    jpeg_start_decompress(&cinfo);
    out.image = Image::allocate(int(cinfo.output_width), int(cinfo.output_height), kind);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.image.row(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    out.restartInterval = cinfo.restart_interval;
    out.mcus = cinfo.MCUs_per_row * cinfo.total_iMCU_rows;
    jpeg_finish_decompress(&cinfo);
    out.warnings = cinfo.err->num_warnings;
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return out;
}

// What libjpeg takes of an image: 8 bits, alpha over white, ink inverted.
Image jpeg_samples(const Image& image) {
    const Image narrow = ondule::reduced_to_8_bits(image);
    const PixelKind kind = image.kind == PixelKind::GrayAlpha ? PixelKind::Gray
                           : image.kind == PixelKind::RGBA    ? PixelKind::RGB
                                                              : image.kind;
    Image out = Image::allocate(image.width, image.height, kind);
    for (int y = 0; y < image.height; ++y) {
        if (ondule::has_alpha(image.kind)) {
            ondule::flatten_row_onto_white(narrow.row(y), image.planes(), out.row(y), image.width);
            continue;
        }
        std::copy(narrow.row(y), narrow.row(y) + out.stride(), out.row(y));
        if (kind == PixelKind::CMYK) ondule::invert_bytes(out.row(y), out.stride());
    }
    return out;
}

struct BandCase {
    const char* name;
    PixelKind kind;
    int depth;
    ChromaSampling sampling;
    int width, height;
    unsigned threads;
    int quality = 92;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

int h_factor(ChromaSampling s) { return s == ChromaSampling::Full444 ? 1 : 2; }
int v_factor(ChromaSampling s) { return s == ChromaSampling::Quarter420 ? 2 : 1; }

class JpegBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(JpegBands, DecodeToTheSerialScansPixelsWithoutAWarning) {
    const BandCase& c = GetParam();
    TempFolder dir;
    const Image image = c.depth == 16 ? pattern_image16(c.width, c.height, c.kind, 7)
                                      : pattern_image(c.width, c.height, c.kind, 7);
    EncodeSettings settings;
    settings.jpegQuality = c.quality;
    settings.jpegSampling = c.sampling;
    settings.threads = c.threads;
    ondule::encode_image(image, FileFormat::JPEG, dir.file("bands.jpg"), "bands.jpg", settings,
                         ignore);
    // One scan, no restarts: the image as the serial writer codes it.
    write_jpeg_with_libjpeg(jpeg_samples(image), dir.file("serial.jpg"),
                            {c.quality, h_factor(c.sampling), v_factor(c.sampling)});

    const Decoded bands = read_with_libjpeg(dir.file("bands.jpg"));
    const Decoded serial = read_with_libjpeg(dir.file("serial.jpg"));
    EXPECT_EQ(bands.warnings, 0);
    EXPECT_TRUE(same_pixels(bands.image, serial.image))
        << differing_bytes(bands.image, serial.image);
    // Cut into bands, enough for the threads when the image has the rows.
    ASSERT_GT(bands.restartInterval, 0u);
    const unsigned intervals = (bands.mcus + bands.restartInterval - 1) / bands.restartInterval;
    const bool colour = c.kind == PixelKind::RGB || c.kind == PixelKind::RGBA;
    const int mcuHeight = 8 * (colour ? v_factor(c.sampling) : 1);
    const unsigned mcuRows = unsigned((c.height + mcuHeight - 1) / mcuHeight);
    EXPECT_GE(intervals, std::min(c.threads, mcuRows));
}

const BandCase kBandCases[] = {
    {"rgb_444_15threads", PixelKind::RGB, 8, ChromaSampling::Full444, 701, 613, 15},
    {"rgb_422_2threads", PixelKind::RGB, 8, ChromaSampling::Half422, 701, 613, 2},
    {"rgb_420_15threads", PixelKind::RGB, 8, ChromaSampling::Quarter420, 701, 613, 15},
    {"rgb_420_1thread_q75", PixelKind::RGB, 8, ChromaSampling::Quarter420, 699, 401, 1, 75},
    {"rgb16_444_2threads", PixelKind::RGB, 16, ChromaSampling::Full444, 333, 517, 2},
    {"rgba_420_15threads", PixelKind::RGBA, 8, ChromaSampling::Quarter420, 517, 333, 15},
    {"grey_15threads", PixelKind::Gray, 8, ChromaSampling::Full444, 401, 699, 15},
    {"grey_alpha16_2threads", PixelKind::GrayAlpha, 16, ChromaSampling::Full444, 257, 263, 2},
    {"cmyk_15threads", PixelKind::CMYK, 8, ChromaSampling::Full444, 319, 471, 15},
    {"one_row_420_15threads", PixelKind::RGB, 8, ChromaSampling::Quarter420, 333, 1, 15},
    {"one_column_420_15threads", PixelKind::RGB, 8, ChromaSampling::Quarter420, 1, 333, 15},
};

INSTANTIATE_TEST_SUITE_P(Kinds, JpegBands, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The command gives back the memory of rows once they are encoded: never
// before every band that reads them is written, though the bands below are
// compressed meanwhile (an image large enough to be mapped in huge pages).
TEST(JpegBandsOfTheCommand, RowsAreGivenBackOnlyOnceTheirBandIsWritten) {
    TempFolder dir;
    const Image image = pattern_image(2400, 1600, PixelKind::RGB, 11);
    write_jpeg_with_libjpeg(jpeg_samples(image), dir.file("serial.jpg"), {92, 1, 1});
    EncodeSettings settings;
    settings.jpegSampling = ChromaSampling::Full444;
    settings.threads = 15;
    settings.forgetEncodedRows = true;
    ondule::encode_image(image, FileFormat::JPEG, dir.file("bands.jpg"), "bands.jpg", settings,
                         ignore);
    const Decoded bands = read_with_libjpeg(dir.file("bands.jpg"));
    const Decoded serial = read_with_libjpeg(dir.file("serial.jpg"));
    EXPECT_TRUE(same_pixels(bands.image, serial.image))
        << differing_bytes(bands.image, serial.image);
}

// Whole MCU rows, an interval JPEG can count, and bands for every thread
// where there are rows enough: a 65500-wide image has room for a few MCU
// rows only.
TEST(JpegBandRows, AreWholeMcuRowsWithinTheIntervalLimit) {
    struct RowsCase {
        int width, height, planes, mcuWidth, mcuHeight;
        unsigned threads;
    };
    for (const RowsCase& c : {RowsCase{6000, 4000, 3, 8, 8, 15}, RowsCase{6000, 4000, 3, 16, 16, 1},
                              RowsCase{65500, 2000, 3, 8, 8, 15}, RowsCase{65500, 64, 1, 8, 8, 2},
                              RowsCase{17, 5, 3, 16, 16, 15}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const int rows =
            ondule::jpeg_band_rows(c.width, c.height, c.planes, c.mcuWidth, c.mcuHeight, c.threads);
        EXPECT_EQ(rows % c.mcuHeight, 0);
        EXPECT_GT(rows, 0);
        const int mcusPerRow = (c.width + c.mcuWidth - 1) / c.mcuWidth;
        EXPECT_LE(mcusPerRow * (rows / c.mcuHeight), 65535);
        const int mcuRows = (c.height + c.mcuHeight - 1) / c.mcuHeight;
        const int bands = (c.height + rows - 1) / rows;
        EXPECT_GE(bands, std::min(int(c.threads), mcuRows));
    }
}

}  // namespace
}  // namespace ondule_test
