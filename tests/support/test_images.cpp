/*
 * Builds repeatable test images, writes them to disk and reads back what the tests compare.
 * Ordinary files go through the ondule encoder and decoder, while libpng, libtiff and libjpeg are
 * called directly for layouts chosen here, such as palettes, tiles, float samples and chroma
 * sampling. The noise comes from a small generator with a caller-held state, so equal arguments
 * give equal pixels. Further helpers compare images, build a colour profile and look up Exif tags
 * and stored bit depth.
 */
#include "test_images.h"

#include <png.h>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <tiffio.h>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <stdexcept>

namespace ondule_test {

namespace {

// Given to the encode and decode calls as their callback; whatever text arrives is dropped.
void ignore(const std::string&) {}

// A linear congruential generator that relies on unsigned wrap-around. The low eight bits are
// shifted out because in such a generator they repeat after very short periods.
uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void put_be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 24);
    v[at + 1] = uint8_t(x >> 16);
    v[at + 2] = uint8_t(x >> 8);
    v[at + 3] = uint8_t(x);
}

// Copies exactly four characters without a terminator; the caller must leave room for them at that
// offset.
void put_tag(std::vector<uint8_t>& v, size_t at, const char* four) { std::memcpy(&v[at], four, 4); }

}  // namespace

// Mixes gradients, a checkerboard of 6-pixel squares and noise of -4 to 4. Noise is drawn by row,
// column and plane for colour samples only, so changing the loop order or drawing for alpha would
// change the pixels a seed gives.
Image pattern_image(int width, int height, PixelKind kind, uint32_t seed) {
    Image image = Image::allocate(width, height, kind);
    const int planes = image.planes();
    const int alpha = ondule::alpha_plane_of(kind);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x)
            for (int p = 0; p < planes; ++p) {
                int v;
                if (p == alpha) {
                    // Diagonal runs of 8-pixel blocks are fully transparent, one block in five;
                    // elsewhere alpha falls from left to right but never below 56. At width 16, x
                    // = 8 and y = 0 give 255 - 100 = 155.
                    v = ((x / 8 + y / 8) % 5 == 0) ? 0 : 255 - (x * 200) / width;
                } else {
                    const int checker = ((x / 6) ^ (y / 6)) & 1 ? 60 : 0;
                    // Later planes take more of the horizontal ramp and less of the vertical one,
                    // so the planes differ. For a 16 x 16 RGB image at (8, 8), plane 0 gets 42 +
                    // 45 = 87 and plane 2 gets 127 + 15 = 142, before noise.
                    v = (x * 255 / width) * (p + 1) / planes +
                        (y * 180 / height) * (planes - p) / planes / 2 + checker;
                    v += int(next_random(state) % 9) - 4;
                }
                // The parts can add up to more than 255, or fall below 0 through the noise, so the
                // sum is clamped rather than left to wrap.
                row[size_t(x) * planes + p] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    }
    return image;
}

Image pattern_image16(int width, int height, PixelKind kind, uint32_t seed) {
    const Image coarse = pattern_image(width, height, kind, seed);
    Image image = Image::allocate(width, height, kind, 16);
    const int alpha = ondule::alpha_plane_of(kind);
    const size_t samples = size_t(width) * image.planes();
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < samples; ++i) {
            // An offset of -125 to 125, less than half of the 257 between two widened 8-bit
            // levels, so rounding back to 8 bits gives the coarse value again.
            const int fine = int((i * 37 + size_t(y) * 91) % 251) - 125;
            // Alpha gets no offset, which keeps fully transparent and fully opaque exact. A colour
            // sample of 87 with offset -88 becomes 22359 - 88 = 22271.
            const int v = coarse.row(y)[i] * 257 + (int(i % image.planes()) == alpha ? 0 : fine);
            image.row16(y)[i] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
        }
    return image;
}

// Expects an 8-bit image, as it reads through row(). Multiplying by 257 repeats the byte, 0xAB to
// 0xABAB, so 0 and 255 map exactly to 0 and 65535.
Image widened(const Image& image) {
    Image wide = Image::allocate(image.width, image.height, image.kind, 16);
    const size_t samples = size_t(image.width) * image.planes();
    for (int y = 0; y < image.height; ++y)
        for (size_t i = 0; i < samples; ++i) wide.row16(y)[i] = uint16_t(image.row(y)[i] * 257);
    return wide;
}

