/*
 * Lays an Image out as a TIFF of one strip in a byte vector, and parses such bytes back into an
 * Image. The writer lists its directory entries first, works out from their sizes where the long
 * values and the pixels will start, and only then emits bytes in that order. The reader goes the
 * other way: it indexes the directory by tag, checks that the layout is one an Image can hold, and
 * joins the strips into one run of pixels. Both directions share the tag numbers and the
 * little-endian helpers.
 */
#include "uncompressed_tiff.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

namespace ondule_test {

namespace {

using ondule::Image;
using ondule::PixelKind;

enum Tag : uint16_t {
    kWidth = 256,
    kHeight = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kPlanarConfig = 284,
    kExtraSamples = 338,
};
enum FieldType : uint16_t { kShort = 3, kLong = 4 };
// The last of these is a value for the extra-samples tag, not a photometric one: alpha that the
// colours are not multiplied by.
constexpr uint16_t kPhotometricGrey = 1, kPhotometricRgb = 2, kUnassociatedAlpha = 2;

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}
// at() checks its bounds, so an offset that leads past the end of the file throws instead of
// reading outside the buffer.
uint16_t get16(const std::vector<uint8_t>& in, size_t at) {
    return uint16_t(in.at(at) | in.at(at + 1) << 8);
}
uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    // The upper half is widened before the shift, which keeps a set top bit out of the sign of an
    // int.
    return get16(in, at) | uint32_t(get16(in, at + 2)) << 16;
}

uint32_t field_size(uint16_t type) { return type == kShort ? 2 : 4; }

// Values are held as 32 bits whatever the type; put_values narrows them, so sizes must be computed
// from the type and not from the vector.
struct Entry {
    uint16_t tag, type;
    std::vector<uint32_t> values;
};

void put_values(std::vector<uint8_t>& out, const Entry& e) {
    for (const uint32_t v : e.values)
        if (e.type == kShort)
            put16(out, uint16_t(v));
        else
            put32(out, v);
}

}  // namespace

void write_uncompressed_tiff(const Image& image, const std::string& path) {
    if (image.kind == PixelKind::CMYK) throw std::runtime_error(path + ": CMYK is not written");
    const bool grey = image.kind == PixelKind::Gray || image.kind == PixelKind::GrayAlpha;
    const uint32_t planes = uint32_t(image.planes());
    // TIFF wants a directory sorted by tag, so a new entry goes in at its number's place. The
    // extra-samples tag is the highest here and can be appended.
    std::vector<Entry> entries = {
        {kWidth, kLong, {uint32_t(image.width)}},
        {kHeight, kLong, {uint32_t(image.height)}},
        {kBitsPerSample, kShort, std::vector<uint32_t>(planes, uint32_t(image.depth))},
        {kCompression, kShort, {1}},
        {kPhotometric, kShort, {grey ? kPhotometricGrey : kPhotometricRgb}},
        {kStripOffsets, kLong, {0}},  // where the pixels start, once that is known
        {kSamplesPerPixel, kShort, {planes}},
        {kRowsPerStrip, kLong, {uint32_t(image.height)}},
        {kStripByteCounts, kLong, {uint32_t(image.byte_count())}},
        {kPlanarConfig, kShort, {1}},
    };
    if (ondule::has_alpha(image.kind))
        entries.push_back({kExtraSamples, kShort, {kUnassociatedAlpha}});
    // The header, the directory, the values too long for their entries, the pixels.
    const uint32_t directory = 8;
    // Two bytes of entry count, 12 per entry and 4 for the next directory's offset. RGB has 10
    // entries, so long values start at 8 + 2 + 120 + 4 = 134; its three 16-bit depths take 6 bytes
    // and the pixels start at 140.
    const uint32_t longValuesAt = directory + 2 + uint32_t(entries.size()) * 12 + 4;
    uint32_t pixelsAt = longValuesAt;
    for (const Entry& e : entries)
        if (e.values.size() * field_size(e.type) > 4)
            pixelsAt += uint32_t(e.values.size()) * field_size(e.type);
    // Safe to fill in this late because one long fits in its entry whatever its value, so the
    // layout just computed does not move.
    for (Entry& e : entries)
        if (e.tag == kStripOffsets) e.values = {pixelsAt};

    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    put32(out, directory);
    put16(out, uint16_t(entries.size()));
    std::vector<uint8_t> longValues;
    for (const Entry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, uint32_t(e.values.size()));
        // Up to four bytes sit in the entry itself. Two 16-bit depths for grey with alpha just
        // fit, while three for RGB go to the long values and leave their offset here.
        if (e.values.size() * field_size(e.type) > 4) {
            put32(out, longValuesAt + uint32_t(longValues.size()));
            put_values(longValues, e);
        } else {
            const size_t start = out.size();
            put_values(out, e);
            // A lone short fills half the slot; the padding keeps every entry at 12 bytes.
            out.resize(start + 4, 0);
        }
    }
    put32(out, 0);  // no further directory
    out.insert(out.end(), longValues.begin(), longValues.end());
    // 16-bit samples are in the machine's order, which is little-endian here.
    out.insert(out.end(), image.data(), image.data() + image.byte_count());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // A failed open or write leaves the stream in error, and flushing brings out errors still held
    // back by the buffer.
    if (!file.flush()) throw std::runtime_error(path + ": cannot write");
}

