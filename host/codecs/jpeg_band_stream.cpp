#include "jpeg_band_stream.h"

#include <algorithm>
#include <cstring>

namespace ondule {

namespace {

// Bits written high first, each 0xFF byte followed by a stuffed zero.
struct BitWriter {
    std::vector<uint8_t>* out;
    uint64_t pending = 0;  // the low `count` bits
    int count = 0;

    void put(uint32_t bits, int length) {  // length <= 32
        if (!length) return;
        pending = pending << length | (bits & ((uint64_t(1) << length) - 1));
        count += length;
        while (count >= 8) {
            count -= 8;
            const uint8_t byte = uint8_t(pending >> count);
            out->push_back(byte);
            if (byte == 0xFF) out->push_back(0);
        }
    }
    // The last byte filled up with one-bits.
    void pad() {
        if (count) put((1u << (8 - count)) - 1, 8 - count);
    }
};

inline uint64_t peek(const uint8_t* data, uint64_t bit) {
    uint64_t word;
    std::memcpy(&word, data + (bit >> 3), sizeof word);
    return __builtin_bswap64(word) << (bit & 7);
}

void copy_bits(const std::vector<uint8_t>& data, uint64_t from, uint64_t to, BitWriter& writer) {
    while (to - from >= 32) {
        writer.put(uint32_t(peek(data.data(), from) >> 32), 32);
        from += 32;
    }
    if (to > from) {
        const int rest = int(to - from);
        writer.put(uint32_t(peek(data.data(), from) >> (64 - rest)), rest);
    }
}

// A DC against a zero predictor: its size's code, then its bits.
int size_of(int value) {
    const int magnitude = value < 0 ? -value : value;
    return magnitude ? 32 - __builtin_clz(unsigned(magnitude)) : 0;
}

bool put_dc(int value, const HuffmanCodes& codes, BitWriter& writer) {
    const int size = size_of(value);
    if (!codes.length[size]) return false;
    writer.put(codes.code[size], codes.length[size]);
    if (size) writer.put(uint32_t(value < 0 ? value - 1 : value), size);
    return true;
}

bool first_dcs_have_codes(const RowStart& from, const BandCodes& codes) {
    for (int c = 0; c < codes.shape->components; ++c)
        if (!codes.dc[c].length[size_of(from.firstDc[c].value)]) return false;
    return true;
}

// The largest step towards `left` that has a code: the whole of it, or the
// largest value of a smaller size; 0 when none.
int dc_step(int left, const HuffmanCodes& codes) {
    const int magnitude = left < 0 ? -left : left;
    for (int size = size_of(magnitude); size > 0; --size) {
        if (!codes.length[size]) continue;
        const int step = std::min(magnitude, (1 << size) - 1);
        return left < 0 ? -step : step;
    }
    return 0;
}

// A row of MCUs whose blocks hold only DC steps from zero to the
// predictors at the band's start; false when they do not get there.
bool put_lead_in(const RowStart& from, const BandCodes& codes, BitWriter& writer) {
    const ScanShape& shape = *codes.shape;
    int reached[kMaxScanComponents] = {};
    for (int c = 0; c < shape.components; ++c)
        if (!codes.ac[c].length[0] || !codes.dc[c].length[0]) return false;  // no end of block
    for (int mcu = 0; mcu < shape.mcusPerRow; ++mcu)
        for (int b = 0; b < shape.blocksPerMcu; ++b) {
            const int c = shape.blockComponent[b];
            const int step = dc_step(from.predictor[c] - reached[c], codes.dc[c]);
            if (!put_dc(step, codes.dc[c], writer)) return false;
            reached[c] += step;
            writer.put(codes.ac[c].code[0], codes.ac[c].length[0]);
        }
    for (int c = 0; c < shape.components; ++c)
        if (reached[c] != from.predictor[c]) return false;
    return true;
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
    return marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
           marker != 0xCC;
}

}  // namespace

bool band_header_of(const uint8_t* file, size_t size, BandHeader* header) {
    if (size < 4 || file[0] != 0xFF || file[1] != 0xD8) return false;
    header->bytes.assign({0xFF, 0xD8});
    header->heightAt = 0;
    size_t at = 2;
    while (at < size) {
        if (file[at] != 0xFF) return false;
        while (at < size && file[at] == 0xFF) ++at;
        if (at + 2 >= size) return false;
        const int marker = file[at++];
        if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01 || marker == 0 ||
            other_frame(marker))
            return false;
        const size_t length = size_t(file[at]) << 8 | file[at + 1];
        if (length < 2 || length > size - at) return false;
        if (kept_marker(marker)) {
            if (marker == 0xC0 || marker == 0xC1) {
                if (length < 8 || header->heightAt) return false;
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

bool band_stream(const BandHeader& header, const std::vector<uint8_t>& data,
                 const BandCodes& codes, BandCut* cut, std::vector<uint8_t>* stream) {
    const RowStart& from = *cut->from;
    cut->leadIn = !first_dcs_have_codes(from, codes);
    const int height = cut->height + (cut->leadIn ? cut->mcuPixelRows : 0);
    if (height > 65535) return false;
    stream->clear();
    // Stuffing adds a byte in 256 or so.
    stream->reserve(header.bytes.size() + (cut->toBit - from.bit) / 8 * 257 / 256 + 16);
    stream->assign(header.bytes.begin(), header.bytes.end());
    (*stream)[header.heightAt] = uint8_t(height >> 8);
    (*stream)[header.heightAt + 1] = uint8_t(height);
    BitWriter writer{stream};
    if (cut->leadIn) {
        if (!put_lead_in(from, codes, writer)) return false;
        copy_bits(data, from.bit, cut->toBit, writer);
    } else {
        uint64_t at = from.bit;
        for (int c = 0; c < codes.shape->components; ++c) {
            const RowStart::FirstDc& dc = from.firstDc[c];
            copy_bits(data, at, dc.codeBit, writer);
            put_dc(dc.value, codes.dc[c], writer);
            at = dc.endBit;
        }
        copy_bits(data, at, cut->toBit, writer);
    }
    writer.pad();
    stream->push_back(0xFF);
    stream->push_back(0xD9);
    return true;
}

}  // namespace ondule
