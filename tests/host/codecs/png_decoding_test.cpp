// The PNG decoder reads the pixels libpng reads, byte for byte, whichever
// way it gets them: from the whole IDAT stream at once, or through libpng
// for the kinds and files that stay with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <vector>

#include "command_runner.h"
#include "png_chunks.h"
#include "png_pixel_stream.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// Each test writes a PNG of a chosen kind and layout with libpng, decodes it with the command's
// code and compares the bytes with a second decode by libpng. The reference is that decode and not
// the rows written, because expansion and byte order change the samples. A kind sets colour type,
// depth, transparency and interlacing; a layout sets filters, IDAT size and dimensions; each suite
// pairs every kind in its list with every layout.
struct PngKind {
    const char* name;
    int colourType;
    int depth;
    bool transparency = false;  // a tRNS chunk
    bool interlaced = false;
};

// Channels as stored in the file: a palette index counts as one, and a tRNS chunk adds none, since
// its alpha appears only when libpng expands the pixels.
int png_get_channels_of(const PngKind& kind) {
    switch (kind.colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// Holds only for kinds that need no expansion: a palette would fall to Gray here, though it
// decodes to colour. WholeStream alone calls it, with kStreamKinds, which has no palette.
PixelKind pixel_kind_of(const PngKind& kind) {
    switch (kind.colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return PixelKind::GrayAlpha;
        case PNG_COLOR_TYPE_RGB: return PixelKind::RGB;
        case PNG_COLOR_TYPE_RGB_ALPHA: return PixelKind::RGBA;
        default: return PixelKind::Gray;
    }
}

// Samples of each channel from the row, column and channel, with runs and
// noise, so that every filter has something to predict.
std::vector<png_byte> stored_row(const PngKind& kind, int width, int y) {
    const int channels = png_get_channels_of(kind);
    const size_t bits = size_t(width) * size_t(channels) * size_t(kind.depth);
    // Rounded up to whole bytes, as PNG packs depths under 8: 67 grey pixels of 1 bit take 9
    // bytes, 67 RGB pixels of 16 bits take 402.
    std::vector<png_byte> row((bits + 7) / 8);
    uint32_t noise = 2654435761u * uint32_t(y + 1);
    for (size_t i = 0; i < row.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const size_t x = i / size_t(channels);
        // With one channel, i = 65 and y = 40 give (195 + 200) / 2 = 197, plus 0 to 7 of noise,
        // plus 80: 277 to 284, which the cast wraps to 21 to 28. The value is made per byte, so
        // the two halves of a 16-bit sample get separate values.
        row[i] = png_byte((x * 3 + size_t(y) * 5) / 2 + ((noise >> 16) & 7) + (i % 3) * 40);
    }
    // An 8-bit index can reach 255, but write_png gives at most 16 palette entries; at 1 and 4
    // bits every index has its entry.
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE && kind.depth == 8)
        for (png_byte& index : row) index %= 16;
    return row;
}

struct Layout {
    int filters;       // PNG_FILTER_* flags libpng may choose among
    size_t idatBytes;  // the most one IDAT chunk holds
    const char* name;
    // Odd sizes, so that no row ends on a whole vector; the large one is
    // inflated in several steps and read in several pieces.
    int width = 67, height = 41;
};

void write_png(const std::string& path, const PngKind& kind, const Layout& layout, int width,
               int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filters);
    // libpng writes an IDAT chunk whenever this buffer fills, so 64 splits the compressed stream
    // into many chunks, while 1 << 20 holds a whole 67 x 41 image: even 16-bit RGBA is only 41 *
    // (1 + 536) = 22017 bytes before compression.
    png_set_compression_buffer_size(png, layout.idatBytes);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        png_byte alpha[16];
        for (int i = 0; i < 16; ++i) {
            palette[i] = {png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 7)};
            alpha[i] = png_byte(i * 17);
        }
        // libpng refuses more entries than the depth can index: 1 bit gets 2, while 4 and 8 bits
        // get 16.
        png_set_PLTE(png, info, palette, 1 << std::min(kind.depth, 4));
        if (kind.transparency)
            png_set_tRNS(png, info, alpha, 1 << std::min(kind.depth, 4), nullptr);
    } else if (kind.transparency) {
        // Without a palette, tRNS names one colour instead of a list of alpha values: a pixel
        // becomes transparent when each of its samples is 3 at the file's own depth.
        png_color_16 key{};
        key.red = key.green = key.blue = key.gray = 3;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) rows.push_back(stored_row(kind, width, y));
    for (auto& row : rows) pointers.push_back(row.data());
    // Takes all the rows at once because Adam7 goes over them in several passes. No byte swap is
    // set, so 16-bit samples go out in the order stored_row laid them.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The pixels as libpng reads them with the command's transformations: every
