// A sequential Huffman-coded JPEG scan walked code by code without keeping a
// coefficient: where each row of MCUs starts in the data and what the DC
// predictors are there, so that the rows can be decoded apart. The walk is
// strict: anything a decoder would have to patch or guess ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondule {

// A table as the file defines it: counts of codes by length, then symbols.
struct HuffmanTable {
    uint8_t counts[17] = {};  // counts[1 ... 16]
    uint8_t symbols[256] = {};
};

constexpr int kMaxScanComponents = 4;
constexpr int kMaxBlocksPerMcu = 10;

struct ScanShape {
    int components = 1;  // in the scan's order
    const HuffmanTable* dcTable[kMaxScanComponents] = {};
    const HuffmanTable* acTable[kMaxScanComponents] = {};
    int blocksPerMcu = 1;
    int blockComponent[kMaxBlocksPerMcu] = {};  // the scan component of each block
    int mcusPerRow = 0;
    int mcuRows = 0;
};

// Where a row of MCUs starts in the unstuffed data, and each component's DC
// predictor there.
struct RowStart {
    uint64_t bit = 0;
    int predictor[kMaxScanComponents] = {};
};

// The entropy-coded bytes with their stuffed zeros taken out, followed by
// kScanSlack zero bytes so that a walk may read ahead.
constexpr size_t kScanSlack = 4096;
struct EntropyData {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// Takes the stuffed zeros out of data, in place, up to the marker that ends
// the entropy-coded bytes: their length then, and markerAt, the marker's
// offset in data (at its 0xFF), or size when none ends them.
size_t unstuff_in_place(uint8_t* data, size_t size, size_t* markerAt);
// The unstuffed bytes at file[start], the slack after them zeroed (the
// file grows where it must).
EntropyData ready_for_scan(std::vector<uint8_t>& file, size_t start, size_t length);

// Told with the count of entries of starts that are final (the last of
// them, when it is the end, only once the whole scan is found valid);
// false stops the scan.
using RowScanned = bool (*)(void* context, int rowsKnown);

// Fills starts[0 ... mcuRows] (the last: where the scan ends) and returns
// true when every code is valid and the scan ends, padded with one-bits,
// in the last byte of data. starts must hold mcuRows + 1 entries.
//
// The data is cut into up to `parts` parts of at least partBytes each,
// those after the first walked on threads of their own from wherever their
// first bit falls. Huffman codes fall into step with the true ones within
// a few codes; once the walk from the start meets a start of an MCU that a
// part's walk found, the rest of that part is the same walk, its
// predictors moved by what they were off by there. A predictor out of the
// 16-bit range is found after every block in the walk from the start, and
// at the starts of MCUs in a part it takes over.
bool scan_entropy_data(const EntropyData& data, const ScanShape& shape, RowStart* starts,
                       RowScanned told, void* context, int parts = 1, size_t partBytes = 0);

// Huffman codes by symbol, for writing.
struct HuffmanCodes {
    uint16_t code[256] = {};
    uint8_t length[256] = {};  // 0: the symbol has no code
};
HuffmanCodes codes_of(const HuffmanTable& table);

}  // namespace ondule
