// A stand-alone JPEG file holding some rows of MCUs of a larger one: the
// larger one's header with the band's height, and its scan's codes from one
// row start to another, the AC codes copied and the DC ones written again
// through a table of every size (the file's own may be made for its
// differences only), the first of each component as its whole value since
// a decoder starts its predictors at zero.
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
bool band_header_of(const uint8_t* file, size_t size, BandHeader* header);

struct HuffmanReader;

// The file's tables made for reading, and the bands' DC codes.
struct BandCoding {
    explicit BandCoding(const ScanShape& shape);
    ~BandCoding();
    const ScanShape& shape;
    std::unique_ptr<HuffmanReader[]> dc, ac;  // by scan component
    HuffmanCodes bandDc;
};

struct BandCut {
    RowStart from;    // the band's first row of MCUs
    int mcuRows = 0;  // its rows of MCUs
    int height = 0;   // its pixel rows
};

// false when the codes are not valid after all.
bool band_stream(const BandHeader& header, const std::vector<uint8_t>& data,
                 const BandCoding& coding, const BandCut& cut, std::vector<uint8_t>* stream);

}  // namespace ondule
