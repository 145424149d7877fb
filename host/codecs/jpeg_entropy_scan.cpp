#include "jpeg_entropy_scan.h"

#include <cstring>

namespace ondule {

namespace {

constexpr int kLookupBits = 10;

// One table made for reading: codes of up to kLookupBits bits by lookup,
// longer ones by their lengths' largest codes.
struct HuffmanReader {
    // length << 8 | symbol; 0: no code of kLookupBits bits or fewer starts so
    uint16_t lookup[1 << kLookupBits] = {};
    int32_t largest[18] = {};  // the largest code of each length, -1 for none
    int32_t offset[18] = {};   // code + offset[length] indexes symbols
    uint8_t symbols[256] = {};
};

void make_reader(const HuffmanSpec& spec, HuffmanReader* reader) {
    std::memcpy(reader->symbols, spec.symbols, sizeof reader->symbols);
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = spec.counts[length];
        reader->largest[length] = count ? code + count - 1 : -1;
        reader->offset[length] = index - code;
        for (int i = 0; i < count && index < 256; ++i, ++index, ++code) {
            if (length > kLookupBits) continue;
            const int shift = kLookupBits - length;
            const uint16_t entry = uint16_t(length << 8 | spec.symbols[index]);
            for (int fill = 0; fill < 1 << shift; ++fill)
                reader->lookup[(code << shift) + fill] = entry;
        }
        code <<= 1;
    }
    reader->largest[17] = INT32_MAX;
}

// The next 57 bits or more, first bit highest.
inline uint64_t peek(const uint8_t* data, uint64_t bit) {
    uint64_t word;
    std::memcpy(&word, data + (bit >> 3), sizeof word);
    return __builtin_bswap64(word) << (bit & 7);
}

// The symbol of the code at the top of bits, and its length; false when no
// code of 16 bits or fewer starts so.
inline bool read_symbol(const HuffmanReader& reader, uint64_t bits, int* symbol, int* length) {
    const uint16_t entry = reader.lookup[bits >> (64 - kLookupBits)];
    if (entry) {
        *length = entry >> 8;
        *symbol = entry & 0xFF;
        return true;
    }
    for (int l = kLookupBits + 1; l <= 16; ++l) {
        const int32_t code = int32_t(bits >> (64 - l));
        if (code <= reader.largest[l]) {
            const int32_t at = code + reader.offset[l];
            if (at < 0 || at > 255) return false;
            *length = l;
            *symbol = reader.symbols[at];
            return true;
        }
    }
    return false;
}

// A difference of `size` bits as coded: the low half of each size's range
// stands for the negative values.
inline int extend(uint32_t bits, int size) {
    return bits < (1u << (size - 1)) ? int(bits) - (1 << size) + 1 : int(bits);
}

struct Walk {
    const uint8_t* data = nullptr;
    uint64_t bit = 0;
    HuffmanReader dc[kMaxScanComponents], ac[kMaxScanComponents];
    int predictor[kMaxScanComponents] = {};
};

// One block's DC difference, added to its component's predictor; false on
// an invalid code or a DC no 16-bit sample can hold.
inline bool walk_dc(Walk& walk, int component) {
    const uint64_t bits = peek(walk.data, walk.bit);
    int size, length;
    if (!read_symbol(walk.dc[component], bits, &size, &length) || size > 15) return false;
    int difference = 0;
    if (size) difference = extend(uint32_t((bits << length) >> (64 - size)), size);
    walk.bit += uint64_t(length + size);
    const int value = walk.predictor[component] + difference;
    if (value > 32767 || value < -32767) return false;
    walk.predictor[component] = value;
    return true;
}

// The AC codes of one block; false on an invalid code or a run past the
// block's last coefficient.
inline bool walk_ac(Walk& walk, const HuffmanReader& reader) {
    for (int k = 1; k < 64;) {
        const uint64_t bits = peek(walk.data, walk.bit);
        int symbol, length;
        if (!read_symbol(reader, bits, &symbol, &length)) return false;
        const int run = symbol >> 4, size = symbol & 15;
        walk.bit += uint64_t(length + size);
        if (size) {
            k += run + 1;
            if (k > 64) return false;
        } else if (run == 15) {
            k += 16;
        } else {
            break;  // end of block
        }
    }
    return true;
}

}  // namespace

