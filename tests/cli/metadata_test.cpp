// Files as cameras, scanners and editors make them: each keeps its kind,
// its pixels (amount 0, nearest) and what it says about itself.
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <cmath>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <functional>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using ondule::ImageNotes;

// Builds small PNG, TIFF and JPEG inputs with libpng, libtiff and libjpeg, runs the command on
// them and reads the outputs back with the same libraries. In the table-driven test a case first
// writes its input and returns the pixels the command should see, then the output's kind, pixels
// and kept details are compared with that. The plain tests at the end cover stripping, the faulty
// profile, Exif beside XMP, and TIFF storage tags. The size matters to packed rows: 37 samples
// fill 18 and a half bytes at 4 bits, and 4 bytes plus 5 bits at 1 bit.
constexpr int kWidth = 37, kHeight = 29;

// The chunk types of a PNG file, in order.
std::vector<std::string> png_chunks(const std::string& path) {
    const std::string bytes = read_file(path);
    std::vector<std::string> types;
    // Starts after the 8-byte signature; the bound keeps the length and type fields readable, so a
    // file cut short ends the walk.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // PNG stores lengths big-endian, highest byte first.
        const size_t length = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
        types.push_back(bytes.substr(at + 4, 4));
        // A chunk is 4 bytes of length, 4 of type, the data and a 4-byte CRC, and the length
        // counts the data alone. IHDR holds 13 bytes, so the second chunk starts at 8 + 12 + 13 =
        // 33.
        at += 12 + length;
    }
    return types;
}