// Fills every byte alike, so in a kind with alpha the value is the opacity too.
Image constant_image(int width, int height, PixelKind kind, uint8_t value) {
    Image image = Image::allocate(width, height, kind);
    std::memset(image.data(), value, image.byte_count());
    return image;
}

// The extension of path picks the format, and an unknown one throws before anything is encoded.
void write_image(const Image& image, const std::string& path, int compression) {
    const auto format = ondule::format_from_extension(path);
    if (!format) throw std::runtime_error("no format for " + path);
    ondule::EncodeSettings settings;
    settings.jpegQuality = 95;
    settings.compression = compression;
    ondule::encode_image(image, *format, path, path, settings, ignore);
}

// Writes WebP whatever extension path has, unlike write_image.
void write_lossless_webp(const Image& image, const std::string& path) {
    ondule::EncodeSettings settings;
    settings.lossless = true;
    ondule::encode_image(image, ondule::FileFormat::WebP, path, path, settings, ignore);
}

Image read_image(const std::string& path) { return ondule::decode_image(path, ignore); }

std::vector<ondule::FileFormat> writable_formats() {
    std::vector<ondule::FileFormat> formats;
    for (const ondule::FileFormat format : ondule::known_formats())
        if (ondule::is_writable(format)) formats.push_back(format);
    return formats;
}

// Keeps the order of writable_formats, so the two lists match index by index.
std::vector<std::string> every_format_extension() {
    std::vector<std::string> extensions;
    for (const ondule::FileFormat format : writable_formats())
        extensions.push_back(ondule::usual_extension(format));
    return extensions;
}

// Mixes in each byte by xor and then multiply, so the order of the bytes counts as well as their
// values. The sum depends on the layout of the image's buffer and is for comparing with other sums
// made here.
uint64_t pixel_checksum(const Image& image) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    // The shape goes in first, so equal bytes in a different width and height give a different
    // sum. Each number adds its low two bytes: 300 goes in as 44, then 1.
    for (int s : {image.width, image.height, image.planes()}) mix(uint8_t(s)), mix(uint8_t(s >> 8));
    for (size_t i = 0; i < image.byte_count(); ++i) mix(image.data()[i]);
    return h;
}

// Walks the byte count of a, so b must hold at least as many bytes; same_pixels checks the shape
// first.
size_t differing_bytes(const Image& a, const Image& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.byte_count(); ++i) n += a.data()[i] != b.data()[i];
    return n;
}

// The comparison of bytes comes last because && stops at the first mismatch, so it runs only on
// images of the same size, kind and depth.
bool same_pixels(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.kind == b.kind && a.depth == b.depth &&
           differing_bytes(a, b) == 0;
}

namespace {

// Holds the file and the libpng structures for one write and releases them when the writer's scope
// ends. The function using it must still call png_write_end, which the destructor does not do.
struct PngWriter {
    FILE* file;
    png_structp png;
    png_infop info;
    explicit PngWriter(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        info = png_create_info_struct(png);
        png_init_io(png, file);
    }
    ~PngWriter() {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
};

}  // namespace

void write_palette_png(const std::string& path, int width, int height) {
    PngWriter w(path);
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 250}};
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_PLTE(w.png, w.info, palette, 4);
    png_write_info(w.png, w.info);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Squares of 4 x 4 pixels that step through the palette along both axes: (9, 5) gives (2 +
        // 1) % 4 = 3, the light grey.
        for (int x = 0; x < width; ++x) row[size_t(x)] = uint8_t((x / 4 + y / 4) % 4);
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, w.info);
}

// Returns the image that reading the file should give, built from the same values as the rows
// written.
Image write_png16(const std::string& path, int width, int height) {
    PngWriter w(path);
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), 16, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(w.png, w.info);
    Image expected = Image::allocate(width, height, PixelKind::RGB, 16);
    std::vector<uint8_t> row(size_t(width) * 6);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            // A ramp over the samples of a row, raised by one per row and wrapped at 16 bits. With
            // width 2 there are six samples, so sample 1 is 65535 / 5 = 13107 in row 0 and 13108
            // in row 1, where the last sample wraps to 0.
            const unsigned v = unsigned(x * 65535 / (width * 3 - 1) + y) & 0xFFFF;
            row[size_t(x) * 2] = uint8_t(v >> 8);  // PNG stores the high byte first
            row[size_t(x) * 2 + 1] = uint8_t(v);
            expected.row16(y)[x] = uint16_t(v);
        }
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, w.info);
    return expected;
}

