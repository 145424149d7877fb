// Reading a JPEG scan's Huffman codes fast: the table lookups and bit reads
// the scan and the bands' re-coding share.
#pragma once

#include <cstdint>
#include <cstring>

#include "jpeg_entropy_scan.h"

namespace ondule {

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

void make_reader(const HuffmanSpec& spec, HuffmanReader* reader);

// The next 57 bits or more, first bit highest.
inline uint64_t peek_bits(const uint8_t* data, uint64_t bit) {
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

// One block's DC difference at *bit; false on an invalid code.
inline bool read_dc(const uint8_t* data, const HuffmanReader& reader, uint64_t* bit,
                    int* difference) {
    const uint64_t bits = peek_bits(data, *bit);
    int size, length;
    if (!read_symbol(reader, bits, &size, &length) || size > 15) return false;
    *difference = size ? extend(uint32_t((bits << length) >> (64 - size)), size) : 0;
    *bit += uint64_t(length + size);
    return true;
}

// Past one block's AC codes; false on an invalid code or a run past the
// block's last coefficient.
inline bool skip_ac(const uint8_t* data, const HuffmanReader& reader, uint64_t* bit) {
    for (int k = 1; k < 64;) {
        const uint64_t bits = peek_bits(data, *bit);
        int symbol, length;
        if (!read_symbol(reader, bits, &symbol, &length)) return false;
        const int run = symbol >> 4, size = symbol & 15;
        *bit += uint64_t(length + size);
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

}  // namespace ondule
