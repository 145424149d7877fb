// A stand-alone JPEG file holding some rows of MCUs of a larger one: the
// larger one's header with the band's height, and its scan's bits from one
// row start to another, but for the first DC code of each component, which
// is written again as its whole value since a decoder starts its predictors
// at zero. The file's DC tables may be made for its differences only, with
// no code for that value: the band's tables add the sizes they lack after
// their longest codes, which keeps every code the file has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "jpeg_entropy_scan.h"

namespace ondule {

// The markers a band needs, SOI to SOS, and where the frame's height sits.
struct BandHeader {
    std::vector<uint8_t> bytes;
    size_t heightAt = 0;
    size_t entropyStart = 0;  // in the whole file: after its SOS segment
};

// false when the file's markers are not the plain sequential kind, up to
// its first scan, that bands can be cut from.
// bandDc: by table slot, the DC tables the bands are written with, or null.
bool band_header_of(const uint8_t* file, size_t size, const HuffmanTable* const bandDc[4],
                    BandHeader* header);

// table with the DC sizes it lacks, as many as fit after its longest codes.
HuffmanTable with_every_dc_size(const HuffmanTable& table);

struct HuffmanReader;

// The file's tables made for reading, and the bands' DC codes.
struct BandCoding {
    explicit BandCoding(const ScanShape& shape);
    ~BandCoding();
    const ScanShape& shape;
    std::unique_ptr<HuffmanReader[]> dc, ac;  // by scan component
    HuffmanCodes bandDc[kMaxScanComponents];
};

struct BandCut {
    RowStart from;       // the band's first row of MCUs
    uint64_t toBit = 0;  // where its last ends
    int height = 0;      // its pixel rows
};

// false when a first DC has no code even so, or the codes are not valid
// after all.
bool band_stream(const BandHeader& header, const EntropyData& data, const BandCoding& coding,
                 const BandCut& cut, std::vector<uint8_t>* stream);

}  // namespace ondule