// Expects 8-bit RGB, since three bytes are copied for each pixel.
void write_tiled_tiff(const Image& rgb, const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // TIFF wants tile sides that are multiples of 16, so this is the smallest tile.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(16));
    TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(16));
    std::vector<uint8_t> tile(16 * 16 * 3);
    for (int ty = 0; ty < rgb.height; ty += 16)
        for (int tx = 0; tx < rgb.width; tx += 16) {
            // The buffer is reused, and tiles at the right and bottom edges are filled only in
            // part. Without clearing, their padding would hold pixels of the tile before; in a
            // 20-pixel-wide image the second tile uses 4 of its 16 columns.
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = ty; y < std::min(ty + 16, rgb.height); ++y)
                for (int x = tx; x < std::min(tx + 16, rgb.width); ++x)
                    std::memcpy(&tile[size_t((y - ty) * 16 + (x - tx)) * 3],
                                rgb.row(y) + size_t(x) * 3, 3);
            TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
        }
    TIFFClose(t);
}

void write_float_tiff(const std::string& path, int width, int height) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    // Without this tag the 32-bit samples would count as unsigned integers, the TIFF default.
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::vector<float> row(static_cast<size_t>(width), 0.5f);
    for (int y = 0; y < height; ++y) TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    TIFFClose(t);
}