// Searches the whole file, so a chunk placed after the pixel data is found as well.
bool has_chunk(const std::string& path, const std::string& type) {
    const auto types = png_chunks(path);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// What libpng itself reads of a written file's colour and text chunks.
struct PngFacts {
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    // libpng's getters leave their outputs alone when a chunk is absent, so these starting values
    // mean "not in the file". For the rendering intent 0 is a real value, hence -1.
    int unit = -1;
    double gamma = 0;
    double whiteX = 0;
    int srgbIntent = -1;
    int backgroundGrey = -1;
    bool hasProfile = false;
    std::vector<std::pair<std::string, std::string>> text;
};

PngFacts png_facts(const std::string& path) {
    PngFacts f;
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // Reads up to the first IDAT and no further, so text stored after the pixels would not show up
    // in these facts.
    png_read_info(png, info);
    png_get_pHYs(png, info, &f.xPerMetre, &f.yPerMetre, &f.unit);
    png_get_gAMA(png, info, &f.gamma);
    // The getter takes eight outputs: white x and y, then x and y for red, green and blue. Only
    // white x is kept.
    double unused[7];
    png_get_cHRM(png, info, &f.whiteX, &unused[0], &unused[1], &unused[2], &unused[3], &unused[4],
                 &unused[5], &unused[6]);
    png_get_sRGB(png, info, &f.srgbIntent);
    png_color_16p background = nullptr;
    // The pointer leads into memory that info owns, so the grey value is copied out before the
    // structs are destroyed.
    if (png_get_bKGD(png, info, &background)) f.backgroundGrey = background->gray;
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 length;
    f.hasProfile = png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0;
    png_textp text;
    int count = 0;
    png_get_text(png, info, &text, &count);
    // libpng gives the length of tEXt and zTXt in text_length, and that of iTXt in itxt_length
    // with text_length at 0, so whichever is set is used. The strings belong to info and must be
    // copied before it goes.
    for (int i = 0; i < count; ++i)
        f.text.emplace_back(text[i].key,
                            std::string(text[i].text, text[i].text_length ? text[i].text_length
                                                                          : text[i].itxt_length));
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return f;
}

// A grey PNG with the chunks a photographer's editor writes.
Image write_described_png(const std::string& path) {
    Image image = pattern_image(kWidth, kHeight, PixelKind::Gray);
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // Pixels per metre: 11811 * 0.0254 is 300 ppi across and 5906 * 0.0254 is 150 ppi down. The
    // unequal axes let a test notice if the two are swapped or one is used for both.
    png_set_pHYs(png, info, 11811, 5906, PNG_RESOLUTION_METER);
    png_set_gAMA(png, info, 1 / 2.2);
    png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
    png_color_16 background{};
    background.gray = 200;
    png_set_bKGD(png, info, &background);
    const std::string longComment(3000, 'w');
    // Zeroing leaves the language fields null and the lengths that a text type does not use at 0.
    png_text text[3] = {};
    text[0].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = const_cast<char*>("Title");
    text[0].text = const_cast<char*>("Harbour at dawn");
    text[0].text_length = 15;
    text[1].compression = PNG_TEXT_COMPRESSION_zTXt;
    text[1].key = const_cast<char*>("Comment");
    text[1].text = const_cast<char*>(longComment.c_str());
    text[1].text_length = longComment.size();
    text[2].compression = PNG_ITXT_COMPRESSION_NONE;
    text[2].key = const_cast<char*>("Author");
    text[2].text = const_cast<char*>("Zo\xC3\xAB");
    // Counted in bytes, not characters: the last letter takes two bytes in UTF-8, so three letters
    // make 4.
    text[2].itxt_length = 4;
    png_set_text(png, info, text, 3);
    // Writes the header and the chunks set so far, which puts the text before the pixels, where
    // png_facts can read it back.
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) png_write_row(png, image.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return image;
}

// Writes an RGB pattern and lets the caller add chunks; returns the pixels written.
Image write_png_with(const std::string& path,
                     const std::function<void(png_structp, png_infop)>& chunks) {
    Image image = pattern_image(kWidth, kHeight, PixelKind::RGB);
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // Has to run between png_set_IHDR and png_write_info: the latter is what writes the chunks set
    // on info ahead of the pixels.
    chunks(png, info);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return image;
}

// Such files come from other software; libpng would not write one itself,
// so the profile's chunk is written by hand after IHDR.
Image write_png_with_faulty_profile(const std::string& path) {
    // Starts from a complete, plain PNG, then splices the profile chunk into its bytes.
    Image image = write_png_with(path, [](png_structp, png_infop) {});
    const std::vector<uint8_t> profile = known_faulty_srgb_profile();
    // Chunk type, then the profile's name with its ending null, then compression method 0
    // (deflate). The compressed profile follows.
    std::vector<uint8_t> body = {'i', 'C', 'C', 'P', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    // Goes in as the buffer's capacity, the worst case for this input, and comes out of compress
    // as the size really used; only that many bytes are appended.
    uLongf packed = compressBound(uLong(profile.size()));
    std::vector<uint8_t> deflated(packed);
    compress(deflated.data(), &packed, profile.data(), uLong(profile.size()));
    body.insert(body.end(), deflated.begin(), deflated.begin() + long(packed));
    std::string chunk(4, '\0');
    // The length leaves out the 4 type bytes at the front of body, while the CRC below covers type
    // and data but not the length.
    const uint32_t length = uint32_t(body.size() - 4);
    for (int i = 0; i < 4; ++i) chunk[size_t(i)] = char(length >> (24 - 8 * i));
    chunk.append(body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
    for (int i = 0; i < 4; ++i) chunk += char(crc >> (24 - 8 * i));
    std::string bytes = read_file(path);
    // IHDR takes 25 bytes: 4 of length, 4 of type, 13 of data and 4 of CRC. The profile has to
    // stand before the pixel data to be valid, and here it comes directly after IHDR.
    bytes.insert(8 + 25, chunk);  // after the signature and IHDR
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return image;
}

// Filled by position in the cases below, so the order of the members matters. An empty palette, a
// resolution of 0 or a fill order of 0 leaves that tag out of the file.
struct TiffSetup {
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    const char* mode = "w";
    std::vector<uint16_t> palette;  // red, green and blue entries in turn
    float resolution = 0;
    uint16_t fillOrder = 0;
};

// Rows of stored samples as the setup packs them, from 8-bit values.
void write_tiff(const std::string& path, const TiffSetup& s, const Image& values) {
    TIFF* t = TIFFOpen(path.c_str(), s.mode);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(values.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(values.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Two samples are grey and alpha, four are RGB and alpha; the extra one is declared as alpha
    // that has not been multiplied into the colour.
    if (s.samples == 2 || s.samples == 4) {
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    if (!s.palette.empty()) {
        // libtiff takes three separate tables and reads 2^bits entries from each, so the palette
        // must hold 3 * 2^bits values: 48 at 4 bits, 768 at 8.
        const size_t n = s.palette.size() / 3;
        TIFFSetField(t, TIFFTAG_COLORMAP, s.palette.data(), s.palette.data() + n,
                     s.palette.data() + 2 * n);
    }
    if (s.resolution > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, s.resolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, s.resolution);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (s.fillOrder) TIFFSetField(t, TIFFTAG_FILLORDER, s.fillOrder);
    // The row size follows from width, samples, bits and planar layout, so those tags must be set
    // before this call.
    std::vector<uint8_t> row(TIFFScanlineSize(t));
    for (int y = 0; y < values.height; ++y) {
        // The 4-bit and 1-bit branches OR into the bytes, so bits left from the row before would
        // show through.
        std::fill(row.begin(), row.end(), 0);
        // Counts samples, not pixels: a grey and alpha row of 37 pixels has 74.
        for (int x = 0; x < values.width * s.samples; ++x) {
            const unsigned v = values.row(y)[x];
            // At 16 bits both bytes are equal, so byte order does not matter. At 4 bits even
            // samples take the high half of a byte, and values must stay below 16 or they spill
            // into the neighbour. At 1 bit any non-zero value sets a bit, highest first: x = 10
            // sets 0x20 in byte 1.
            if (s.bits == 8)
                row[size_t(x)] = uint8_t(v);
            else if (s.bits == 16)
                row[size_t(x) * 2] = row[size_t(x) * 2 + 1] = uint8_t(v);  // v * 257
            else if (s.bits == 4)
                row[size_t(x / 2)] |= uint8_t(v << (x % 2 ? 0 : 4));
            else if (v)
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    // Closing also writes the directory that holds the tags, so the file can be read only after
    // this.
    TIFFClose(t);
}

// Grey and alpha stored white-is-zero; returns the pixels the command must
// read: the grey turned, the alpha as it was.
Image write_white_is_zero_grey_alpha(const std::string& path, uint16_t bits) {
    Image stored = pattern_image(kWidth, kHeight, PixelKind::GrayAlpha);
    // Written before the loop below changes the image: the file gets the stored values, the caller
    // the turned ones.
    write_tiff(path, {bits, 2, PHOTOMETRIC_MINISWHITE, "w", {}}, stored);
    for (size_t i = 0; i < stored.byte_count(); i += 2)
        stored.data()[i] = uint8_t(255 - stored.data()[i]);
    // Turning first and widening second gives the same as the reverse when widening is v * 257: a
    // stored 10 becomes 245, and 245 * 257 = 62965 = 65535 - 2570.
    if (bits == 16) return widened(stored);
    return stored;
}

// Indices into a palette, or 0 / 1 for a 1-bit image.
Image indices(int levels) {
    Image image = Image::allocate(kWidth, kHeight, PixelKind::Gray);
    // The sum reaches at most 36 / 3 + 28 / 2 = 26, so it wraps round at 2 or 16 levels but not at
    // 256.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) image.row(y)[x] = uint8_t((x / 3 + y / 2) % levels);
    return image;
}

// The pixels expected from a palette image: each index replaced by its colour, cut to 8 bits.
Image looked_up(const Image& index, const std::vector<uint16_t>& palette, PixelKind kind) {
    // The palette holds n reds, then n greens, then n blues, so plane c of an index is at c * n +
    // index. Taking the high byte undoes the * 257 scaling exactly. Index 5 of colour_palette
    // gives 85, 170, 85.
    const size_t n = palette.size() / 3;
    Image image = Image::allocate(index.width, index.height, kind);
    for (int y = 0; y < index.height; ++y)
        for (int x = 0; x < index.width; ++x)
            for (int c = 0; c < image.planes(); ++c)
                image.row(y)[x * image.planes() + c] =
                    uint8_t(palette[size_t(c) * n + index.row(y)[x]] >> 8);
    return image;
}

// Equal red, green and blue make it a grey palette. It runs from white down to black, so index 26
// stands for 229, and an image read as bare indices would not match.
std::vector<uint16_t> grey_palette() {
    std::vector<uint16_t> p(3 * 256);
    for (int i = 0; i < 256; ++i)
        p[size_t(i)] = p[256 + size_t(i)] = p[512 + size_t(i)] = uint16_t((255 - i) * 257);
    return p;
}

// Sixteen entries, as 4-bit indices need. 17 spreads 0 to 15 over 0 to 255 and 85 does so for 0 to
// 3; * 257 then fills the 16 bits a TIFF palette entry has.
std::vector<uint16_t> colour_palette() {
    std::vector<uint16_t> p(3 * 16, 0);
    for (int i = 0; i < 16; ++i) {
        p[size_t(i)] = uint16_t(i * 17 * 257);
        p[16 + size_t(i)] = uint16_t((15 - i) * 17 * 257);
        p[32 + size_t(i)] = uint16_t((i % 4) * 85 * 257);
    }
    return p;
}

// Returns the horizontal resolution, or 0 if the tag is absent, and puts the unit in *unit.
float tiff_x_resolution(const std::string& path, uint16_t* unit) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    float x = 0;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &x);
    // A file without the unit tag yields libtiff's default, inches.
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, unit);
    TIFFClose(t);
    return x;
}

// Takes RGB images only, as three components per pixel are fixed below.
void write_jpeg_at_300_ppi(const Image& image, const std::string& path) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Unit 1 is dots per inch. Set after jpeg_set_defaults, which would reset the density, and
    // before jpeg_start_compress, which fixes the header.
    cinfo.density_unit = 1;
    cinfo.X_density = 300;
    cinfo.Y_density = 300;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < image.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// JFIF as libjpeg reads it back.
std::array<int, 3> jfif_density(const std::string& path) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Unit, then horizontal and vertical density. Without a JFIF marker libjpeg reports 0, 1, 1.
    const std::array<int, 3> d{cinfo.density_unit, cinfo.X_density, cinfo.Y_density};
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return d;
}

// One conversion: how to make the input, which kind of image must come out, and what else to check
// in the output. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct FileCase {
    const char* name;
    const char* input;
    const char* output;
    // Writes the input and returns the pixels the command must read.
    std::function<Image(const std::string& path)> make;
    PixelKind kind;
    const char* notice;  // expected on stderr, or ""
    std::function<void(const std::string& output)> checkKept;
};

// Each entry's input and output names also choose the formats, and the last function gets the path
// of the finished output.
const FileCase kFiles[] = {
    {"grey_tiff_with_resolution", "in.tif", "out.tif",
     [](auto& p) {
         Image grey = pattern_image(kWidth, kHeight, PixelKind::Gray);
         write_tiff(p, {8, 1, PHOTOMETRIC_MINISBLACK, "w", {}, 300}, grey);
         return grey;
     },
     PixelKind::Gray, "",
     [](auto& out) {
         uint16_t unit = 0;
         EXPECT_FLOAT_EQ(tiff_x_resolution(out, &unit), 300);
         EXPECT_EQ(unit, RESUNIT_INCH);
     }},
    {"grey_tiff_16_bit", "in.tif", "out.tif",
     [](auto& p) {
         Image grey = pattern_image(kWidth, kHeight, PixelKind::Gray);
         write_tiff(p, {16, 1, PHOTOMETRIC_MINISBLACK, "w", {}}, grey);
         return widened(grey);
     },
     PixelKind::Gray, "", [](auto& out) { EXPECT_EQ(stored_bit_depth(out), 16); }},
    // White-is-zero grey is read as black-is-zero; its alpha is not turned.
    {"white_is_zero_grey_alpha_tiff", "in.tif", "out.tif",
     [](auto& p) { return write_white_is_zero_grey_alpha(p, 8); }, PixelKind::GrayAlpha, "",
     [](auto&) {}},
    {"white_is_zero_grey_alpha_tiff_16_bit", "in.tif", "out.tif",
     [](auto& p) { return write_white_is_zero_grey_alpha(p, 16); }, PixelKind::GrayAlpha, "",
     [](auto& out) { EXPECT_EQ(stored_bit_depth(out), 16); }},
    {"one_bit_tiff", "in.tif", "out.tif",
     [](auto& p) {
         const Image bits = indices(2);
         write_tiff(p, {1, 1, PHOTOMETRIC_MINISBLACK, "w", {}, 0, FILLORDER_MSB2LSB}, bits);
         // With black as zero a set bit is white, so 1 is expected as 255 in the 8-bit image.
         Image expected = Image::allocate(kWidth, kHeight, PixelKind::Gray);
         for (size_t i = 0; i < expected.byte_count(); ++i)
             expected.data()[i] = bits.data()[i] ? 255 : 0;
         return expected;
     },
     PixelKind::Gray, "1-bit image read as 8-bit greyscale", [](auto&) {}},
    {"grey_palette_tiff", "in.tif", "out.tif",
     [](auto& p) {
         const Image index = indices(256);
         write_tiff(p, {8, 1, PHOTOMETRIC_PALETTE, "w", grey_palette()}, index);
         return looked_up(index, grey_palette(), PixelKind::Gray);
     },
     PixelKind::Gray, "8-bit palette read as 8-bit greyscale", [](auto&) {}},
    {"colour_palette_tiff", "in.tif", "out.tif",
     [](auto& p) {
         const Image index = indices(16);
         write_tiff(p, {4, 1, PHOTOMETRIC_PALETTE, "w", colour_palette()}, index);
         return looked_up(index, colour_palette(), PixelKind::RGB);
     },
     PixelKind::RGB, "4-bit palette read as 8-bit RGB", [](auto&) {}},
    {"bigtiff", "in.tif", "out.tif",
     [](auto& p) {
         Image rgb = pattern_image(kWidth, kHeight, PixelKind::RGB);
         // Mode "w8" makes libtiff write a BigTIFF, the variant with 64-bit offsets.
         write_tiff(p, {8, 3, PHOTOMETRIC_RGB, "w8", {}, 240}, rgb);
         return rgb;
     },
     PixelKind::RGB, "",
     [](auto& out) {
         // Classic TIFF has version 42, which is '*', where BigTIFF has 43. The explicit length
         // keeps the null byte in the string compared.
         EXPECT_EQ(read_file(out).substr(0, 4),
                   std::string("II*\0", 4));  // written as classic TIFF
         uint16_t unit = 0;
         EXPECT_FLOAT_EQ(tiff_x_resolution(out, &unit), 240);
     }},
    {"png_with_colour_and_text_chunks", "in.png", "out.png", write_described_png, PixelKind::Gray,
     "",
     [](auto& out) {
         const PngFacts f = png_facts(out);
         EXPECT_EQ(f.xPerMetre, 11811u);
         EXPECT_EQ(f.yPerMetre, 5906u);
         EXPECT_EQ(f.unit, PNG_RESOLUTION_METER);
         // PNG stores gamma as a whole number of 1/100000, so 1 / 2.2 comes back rounded.
         EXPECT_NEAR(f.gamma, 1 / 2.2, 1e-4);
         EXPECT_NEAR(f.whiteX, 0.3127, 1e-4);
         EXPECT_EQ(f.backgroundGrey, 200);
         const std::vector<std::pair<std::string, std::string>> text = {
             {"Title", "Harbour at dawn"},
             {"Comment", std::string(3000, 'w')},
             {"Author", "Zo\xC3\xAB"}};
         // Compares keys, texts and their order.
         EXPECT_EQ(f.text, text);
         const auto chunks = png_chunks(out);
         // A type that is missing is found at end(), which is not before IDAT, so this loop checks
         // both presence and place.
         const auto idat = std::find(chunks.begin(), chunks.end(), "IDAT");
         for (const char* type : {"pHYs", "gAMA", "cHRM", "bKGD", "tEXt", "zTXt", "iTXt"})
             EXPECT_LT(std::find(chunks.begin(), chunks.end(), type), idat) << type;
     }},
    {"png_with_srgb_chunk", "in.png", "out.png",
     [](auto& p) {
         // Intent 1 differs from both the 0 of a default intent and the -1 of an absent chunk.
         return write_png_with(p,
                               [](png_structp png, png_infop info) { png_set_sRGB(png, info, 1); });
     },
     PixelKind::RGB, "", [](auto& out) { EXPECT_EQ(png_facts(out).srgbIntent, 1); }},
    {"png_with_known_faulty_srgb_profile", "in.png", "out.png", write_png_with_faulty_profile,
     PixelKind::RGB, "known faulty sRGB profile; written as an sRGB chunk instead",
     [](auto& out) {
         // The profile itself must be gone, with an sRGB chunk of intent 0 in its place.
         const PngFacts f = png_facts(out);
         EXPECT_FALSE(f.hasProfile);
         EXPECT_EQ(f.srgbIntent, 0);
     }},
    {"jpeg_at_300_ppi_to_jpeg", "in.jpg", "out.jpg",
     [](auto& p) {
         write_jpeg_at_300_ppi(pattern_image(kWidth, kHeight, PixelKind::RGB), p);
         // JPEG is lossy, so what the file decodes to is expected, not the pattern it was made
         // from.
         return read_image(p);
     },
     PixelKind::RGB, "",
     [](auto& out) {
         EXPECT_EQ(jfif_density(out), (std::array<int, 3>{1, 300, 300}));
     }},
    {"jpeg_at_300_ppi_to_png", "in.jpg", "out.png",
     [](auto& p) {
         write_jpeg_at_300_ppi(pattern_image(kWidth, kHeight, PixelKind::RGB), p);
         return read_image(p);
     },
     PixelKind::RGB, "", [](auto& out) { EXPECT_EQ(png_facts(out).xPerMetre, 11811u); }},
    {"png_at_300_ppi_to_jpeg", "in.png", "out.jpg", write_described_png, PixelKind::Gray, "",
     [](auto& out) {
         // JFIF holds whole numbers: 11811 and 5906 pixels per metre come to 299.9994 and 150.01
         // ppi, rounded to 300 and 150.
         EXPECT_EQ(jfif_density(out), (std::array<int, 3>{1, 300, 150}));
     }},
    {"png_at_300_ppi_to_tiff", "in.png", "out.tif", write_described_png, PixelKind::Gray, "",
     [](auto& out) {
         uint16_t unit = 0;
         // The tolerance allows for the whole pixels per metre in the PNG: 11811 is 299.9994 ppi.
         EXPECT_NEAR(tiff_x_resolution(out, &unit), 300, 0.01);
         EXPECT_EQ(unit, RESUNIT_INCH);
     }},
};

// Needs no set-up of its own. The cases in the table run as Metadata/DescribedFiles, the plain
// tests below as DescribedFiles, which matters when filtering.
class DescribedFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(DescribedFiles, KeepTheirKindPixelsAndDescription) {
    const FileCase& c = GetParam();
    TempFolder dir;
    const Image expected = c.make(dir.file(c.input));
    const std::string out = dir.file(c.output);
    const CommandResult r =
        run_ondule({"--amount", "0", "--interpolation", "nearest", dir.file(c.input), out});
    // Stops here on failure, since the checks below read the output file.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
    const Image back = read_image(out);
    EXPECT_STREQ(ondule::name_of(back.kind), ondule::name_of(c.kind));
    // Encoding to JPEG changes pixel values, so for that output only the kind and the description
    // are compared.
    if (std::string(c.output) != "out.jpg") {
        EXPECT_TRUE(same_pixels(back, expected))
            << differing_bytes(back, expected) << " bytes differ";
    }
    c.checkKept(out);
}

INSTANTIATE_TEST_SUITE_P(Metadata, DescribedFiles, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// --strip drops what the file says about itself with the rest.
TEST(DescribedFiles, StripDropsResolutionColourAndTextChunks) {
    TempFolder dir;
    write_described_png(dir.file("in.png"));
    ASSERT_EQ(run_ondule({"--strip", dir.file("in.png"), dir.file("out.png")}).status, 0);
    // The same seven chunk types that write_described_png puts into the input.
    for (const char* type : {"pHYs", "gAMA", "cHRM", "bKGD", "tEXt", "zTXt", "iTXt"})
        EXPECT_FALSE(has_chunk(dir.file("out.png"), type)) << type;
}

// The profile that the test makes is one libpng itself flags.
TEST(DescribedFiles, TheFaultyProfileIsOneLibpngKnows) {
    // Handed to libpng as its error pointer, so that the warning callback can append each message
    // to it.
    std::string warnings;
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, &warnings, nullptr, [](png_structp p, png_const_charp m) {
            *static_cast<std::string*>(png_get_error_ptr(p)) += m;
        });
    png_infop info = png_create_info_struct(png);
    // Turns errors libpng counts as benign into warnings, so that a complaint about the profile
    // reaches the string instead of ending the run.
    png_set_benign_errors(png, 1);
    // Set before the profile, which libpng checks against the image's colour type. No pixels are
    // written, so no output file is attached.
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
    const std::vector<uint8_t> profile = known_faulty_srgb_profile();
    png_set_iCCP(png, info, "x", 0, profile.data(), png_uint_32(profile.size()));
    png_destroy_write_struct(&png, &info);
    EXPECT_NE(warnings.find("known incorrect sRGB profile"), std::string::npos) << warnings;
}

// XMP written into a PNG after the pixels leaves the eXIf chunk alone.
TEST(DescribedFiles, PngKeepsItsExifChunkBesideXmp) {
    TempFolder dir;
    write_jpeg_with_exif(pattern_image(kWidth, kHeight, PixelKind::RGB), dir.file("in.jpg"),
                         "Ondule Tester");
    {
        auto file = Exiv2::ImageFactory::open(dir.file("in.jpg"));
        // Exiv2 writes back what the image object holds, so the Exif must be loaded first or
        // writeMetadata would drop it.
        file->readMetadata();
        Exiv2::XmpData xmp;
        xmp["Xmp.xmp.Rating"] = "4";
        file->setXmpData(xmp);
        file->writeMetadata();
    }
    const CommandResult r = run_ondule({dir.file("in.jpg"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_chunk(dir.file("out.png"), "eXIf"));
    EXPECT_EQ(exif_artist(dir.file("out.png")), "Ondule Tester");
    auto out = Exiv2::ImageFactory::open(dir.file("out.png"));
    out->readMetadata();
    EXPECT_EQ(out->xmpData()["Xmp.xmp.Rating"].toString(), "4");
    // Frees the XMP toolkit that Exiv2 starts on first use; it has to come after the last use of
    // XMP here.
    Exiv2::XmpParser::terminate();
}

// A TIFF's own storage tags are not turned into another file's EXIF.
TEST(DescribedFiles, TiffStorageTagsDoNotBecomeExif) {
    TempFolder dir;
    // Setting the fill order, even to the usual one, puts that tag into the file, which gives the
    // command something it could wrongly carry over.
    write_tiff(dir.file("in.tif"), {1, 1, PHOTOMETRIC_MINISBLACK, "w", {}, 300, FILLORDER_MSB2LSB},
               indices(2));
    ASSERT_EQ(run_ondule({dir.file("in.tif"), dir.file("out.jpg")}).status, 0);
    EXPECT_FALSE(exif_has(dir.file("out.jpg"), "Exif.Image.FillOrder"));
}

}  // namespace
}  // namespace ondule_test