std::vector<uint8_t> unstuff_entropy_data(const uint8_t* data, size_t size, size_t* markerAt) {
    std::vector<uint8_t> out(size + kScanSlack);
    uint8_t* to = out.data();
    size_t at = 0;
    *markerAt = size;
    while (at < size) {
        const void* ff = std::memchr(data + at, 0xFF, size - at);
        const size_t run = ff ? size_t(static_cast<const uint8_t*>(ff) - (data + at)) : size - at;
        std::memcpy(to, data + at, run);
        to += run;
        at += run;
        if (!ff) break;
        // Fill bytes may come before a stuffed zero as before a marker.
        size_t next = at + 1;
        while (next < size && data[next] == 0xFF) ++next;
        if (next >= size) break;
        if (data[next] != 0) {
            *markerAt = next - 1;
            break;
        }
        *to++ = 0xFF;
        at = next + 1;
    }
    const size_t length = size_t(to - out.data());
    out.resize(length + kScanSlack);
    std::memset(out.data() + length, 0, kScanSlack);
    return out;
}

bool scan_entropy_data(const std::vector<uint8_t>& data, const ScanShape& shape,
                       RowStart* starts, RowScanned told, void* context) {
    if (shape.components < 1 || shape.components > kMaxScanComponents ||
        shape.blocksPerMcu < 1 || shape.blocksPerMcu > kMaxBlocksPerMcu)
        return false;
    Walk walk;
    walk.data = data.data();
    for (int c = 0; c < shape.components; ++c) {
        make_reader(*shape.dcTable[c], &walk.dc[c]);
        make_reader(*shape.acTable[c], &walk.ac[c]);
    }
    const uint64_t dataBits = uint64_t(unstuffed_length(data)) * 8;
    bool first[kMaxBlocksPerMcu] = {};
    for (int b = 0, seen = 0; b < shape.blocksPerMcu; ++b)
        if (!(seen & 1 << shape.blockComponent[b])) {
            first[b] = true;
            seen |= 1 << shape.blockComponent[b];
        }
    for (int row = 0; row < shape.mcuRows; ++row) {
        RowStart& start = starts[row];
        start.bit = walk.bit;
        std::memcpy(start.predictor, walk.predictor, sizeof start.predictor);
        for (int b = 0; b < shape.blocksPerMcu; ++b) {
            const int c = shape.blockComponent[b];
            RowStart::FirstDc& dc = start.firstDc[c];
            if (first[b]) dc.codeBit = walk.bit;
            if (!walk_dc(walk, c)) return false;
            if (first[b]) {
                dc.endBit = walk.bit;
                dc.value = walk.predictor[c];
            }
            if (!walk_ac(walk, walk.ac[c])) return false;
        }
        // The row's start is whole once its first DC codes are known.
        if (told && !told(context, row + 1)) return false;
        // The slack holds any MCU's codes: one past the data ends the walk.
        if (walk.bit > dataBits) return false;
        for (int mcu = 1; mcu < shape.mcusPerRow; ++mcu) {
            for (int b = 0; b < shape.blocksPerMcu; ++b) {
                const int c = shape.blockComponent[b];
                if (!walk_dc(walk, c) || !walk_ac(walk, walk.ac[c])) return false;
            }
            if (walk.bit > dataBits) return false;
        }
    }
    // Only one-bits may follow, and fewer than eight.
    const uint64_t left = dataBits - walk.bit;
    if (left >= 8) return false;
    if (left && (peek(walk.data, walk.bit) >> (64 - left)) != (uint64_t(1) << left) - 1)
        return false;
    starts[shape.mcuRows].bit = walk.bit;
    return !told || told(context, shape.mcuRows + 1);
}

HuffmanCodes codes_of(const HuffmanSpec& spec) {
    HuffmanCodes codes;
    uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec.counts[length] && index < 256; ++i, ++index, ++code) {
            codes.code[spec.symbols[index]] = uint16_t(code);
            codes.length[spec.symbols[index]] = uint8_t(length);
        }
        code <<= 1;
    }
    return codes;
}

}  // namespace ondule
