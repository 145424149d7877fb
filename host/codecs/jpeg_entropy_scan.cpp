#include "jpeg_entropy_scan.h"

#include "huffman_walk.h"

#include <cstring>
#include <memory>

namespace ondule {

namespace {

struct Walk {
    const uint8_t* data = nullptr;
    uint64_t bit = 0;
    HuffmanReader dc[kMaxScanComponents], ac[kMaxScanComponents];
    int predictor[kMaxScanComponents] = {};
};

// One block; false on an invalid code or a DC no 16-bit sample can hold.
inline bool walk_block(Walk& walk, int component) {
    int difference;
    if (!read_dc(walk.data, walk.dc[component], &walk.bit, &difference)) return false;
    const int value = walk.predictor[component] + difference;
    if (value > 32767 || value < -32767) return false;
    walk.predictor[component] = value;
    return skip_ac(walk.data, walk.ac[component], &walk.bit);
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

bool scan_entropy_data(const std::vector<uint8_t>& data, const ScanShape& shape,
                       RowStart* starts, RowScanned told, void* context) {
    if (shape.components < 1 || shape.components > kMaxScanComponents ||
        shape.blocksPerMcu < 1 || shape.blocksPerMcu > kMaxBlocksPerMcu)
        return false;
    auto walk = std::make_unique<Walk>();
    walk->data = data.data();
    for (int c = 0; c < shape.components; ++c) {
        make_reader(*shape.dcTable[c], &walk->dc[c]);
        make_reader(*shape.acTable[c], &walk->ac[c]);
    }
    const uint64_t dataBits = uint64_t(unstuffed_length(data)) * 8;
    for (int row = 0; row < shape.mcuRows; ++row) {
        starts[row].bit = walk->bit;
        std::memcpy(starts[row].predictor, walk->predictor, sizeof starts[row].predictor);
        if (told && !told(context, row + 1)) return false;
        for (int mcu = 0; mcu < shape.mcusPerRow; ++mcu) {
            for (int b = 0; b < shape.blocksPerMcu; ++b)
                if (!walk_block(*walk, shape.blockComponent[b])) return false;
            // The slack holds any MCU's codes: one past the data ends the walk.
            if (walk->bit > dataBits) return false;
        }
    }
    // Only one-bits may follow, and fewer than eight.
    const uint64_t left = dataBits - walk->bit;
    if (left >= 8) return false;
    if (left && (peek_bits(walk->data, walk->bit) >> (64 - left)) != (uint64_t(1) << left) - 1)
        return false;
    starts[shape.mcuRows].bit = walk->bit;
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
