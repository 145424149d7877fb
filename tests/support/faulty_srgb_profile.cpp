// A profile that libpng takes for the faulty HP-Microsoft sRGB profile of
// 1998 (perceptual): libpng knows that one by its length, its rendering
// intent, an empty MD5 field and its Adler-32 and CRC-32. The real one is
// not shipped here, so the test makes a valid profile of the same length
// whose checksums are set to those values through bytes of a private tag.
#include <zlib.h>

#include <array>
#include <cstring>

#include "test_images.h"

namespace ondule_test {

namespace {

constexpr size_t kLength = 3144;
constexpr uint32_t kAdler = 0xf784f3fb;
constexpr uint32_t kCrc = 0x182ea552;
constexpr uint32_t kModulus = 65521;

// The private tag's data: first bytes that set the Adler-32, then groups of
// four that set the CRC-32 without changing the Adler-32.
constexpr size_t kAdlerBytes = 176;
constexpr size_t kAdlerBytesCount = 1024;
constexpr size_t kQuads = kAdlerBytes + kAdlerBytesCount;
constexpr size_t kQuadCount = 64;

void put_be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (24 - 8 * i));
}

std::vector<uint8_t> unchecked_profile() {
    std::vector<uint8_t> p(kLength, 0);
    put_be32(p, 0, uint32_t(kLength));
    put_be32(p, 8, 0x02100000);
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    std::memcpy(&p[36], "acsp", 4);
    put_be32(p, 68, 0x0000F6D6);  // the D50 illuminant
    put_be32(p, 72, 0x00010000);
    put_be32(p, 76, 0x0000D32D);
    put_be32(p, 128, 2);
    std::memcpy(&p[132], "wtpt", 4);
    put_be32(p, 136, 156);
    put_be32(p, 140, 20);
    std::memcpy(&p[144], "zzzz", 4);
    put_be32(p, 148, 176);
    put_be32(p, 152, uint32_t(kLength - 176));
    std::memcpy(&p[156], "XYZ ", 4);
    put_be32(p, 164, 0x0000F6D6);
    put_be32(p, 168, 0x00010000);
    put_be32(p, 172, 0x0000D32D);
    // Each group is even, odd, odd, even: adding 1, -1, -1, 1 flips the low
    // bit of all four, and leaves both Adler-32 sums as they were.
    static const uint8_t kQuad[4] = {0x10, 0x11, 0x11, 0x10};
    for (size_t q = 0; q < kQuadCount; ++q) std::memcpy(&p[kQuads + 4 * q], kQuad, 4);
    uint32_t state = 7;
    for (size_t i = kQuads + 4 * kQuadCount; i < kLength; ++i)
        p[i] = uint8_t((state = state * 1103515245u + 12345u) >> 16);
    return p;
}

// Adler-32 is 1 + the sum of the bytes, and the sum of each byte times its
// distance from the end (plus the length): mass in the free bytes sets the
// first, moving it to the right lowers the second by one a place.
void set_adler(std::vector<uint8_t>& p) {
    const uint32_t now = uint32_t(adler32(adler32(0, nullptr, 0), p.data(), uInt(p.size())));
    const uint32_t wantA = kAdler & 0xFFFF, wantB = kAdler >> 16;
    const uint32_t nowA = now & 0xFFFF, nowB = now >> 16;
    uint32_t mass = (wantA + kModulus - nowA) % kModulus + kModulus;
    uint8_t* b = &p[kAdlerBytes];
    uint64_t weight = 0;  // what the free bytes add to the second sum
    for (size_t i = 0; mass; ++i) {
        b[i] = uint8_t(std::min<uint32_t>(mass, 255));
        mass -= b[i];
        weight += uint64_t(b[i]) * (kLength - kAdlerBytes - i);
    }
    const uint32_t weightWanted = (wantB + kModulus - nowB) % kModulus;
    uint32_t lower = uint32_t((weight % kModulus + kModulus - weightWanted) % kModulus);
    size_t right = kAdlerBytesCount - 1;  // the last byte with room
    while (lower) {
        size_t from = right - 1;
        while (b[from] == 0) --from;
        const size_t step = std::min<size_t>(lower, right - from);
        --b[from];
        ++b[from + step];
        lower -= uint32_t(step);
        while (b[right] == 255) --right;
    }
}

// CRC-32 is affine over bits: the groups to flip solve 32 equations.
void set_crc(std::vector<uint8_t>& p) {
    const auto crc_of = [&] {
        return uint32_t(crc32(crc32(0, nullptr, 0), p.data(), uInt(p.size())));
    };
    const uint32_t base = crc_of();
    std::array<uint64_t, 32> rows{};  // bit q: group q flips this CRC bit
    for (size_t q = 0; q < kQuadCount; ++q) {
        for (size_t i = 0; i < 4; ++i) p[kQuads + 4 * q + i] ^= 1;
        const uint32_t effect = crc_of() ^ base;
        for (size_t i = 0; i < 4; ++i) p[kQuads + 4 * q + i] ^= 1;
        for (int bit = 0; bit < 32; ++bit)
            if (effect >> bit & 1) rows[size_t(bit)] |= uint64_t(1) << q;
    }
    uint32_t rhs = base ^ kCrc;
    std::array<int, 32> pivot{};
    size_t rank = 0;
    for (size_t q = 0; q < kQuadCount && rank < 32; ++q) {
        size_t r = rank;
        while (r < 32 && !(rows[r] >> q & 1)) ++r;
        if (r == 32) continue;
        std::swap(rows[r], rows[rank]);
        const uint32_t br = rhs >> r & 1, bk = rhs >> rank & 1;
        rhs = (rhs & ~(1u << r) & ~(1u << rank)) | (bk << r) | (br << rank);
        for (size_t o = 0; o < 32; ++o)
            if (o != rank && (rows[o] >> q & 1)) {
                rows[o] ^= rows[rank];
                rhs ^= (rhs >> rank & 1) << o;
            }
        pivot[rank++] = int(q);
    }
    for (size_t r = 0; r < rank; ++r)
        if (rhs >> r & 1)
            for (size_t i = 0; i < 4; ++i) p[kQuads + 4 * size_t(pivot[r]) + i] ^= 1;
}

}  // namespace

std::vector<uint8_t> known_faulty_srgb_profile() {
    std::vector<uint8_t> p = unchecked_profile();
    set_adler(p);
    set_crc(p);
    return p;
}

}  // namespace ondule_test
