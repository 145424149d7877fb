// A stand-alone JPEG file holding some rows of MCUs of a larger one: the
// larger one's header with the band's height, and its scan's bits from one
// row start to another, the first DC of each component coded afresh since
// a decoder starts its predictors at zero.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The codes a band is written with.
struct BandCodes {
    const ScanShape* shape = nullptr;
    HuffmanCodes dc[kMaxScanComponents], ac[kMaxScanComponents];
};

struct BandCut {
    const RowStart* from = nullptr;  // the band's first row of MCUs
    uint64_t toBit = 0;              // where its last ends
    int height = 0;                  // its pixel rows
    int mcuPixelRows = 8;
    // Set when a row of MCUs was put before the band's own: one that brings
    // the DC predictors from zero to what they are at its start, where a
    // table has no code for a first DC coded afresh (a table made for the
    // file's differences only). Its pixel rows come first.
    bool leadIn = false;
};

// false when neither way of starting the predictors can be coded.
bool band_stream(const BandHeader& header, const std::vector<uint8_t>& data,
                 const BandCodes& codes, BandCut* cut, std::vector<uint8_t>* stream);

}  // namespace ondule
