/*
 * Computes an MD5 digest from a padded copy of the input, in a single call. md5_hex extends the
 * copy to whole 64-byte blocks, add_block folds them one after another into four running words,
 * and those words are then spelled out in hexadecimal.
 */
#include "md5_digest.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace ondule {

namespace {

const uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must lie between 1 and 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t rotate_left(uint32_t x, uint32_t n) { return x << n | x >> (32 - n); }

void add_block(uint32_t state[4], const unsigned char* block) {
    // Built once, on the first call; the language makes concurrent first callers wait for it.
    static const auto sines = [] {
        std::array<uint32_t, 64> k{};
        for (int i = 0; i < 64; ++i)
            k[size_t(i)] = uint32_t(std::fabs(std::sin(i + 1.0)) * 4294967296.0);
        return k;
    }();
    uint32_t m[16];
    // Low byte first whatever the host's byte order: 01 02 03 04 becomes 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
               uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps reads every word of the block once, in its own order: here 1,
            // 6, 11, 0 and so on.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotate_left(a + f + sines[i] + m[g], kShift[i]);
        a = next;
    }
    // Added to the earlier state, not replacing it, so each block depends on those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

std::string md5_hex(const std::string& bytes) {
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::string padded = bytes;
    // Added whatever the length: 55 bytes still fit one block, while 56 need two, padded to 120
    // before the length.
    padded += char(0x80);
    while (padded.size() % 64 != 56) padded += char(0);
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) padded += char(bits >> (8 * i));
    for (size_t at = 0; at < padded.size(); at += 64)
        add_block(state, reinterpret_cast<const unsigned char*>(padded.data() + at));
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            // The low byte of a word comes first: 0x67452301 prints as 01234567.
            const unsigned byte = (word >> (8 * i)) & 0xFF;
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
    return hex;
}

}  // namespace ondule