void write_jpeg_with_libjpeg(const Image& image, const std::string& path,
                             const JpegCoding& coding) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // libjpeg needs the error manager in place before the compressor is created, as creation
    // itself can report errors.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = image.planes();
    cinfo.in_color_space = image.kind == PixelKind::Gray   ? JCS_GRAYSCALE
                           : image.kind == PixelKind::CMYK ? JCS_CMYK
                                                           : JCS_RGB;
    // Reads in_color_space, so that must be set already. It also resets sampling and scan
    // settings, so the changes below have to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, coding.quality, TRUE);
    if (image.kind == PixelKind::RGB) {
        // Only the first component, luma, is changed; chroma keeps the default 1 x 1. Factors of 2
        // and 2 therefore store chroma at half the width and half the height.
        cinfo.comp_info[0].h_samp_factor = coding.h;
        cinfo.comp_info[0].v_samp_factor = coding.v;
    }
    if (coding.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void write_progressive_jpeg(const Image& rgb, const std::string& path) {
    write_jpeg_with_libjpeg(rgb, path, JpegCoding{.progressive = true});
}

// The file is first written in full, then reopened so that its Exif data can be replaced by a set
// holding just the artist.
void write_jpeg_with_exif(const Image& image, const std::string& path, const std::string& artist) {
    write_image(image, path);
    auto file = Exiv2::ImageFactory::open(path);
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = artist;
    file->setExifData(exif);
    file->writeMetadata();
}

std::vector<uint8_t> test_icc_profile() {
    // A display profile with what a colour engine needs of one (the white
    // point, the three colorants and a tone curve shared by them), and a
    // private tag of noise that keeps it from compressing to almost
    // nothing, as libpng refuses very short profile chunks.
    constexpr size_t kNoise = 256;
    constexpr size_t kTags = 8;
    // The 128-byte header and 4-byte tag count, then eight 12-byte entries, put the data at 228.
    // Four 20-byte XYZ values lead to the curve at 308 and the noise at 324, for 580 bytes in all.
    constexpr size_t kData = 132 + kTags * 12;
    std::vector<uint8_t> p(kData + 4 * 20 + 16 + kNoise, 0);
    put_be32(p, 0, uint32_t(p.size()));
    put_be32(p, 8, 0x02100000);
    put_tag(p, 12, "mntr");
    put_tag(p, 16, "RGB ");
    put_tag(p, 20, "XYZ ");
    put_tag(p, 36, "acsp");
    put_be32(p, 68, 0x0000F6D6);  // the D50 illuminant
    put_be32(p, 72, 0x00010000);
    put_be32(p, 76, 0x0000D32D);
    put_be32(p, 128, kTags);
    // The white point, then sRGB's colorants adapted to D50, as s15.16.
    const uint32_t xyz[4][3] = {{0x0000F6D6, 0x00010000, 0x0000D32D},
                                {0x00006FA2, 0x000038F5, 0x00000390},
                                {0x00006299, 0x0000B785, 0x000018DA},
                                {0x000024A0, 0x00000F84, 0x0000B6CF}};
    const char* const xyzTags[4] = {"wtpt", "rXYZ", "gXYZ", "bXYZ"};
    for (size_t i = 0; i < 4; ++i) {
        const size_t entry = 132 + i * 12, at = kData + i * 20;
        put_tag(p, entry, xyzTags[i]);
        // An entry is a signature, an offset from the start of the profile and a size; the white
        // point's entry at 132 points to 228.
        put_be32(p, entry + 4, uint32_t(at));
        put_be32(p, entry + 8, 20);
        put_tag(p, at, "XYZ ");
        // The numbers start 8 bytes in, after the type signature and four reserved bytes left at
        // zero.
        for (size_t c = 0; c < 3; ++c) put_be32(p, at + 8 + c * 4, xyz[i][c]);
    }
    const size_t curve = kData + 4 * 20;
    put_tag(p, curve, "curv");
    put_be32(p, curve + 8, 1);
    // 0x0233 is 563, and 563 / 256 is about 2.199.
    p[curve + 12] = 0x02;  // gamma 2.2 as u8.8
    p[curve + 13] = 0x33;
    const char* const curveTags[3] = {"rTRC", "gTRC", "bTRC"};
    for (size_t i = 0; i < 3; ++i) {
        const size_t entry = 132 + (4 + i) * 12;
        put_tag(p, entry, curveTags[i]);
        // All three entries point to the one curve. Its 14 bytes are stored in 16, which keeps the
        // data after it on a 4-byte boundary.
        put_be32(p, entry + 4, uint32_t(curve));
        put_be32(p, entry + 8, 14);
    }
    const size_t noise = curve + 16;
    const size_t entry = 132 + 7 * 12;
    put_tag(p, entry, "zzzz");
    put_be32(p, entry + 4, uint32_t(noise));
    put_be32(p, entry + 8, kNoise);
    // A fixed seed, so every call returns the same profile.
    uint32_t state = 99;
    for (size_t i = noise; i < p.size(); ++i) p[i] = uint8_t(next_random(state));
    return p;
}

namespace {

// Through exiv2, or for the formats it does not read, through the codec.
Exiv2::ExifData exif_of(const std::string& path) {
    // When the codec answers for this file, its result is final: empty Exif bytes give an empty
    // set, and exiv2 does not open the file.
    if (const auto notes = ondule::metadata_read_by_codec(path)) {
        Exiv2::ExifData exif;
        if (!notes->exif.empty())
            Exiv2::ExifParser::decode(exif, notes->exif.data(), uint32_t(notes->exif.size()));
        return exif;
    }
    auto file = Exiv2::ImageFactory::open(path);
    file->readMetadata();
    return file->exifData();
}

}  // namespace

// A missing tag gives an empty string, which looks the same as a stored empty artist; exif_has
// tells them apart.
std::string exif_artist(const std::string& path) {
    const Exiv2::ExifData exif = exif_of(path);
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    return it == exif.end() ? std::string() : it->toString();
}

bool exif_has(const std::string& path, const std::string& key) {
    const Exiv2::ExifData exif = exif_of(path);
    return exif.findKey(Exiv2::ExifKey(key)) != exif.end();
}

// Only a lower-case .png ending selects libpng; any other path is opened as TIFF. A file that
// cannot be opened gives 0.
int stored_bit_depth(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return 0;
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        int depth = 0;
        // libpng reports errors by jumping back here with a nonzero value. The reading is then
        // skipped, depth stays 0 and the cleanup below still runs.
        if (!setjmp(png_jmpbuf(png))) {
            png_init_io(png, file);
            png_read_info(png, info);
            depth = png_get_bit_depth(png, info);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return depth;
    }
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return 0;
    uint16_t bits = 0;
    // The defaulted getter supplies TIFF's default of 1 bit when the tag is absent.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(t);
    return bits;
}

}  // namespace ondule_test
