// Reading a JPEG scan's Huffman codes fast: the table lookups and bit reads
// the scan and the bands' re-coding share.
#pragma once

#include <cstdint>
#include <cstring>

#include "jpeg_entropy_scan.h"

namespace ondule {

constexpr int kLookupBits = 11;

// One table made for reading: codes of up to kLookupBits bits by lookup,
// longer ones by their lengths' largest codes.
struct HuffmanReader {
    // length << 8 | symbol; 0: no code of kLookupBits bits or fewer starts so
    uint16_t lookup[1 << kLookupBits] = {};
    // For AC codes, what each does to the walk through a block: the bits it
    // takes with its value's, the coefficients it passes (64 for the end of
    // the block) and whether it gives one; 0 as for lookup.
    uint16_t acStep[1 << kLookupBits] = {};
    // The same for as many as two AC codes: the bits they take with their
    // values' and the coefficients they pass, when both lie in the lookup's
    // bits; only the first otherwise.
    uint16_t acSteps[1 << kLookupBits] = {};
    int32_t largest[18] = {};  // the largest code of each length, -1 for none
    int32_t offset[18] = {};   // code + offset[length] indexes symbols
    uint8_t symbols[256] = {};
};

constexpr int kStepBits = 0x1F, kStepPassedShift = 5, kStepGives = 1 << 12;

inline uint16_t ac_step(int length, int symbol) {
    const int run = symbol >> 4, size = symbol & 15;
    const int passed = size ? run + 1 : run == 15 ? 16 : 64;
    return uint16_t((length + size) | passed << kStepPassedShift | (size ? kStepGives : 0));
}

void make_reader(const HuffmanTable& table, HuffmanReader* reader);

// Bits of the unstuffed data, the next ones highest in a 64-bit word that
// always holds 32 or more once refilled.
struct BitReader {
    const uint8_t* data;
    uint64_t next;  // the byte to load next
    uint64_t word = 0;
    int held = 0;

    BitReader(const uint8_t* bytes, uint64_t bit) : data(bytes), next(bit >> 3) {
        refill();
        skip(int(bit & 7));
    }
    uint64_t bit() const { return next * 8 - uint64_t(held); }
    void refill() {
        if (held >= 32) return;
        uint32_t four;
        std::memcpy(&four, data + next, sizeof four);
        word |= uint64_t(__builtin_bswap32(four)) << (32 - held);
        next += 4;
        held += 32;
    }
    void skip(int bits) {
        word <<= bits;
        held -= bits;
    }
};

// The next 57 bits or more, first bit highest.
inline uint64_t peek_bits(const uint8_t* data, uint64_t bit) {
    uint64_t word;
    std::memcpy(&word, data + (bit >> 3), sizeof word);
    return __builtin_bswap64(word) << (bit & 7);
}

// The symbol of a code longer than kLookupBits at the top of bits, and its
// length; false when no code of 16 bits or fewer starts so.
inline bool read_long_symbol(const HuffmanReader& reader, uint64_t bits, int* symbol, int* length) {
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

inline bool read_symbol(const HuffmanReader& reader, uint64_t bits, int* symbol, int* length) {
    const uint16_t entry = reader.lookup[bits >> (64 - kLookupBits)];
    if (entry) {
        *length = entry >> 8;
        *symbol = entry & 0xFF;
        return true;
    }
    return read_long_symbol(reader, bits, symbol, length);
}

// A difference of `size` bits as coded: the low half of each size's range
// stands for the negative values.
inline int extend(uint32_t bits, int size) {
    return bits < (1u << (size - 1)) ? int(bits) - (1 << size) + 1 : int(bits);
}

// One block's DC difference; false on an invalid code.
inline bool read_dc(BitReader& in, const HuffmanReader& reader, int* difference) {
    in.refill();
    int size, length;
    if (!read_symbol(reader, in.word, &size, &length) || size > 15) return false;
    *difference = size ? extend(uint32_t((in.word << length) >> (64 - size)), size) : 0;
    in.skip(length + size);
    return true;
}

// Past one block's AC codes; false on an invalid code or a run past the
// block's last coefficient.
inline bool skip_ac(BitReader& in, const HuffmanReader& reader) {
    for (int k = 1;;) {
        in.refill();
        // Codes that stay well inside the block, two at a time where they can.
        const int steps = reader.acSteps[in.word >> (64 - kLookupBits)];
        const int passed = steps >> kStepPassedShift;
        if (steps && k + passed < 64) {
            in.skip(steps & kStepBits);
            k += passed;
            continue;
        }
        int step = reader.acStep[in.word >> (64 - kLookupBits)];
        if (!step) {
            int symbol, length;
            if (!read_long_symbol(reader, in.word, &symbol, &length)) return false;
            step = ac_step(length, symbol);
        }
        in.skip(step & kStepBits);
        k += (step >> kStepPassedShift) & 0x7F;
        if (k >= 64) return k == 64 || !(step & kStepGives);
    }
}

}  // namespace ondule
