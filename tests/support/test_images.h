// Images the tests generate, and the files they write them to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "image_formats.h"

namespace ondule_test {

using ondule::Image;
using ondule::PixelKind;

// Gradients, a checker and a little noise: every resampling method and
// style changes it visibly. Alpha, when there is one, varies too and has
// fully transparent patches.
Image pattern_image(int width, int height, PixelKind kind, uint32_t seed = 1);
Image constant_image(int width, int height, PixelKind kind, uint8_t value);
// The pattern at 16 bits, with detail in the low bytes that 8 bits lose.
Image pattern_image16(int width, int height, PixelKind kind, uint32_t seed = 1);
// An 8-bit image at 16 bits: each sample times 257.
Image widened(const Image& image);

// Through the command's own encoders (format by extension), losslessly
// for PNG and TIFF.
void write_image(const Image& image, const std::string& path, int compression = 2);
// Through the command's WebP encoder with --lossless.
void write_lossless_webp(const Image& image, const std::string& path);
Image read_image(const std::string& path);
// The formats of the codec table the command writes, and their usual
// extensions, for tests that run once per output format.
std::vector<ondule::FileFormat> writable_formats();
std::vector<std::string> every_format_extension();

uint64_t pixel_checksum(const Image& image);
// The number of bytes that differ; both images must have the same size.
size_t differing_bytes(const Image& a, const Image& b);
bool same_pixels(const Image& a, const Image& b);

// Files the command's encoders do not write, straight through the libraries.
void write_palette_png(const std::string& path, int width, int height);
// 16-bit RGB through libpng itself; returns the image as the command should read it.
Image write_png16(const std::string& path, int width, int height);
// The bit depth a PNG or TIFF file stores its samples at, read by libpng or libtiff.
int stored_bit_depth(const std::string& path);
void write_tiled_tiff(const Image& rgb, const std::string& path);
void write_float_tiff(const std::string& path, int width, int height);
// A JPEG through libjpeg itself, in one scan unless progressive, of a grey,
// RGB or CMYK image as its samples stand: its quality, and for RGB the
// brightness plane's sampling against the colour planes' (1 x 1 is 4:4:4).
struct JpegCoding {
    int quality = 95;
    int h = 2, v = 2;
    bool progressive = false;
};
void write_jpeg_with_libjpeg(const Image& image, const std::string& path, const JpegCoding& coding);
// A progressive JPEG of an RGB image, at quality 95.
void write_progressive_jpeg(const Image& rgb, const std::string& path);
void write_jpeg_with_exif(const Image& image, const std::string& path, const std::string& artist);

// A small, well-formed colour profile for RGB images.
std::vector<uint8_t> test_icc_profile();
// A valid profile that libpng takes for a faulty sRGB profile it knows.
std::vector<uint8_t> known_faulty_srgb_profile();
// The EXIF artist of a file, empty when there is none.
std::string exif_artist(const std::string& path);
// Whether a file's EXIF has the key, as "Exif.Image.FillOrder".
bool exif_has(const std::string& path, const std::string& key);

}  // namespace ondule_test
