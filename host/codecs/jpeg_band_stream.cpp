/*
 * Cuts a band out of a JPEG's entropy-coded scan and makes it a JPEG of its own without decoding
 * the coefficients. band_header_of reduces the file's header to what decoding needs and adds DC
 * tables for the bands; band_stream then joins that header, the band's bits and an end marker.
 * Just the first DC code of each component is written anew, and the other bits are copied. The
 * tables given to band_header_of must therefore be the widened ones BandCoding writes with, made
 * by with_every_dc_size.
 */
#include "jpeg_band_stream.h"

#include <cstring>

#include "huffman_walk.h"

namespace ondule {

namespace {

// Bits written high first, each 0xFF byte followed by a stuffed zero.
struct BitWriter {
    std::vector<uint8_t>* out;
    uint64_t pending = 0;  // the low `count` bits
    int count = 0;

    void put(uint32_t bits, int length) {  // length <= 32
        if (!length) return;
        // Fewer than 8 bits stay pending between calls, so at most 39 are held here. Bits above
        // count are stale, and the casts to narrower types drop them.
        pending = pending << length | (bits & ((uint64_t(1) << length) - 1));
        count += length;
        if (count >= 32) put_four();
        while (count >= 8) {
            count -= 8;
            const uint8_t byte = uint8_t(pending >> count);
            out->push_back(byte);
            if (byte == 0xFF) out->push_back(0);
        }
    }
    // Four bytes at once where none needs stuffing, as most do.
    void put_four() {
        const uint32_t four = uint32_t(pending >> (count - 32));
        // Tests the complement for a zero byte. On a match count stays as it was, and the loop in
        // put writes and stuffs these bytes singly.
        if (((~four - 0x01010101u) & four & 0x80808080u) != 0) return;  // a 0xFF byte
        const uint32_t stored = __builtin_bswap32(four);
        const size_t at = out->size();
        out->resize(at + 4);
        std::memcpy(out->data() + at, &stored, 4);
        count -= 32;
    }
    // The last byte filled up with one-bits.
    void pad() {
        if (count) put((1u << (8 - count)) - 1, 8 - count);
    }
};

// Copies bits [from, to) at any alignment; from must not exceed to, as the unsigned difference
// would wrap. peek_bits loads eight bytes at a time, so the data must be readable a little past
// the last bit.
void copy_bits(const uint8_t* data, uint64_t from, uint64_t to, BitWriter& writer) {
    while (to - from >= 32) {
        writer.put(uint32_t(peek_bits(data, from) >> 32), 32);
        from += 32;
    }
    if (to > from) {
        const int rest = int(to - from);
        writer.put(uint32_t(peek_bits(data, from) >> (64 - rest)), rest);
    }
}

int size_of(int value) {
    // Zero is kept from __builtin_clz, which is undefined for it. -5 has magnitude 5 and so size
    // 3.
    const int magnitude = value < 0 ? -value : value;
    return magnitude ? 32 - __builtin_clz(unsigned(magnitude)) : 0;
}

void put_dc(int value, const HuffmanCodes& codes, BitWriter& writer) {
    const int size = size_of(value);
    writer.put(codes.code[size], codes.length[size]);
    // The inverse of extend: -5 has size 3 and is written as the low three bits of -6, 010;
    // extend(2, 3) gives 2 - 8 + 1 = -5.
    if (size) writer.put(uint32_t(value < 0 ? value - 1 : value), size);
}

void put_table(const HuffmanTable& table, int slot, std::vector<uint8_t>& out) {
    out.push_back(uint8_t(slot));  // a DC table
    int symbols = 0;
    for (int length = 1; length <= 16; ++length) {
        out.push_back(table.counts[length]);
        symbols += table.counts[length];
    }
    out.insert(out.end(), table.symbols, table.symbols + symbols);
}

// A DHT segment with the bands' DC tables, in the slots they replace.
void put_band_dc_tables(const HuffmanTable* const bandDc[4], std::vector<uint8_t>& out) {
    std::vector<uint8_t> segment;
    for (int slot = 0; slot < 4; ++slot)
        if (bandDc[slot]) put_table(*bandDc[slot], slot, segment);
    if (segment.empty()) return;
    out.push_back(0xFF);
    out.push_back(0xC4);
    // The segment's length counts its own two bytes but not the marker.
    out.push_back(uint8_t((segment.size() + 2) >> 8));
    out.push_back(uint8_t(segment.size() + 2));
    out.insert(out.end(), segment.begin(), segment.end());
}

bool kept_marker(int marker) {
    switch (marker) {
        case 0xC0:  // baseline and extended sequential frames
        case 0xC1:
        case 0xC4:  // Huffman tables
        case 0xDB:  // quantisation tables
        case 0xDD:  // restart interval
        case 0xDA:
        case 0xE0:  // JFIF and Adobe's marker choose the colour space
        case 0xEE: return true;
        default: return false;
    }
}

bool other_frame(int marker) {
    return marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

// A band's first DC is a whole value, not a difference, and may need a size the file's table has
// no code for. Missing sizes get one code each at lengths beyond the longest, so the existing
// codes keep their bits and copied data still decodes. With a longest code of 9 bits and sizes 12
// to 15 missing, these take lengths 10 to 13. A table that already reaches 16 bits gains nothing.
HuffmanTable with_every_dc_size(const HuffmanTable& table) {
    HuffmanTable wider = table;
    bool present[16] = {};
    int longest = 0, symbols = 0;
    for (int length = 1; length <= 16; ++length) {
        symbols += table.counts[length];
        if (table.counts[length]) longest = length;
    }
    for (int i = 0; i < symbols; ++i)
        if (table.symbols[i] < 16) present[table.symbols[i]] = true;
    // Each longer code starts with the longest codes' unused all-ones one,
    // which stays unused at 16 bits.
    int size = 0;
    for (int length = longest + 1; length <= 16; ++length) {
        while (size < 16 && present[size]) ++size;
        if (size == 16) break;
        wider.counts[length] = 1;
        wider.symbols[symbols++] = uint8_t(size++);
    }
    return wider;
}

BandCoding::BandCoding(const ScanShape& scanShape)
    : shape(scanShape),
      dc(new HuffmanReader[kMaxScanComponents]),
      ac(new HuffmanReader[kMaxScanComponents]) {
    for (int c = 0; c < shape.components; ++c) {
        // Reading goes by the scan's own tables, writing by the widened ones.
        make_reader(*shape.dcTable[c], &dc[c]);
        make_reader(*shape.acTable[c], &ac[c]);
        bandDc[c] = codes_of(with_every_dc_size(*shape.dcTable[c]));
    }
}

BandCoding::~BandCoding() = default;

bool band_header_of(const uint8_t* file, size_t size, const HuffmanTable* const bandDc[4],
                    BandHeader* header) {
    if (size < 4 || file[0] != 0xFF || file[1] != 0xD8) return false;
    header->bytes.assign({0xFF, 0xD8});
    // 0 means no frame header yet, as the start marker already fills the first two bytes.
    header->heightAt = 0;
    size_t at = 2;
    while (at < size) {
        if (file[at] != 0xFF) return false;
        while (at < size && file[at] == 0xFF) ++at;
        if (at + 2 >= size) return false;
        const int marker = file[at++];
        // Markers that stand alone have no length to step over, and frames other than 0xC0 and
        // 0xC1 are not handled.
        if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01 || marker == 0 ||
            other_frame(marker))
            return false;
        const size_t length = size_t(file[at]) << 8 | file[at + 1];
        if (length < 2 || length > size - at) return false;
        // Placed right before the scan header, so that these tables override any the file defined
        // earlier for the same slots.
        if (marker == 0xDA) put_band_dc_tables(bandDc, header->bytes);
        if (kept_marker(marker)) {
            if (marker == 0xC0 || marker == 0xC1) {
                if (length < 8 || header->heightAt) return false;
                // The height follows the marker (2 bytes), the length (2) and the sample precision
                // (1).
                header->heightAt = header->bytes.size() + 5;
            }
            header->bytes.push_back(0xFF);
            header->bytes.push_back(uint8_t(marker));
            header->bytes.insert(header->bytes.end(), file + at, file + at + length);
        }
        at += length;
        if (marker == 0xDA) {
            header->entropyStart = at;
            return header->heightAt != 0;
        }
    }
    return false;
}

bool band_stream(const BandHeader& header, const EntropyData& data, const BandCoding& coding,
                 const BandCut& cut, std::vector<uint8_t>* stream) {
    const ScanShape& shape = coding.shape;
    stream->clear();
    // Stuffing adds about one byte in 256 on average; this is an estimate, and the vector still
    // grows if needed.
    stream->reserve(header.bytes.size() + (cut.toBit - cut.from.bit) / 8 * 257 / 256 + 64);
    // The copied header has the file's height, overwritten next with the band's, high byte first:
    // 300 becomes 1, 44.
    stream->assign(header.bytes.begin(), header.bytes.end());
    (*stream)[header.heightAt] = uint8_t(cut.height >> 8);
    (*stream)[header.heightAt + 1] = uint8_t(cut.height);
    BitWriter writer{stream};
    const uint8_t* bits = data.bytes;
    // The first MCU, for the first DC of each component.
    BitReader in(bits, cut.from.bit);
    // Input before this bit is already in the stream, either copied or replaced.
    uint64_t copied = cut.from.bit;
    bool seen[kMaxScanComponents] = {};
    for (int b = 0; b < shape.blocksPerMcu; ++b) {
        const int c = shape.blockComponent[b];
        const uint64_t codeBit = in.bit();
        int difference;
        if (!read_dc(in, coding.dc[c], &difference)) return false;
        if (!seen[c]) {
            seen[c] = true;
            // A decoder starts the band with predictor 0, so the difference becomes the full
            // value: predictor 40 and difference -3 give 37, written with size 6 instead of 2.
            // Later blocks of the component stay relative to it and need no change.
            const int value = cut.from.predictor[c] + difference;
            // The widened table can still lack this size; the band is then given up, with the
            // stream left incomplete.
            if (!coding.bandDc[c].length[size_of(value)]) return false;
            copy_bits(bits, copied, codeBit, writer);
            put_dc(value, coding.bandDc[c], writer);
            copied = in.bit();
        }
        // Walks the AC codes just to find where the next block's DC code begins; their bits are
        // copied later.
        if (!skip_ac(in, coding.ac[c])) return false;
    }
    copy_bits(bits, copied, cut.toBit, writer);
    writer.pad();
    stream->push_back(0xFF);
    stream->push_back(0xD9);
    return true;
}

}  // namespace ondule