Image read_uncompressed_tiff(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> in{std::istreambuf_iterator<char>(file), {}};
    // A file that cannot be opened reads as empty, so the size test catches it before the first
    // bytes are indexed.
    if (in.size() < 8 || in[0] != 'I' || in[1] != 'I' || get16(in, 2) != 42)
        throw std::runtime_error(path + ": missing, or not a little-endian TIFF");
    // Where each tag's values lie: in the entry when they fit, else at its offset.
    struct Field {
        uint16_t type;
        uint32_t count;
        size_t at;
    };
    std::map<uint16_t, Field> fields;
    const uint32_t directory = get32(in, 4);
    for (uint16_t i = 0, n = get16(in, directory); i < n; ++i) {
        const size_t at = directory + 2 + size_t(i) * 12;
        Field f{get16(in, at + 2), get32(in, at + 4), at + 8};
        // The same four-byte rule as in the writer: beyond it, the slot holds an offset into the
        // file.
        if (f.count * field_size(f.type) > 4) f.at = get32(in, at + 8);
        fields[get16(in, at)] = f;
    }
    auto nth = [&](uint16_t tag, uint32_t i) {
        const Field& f = fields.at(tag);
        if (i >= f.count)
            throw std::runtime_error(path + ": tag " + std::to_string(tag) + " too short");
        return f.type == kShort ? uint32_t(get16(in, f.at + 2 * i)) : get32(in, f.at + 4 * i);
    };
    // Falls back to the given default when the tag is absent; a tag that is there with no values
    // still throws in nth.
    auto value = [&](uint16_t tag, uint32_t absent) {
        return fields.count(tag) ? nth(tag, 0) : absent;
    };
    if (value(kCompression, 1) != 1) throw std::runtime_error(path + ": compressed");
    if (value(kPlanarConfig, 1) != 1) throw std::runtime_error(path + ": planes not interleaved");
    const uint32_t samples = value(kSamplesPerPixel, 1), bits = value(kBitsPerSample, 1);
    const uint32_t photometric = value(kPhotometric, kPhotometricGrey);
    const bool grey = photometric == kPhotometricGrey;
    // A provisional choice: grey with 3 samples becomes Gray here, and is refused below because
    // its plane count does not match.
    const PixelKind kind = grey ? (samples == 2 ? PixelKind::GrayAlpha : PixelKind::Gray)
                                : (samples == 4 ? PixelKind::RGBA : PixelKind::RGB);
    if ((!grey && photometric != kPhotometricRgb) || uint32_t(ondule::planes_of(kind)) != samples ||
        (bits != 8 && bits != 16))
        throw std::runtime_error(path + ": not grey, RGB or RGBA of 8 or 16 bits");
    Image image = Image::allocate(int(value(kWidth, 0)), int(value(kHeight, 0)), kind, int(bits));
    size_t filled = 0;
    for (uint32_t strip = 0; strip < fields.at(kStripOffsets).count; ++strip) {
        const uint32_t at = nth(kStripOffsets, strip), bytes = nth(kStripByteCounts, strip);
        // Checked before the copy, against both the file and the room left in the image. The sum
        // is made in size_t so that a large offset does not wrap in 32 bits.
        if (size_t(at) + bytes > in.size() || filled + bytes > image.byte_count())
            throw std::runtime_error(path + ": strip " + std::to_string(strip) + " out of bounds");
        std::memcpy(image.data() + filled, in.data() + at, bytes);
        filled += bytes;
    }
    // Strips that hold too much were refused in the loop, so only a shortfall can be left.
    if (filled != image.byte_count()) throw std::runtime_error(path + ": too few pixels");
    return image;
}

}  // namespace ondule_test
