/*
 * Readies a JPEG scan's bytes and Huffman tables for use. The entropy-coded bytes are compacted in
 * place first and given zeroed slack after, since the zeroing overwrites what follows them. A
 * table's counts become lookup arrays for reading or codes by symbol for writing, numbered the
 * same way in both.
 */
#include "jpeg_entropy_scan.h"

#include "huffman_walk.h"

#include <cstring>

namespace ondule {

// For 12 FF 00 34 FF D9 the result is 3 (12 FF 34) and markerAt is 4, an offset in the data as it
// came.
size_t unstuff_in_place(uint8_t* data, size_t size, size_t* markerAt) {
    size_t at = 0, to = 0;
    *markerAt = size;
    while (at < size) {
        const void* ff = std::memchr(data + at, 0xFF, size - at);
        const size_t run = ff ? size_t(static_cast<const uint8_t*>(ff) - (data + at)) : size - at;
        if (to != at) std::memmove(data + to, data + at, run);
        to += run;
        at += run;
        if (!ff) break;
        size_t next = at + 1;
        while (next < size && data[next] == 0xFF) ++next;
        // A run of 0xFF that reaches the end is left out of the length, and markerAt stays size.
        if (next >= size) break;
        // Fill bytes before a stuffed zero: libjpeg's fast reader takes them
        // for a marker, its careful one for a byte, so what it makes of the
        // block depends on where its buffer stands. Ended here, as by a
        // marker that is not the image's end, the file is left to libjpeg.
        if (data[next] == 0 && next > at + 1) {
            *markerAt = at;
            break;
        }
        if (data[next] != 0) {
            *markerAt = next - 1;
            break;
        }
        data[to++] = 0xFF;
        at = next + 1;
    }
    return to;
}

EntropyData ready_for_scan(std::vector<uint8_t>& file, size_t start, size_t length) {
    // Growing may move the buffer, so an EntropyData returned earlier for this file no longer
    // holds.
    if (file.size() < start + length + kScanSlack) file.resize(start + length + kScanSlack);
    std::memset(file.data() + start + length, 0, kScanSlack);
    return EntropyData{file.data() + start, length};
}

void make_reader(const HuffmanTable& table, HuffmanReader* reader) {
    std::memcpy(reader->symbols, table.symbols, sizeof reader->symbols);
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = table.counts[length];
        reader->largest[length] = count ? code + count - 1 : -1;
        // Code plus offset is the symbol's index: after just two codes of length 2, those of
        // length 3 start at code 4 and index 2, so the offset is -2.
        reader->offset[length] = index - code;
        for (int i = 0; i < count && index < 256; ++i, ++index, ++code) {
            if (length > kLookupBits) continue;
            const int shift = kLookupBits - length;
            const uint16_t entry = uint16_t(length << 8 | table.symbols[index]);
            const uint16_t step = ac_step(length, table.symbols[index]);
            for (int fill = 0; fill < 1 << shift; ++fill) {
                reader->lookup[(code << shift) + fill] = entry;
                reader->acStep[(code << shift) + fill] = step;
            }
        }
        code <<= 1;
    }
    reader->largest[17] = INT32_MAX;
    const int all = (1 << kLookupBits) - 1;
    for (int bits = 0; bits <= all; ++bits) {
        const int first = reader->acStep[bits];
        if (!first) continue;
        const int used = first & kStepBits, passed = (first >> kStepPassedShift) & 0x7F;
        reader->acSteps[bits] = uint16_t(used | passed << kStepPassedShift);
        if (used >= kLookupBits || passed >= 64) continue;
        const int rest = (bits << used) & all;
        const int second = reader->acStep[rest];
        // The zeros shifted into rest are not data, so the second code must fit in the bits really
        // left. Its step follows from the code alone, so the bits it counts may run past them.
        if (!second || (reader->lookup[rest] >> 8) > kLookupBits - used) continue;
        const int both = passed + ((second >> kStepPassedShift) & 0x7F);
        reader->acSteps[bits] = uint16_t((used + (second & kStepBits)) | both << kStepPassedShift);
    }
}

HuffmanCodes codes_of(const HuffmanTable& table) {
    HuffmanCodes codes;
    uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        // A symbol listed twice keeps its later code.
        for (int i = 0; i < table.counts[length] && index < 256; ++i, ++index, ++code) {
            codes.code[table.symbols[index]] = uint16_t(code);
            codes.length[table.symbols[index]] = uint8_t(length);
        }
        code <<= 1;
    }
    return codes;
}

}  // namespace ondule