// kind expanded to 8 or 16 bits, 16-bit samples in the machine's order.
std::vector<uint8_t> libpng_pixels(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little)
        png_set_swap(png);
    png_set_interlace_handling(png);
    // Fixes the transformations, so they must all be set before it and the row size read after it:
    // a 67-pixel row of 4-bit palette indexes with tRNS is 34 bytes in the file but 67 * 4 = 268
    // once expanded, and the buffer must hold the latter.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::vector<uint8_t> pixels(rowBytes * height);
    std::vector<png_bytep> rows;
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(pixels.data() + y * rowBytes);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return pixels;
}

// Comparing vectors also compares their lengths, so an image that lacks an alpha plane or has the
// wrong depth fails too.
std::vector<uint8_t> pixels_of(const Image& image) {
    return std::vector<uint8_t>(image.data(), image.data() + image.byte_count());
}

const PngKind kStreamKinds[] = {
    {"grey8", PNG_COLOR_TYPE_GRAY, 8},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

// Kinds libpng expands, and interlaced files: they stay with libpng.
const PngKind kLibpngKinds[] = {
    {"grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, true},
    {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true},
    {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, true},
    {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true},
    {"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, true},
    {"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
};

// The first five hold libpng to one filter each, so a failing test names the filter; the others
// let it change filter from row to row within an image.
const Layout kLayouts[] = {
    {PNG_FILTER_NONE, 1 << 20, "none"},   {PNG_FILTER_SUB, 1 << 20, "sub"},
    {PNG_FILTER_UP, 1 << 20, "up"},       {PNG_FILTER_AVG, 1 << 20, "average"},
    {PNG_FILTER_PAETH, 1 << 20, "paeth"}, {PNG_ALL_FILTERS, 1 << 20, "every_filter"},
    {PNG_ALL_FILTERS, 64, "small_idats"}, {PNG_ALL_FILTERS, 3 << 20, "large_image", 1201, 777},
};

class WholeStream : public ::testing::TestWithParam<std::tuple<PngKind, Layout>> {};

TEST_P(WholeStream, GivesLibpngsPixels) {
    const auto& [kind, layout] = GetParam();
    TempFolder dir;
    const std::string path = dir.file("in.png");
    const int width = layout.width, height = layout.height;
    write_png(path, kind, layout, width, height);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);

    // Straight through the stream's path, which must not hand the file back to libpng.
    const ondule::PngChunks chunks = ondule::walk_png_chunks(fd, uint64_t(st.st_size));
    ASSERT_TRUE(chunks.plain);
    Image image = ondule::allocate_for_pixel_stream(width, height, pixel_kind_of(kind), kind.depth);
    ondule::PixelStreamReader source(fd, chunks);
    EXPECT_EQ(ondule::decode_pixel_stream(source, image, nullptr), ondule::StreamOutcome::Decoded);
    close(fd);
    EXPECT_EQ(pixels_of(image), libpng_pixels(path));

    // The same file again through read_image, where the test does not choose the path.
    EXPECT_EQ(pixels_of(read_image(path)), libpng_pixels(path));
}

INSTANTIATE_TEST_SUITE_P(PngDecoding, WholeStream,
                         ::testing::Combine(::testing::ValuesIn(kStreamKinds),
                                            ::testing::ValuesIn(kLayouts)),
                         [](const auto& info) {
                             // Test names must be unique and hold only letters, digits and
                             // underscores, as in rgb8_small_idats.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

class ThroughLibpng : public ::testing::TestWithParam<std::tuple<PngKind, Layout>> {};

TEST_P(ThroughLibpng, GivesLibpngsPixels) {
    const auto& [kind, layout] = GetParam();
    TempFolder dir;
    const std::string path = dir.file("in.png");
    write_png(path, kind, layout, layout.width, layout.height);
    EXPECT_EQ(pixels_of(read_image(path)), libpng_pixels(path));
}

// Small files declare a small window, large ones the whole 32 KB.
const Layout kLibpngLayouts[] = {
    {PNG_ALL_FILTERS, 256, "small_image"},
    {PNG_ALL_FILTERS, 1 << 20, "large_image", 1201, 777},
};

INSTANTIATE_TEST_SUITE_P(PngDecoding, ThroughLibpng,
                         ::testing::Combine(::testing::ValuesIn(kLibpngKinds),
                                            ::testing::ValuesIn(kLibpngLayouts)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace ondule_test
