// Well-formed files damaged in their compressed pixels, the way a bad disk
// or a broken transfer damages them: the headers stay valid, so only the
// decoder's checks of the data itself can tell.
#pragma once

#include <string>

namespace ondule_test {

// The middle of the JPEG's longest scan overwritten with a 4 KB run of set
// bits, which no Huffman code may be (a run that long is decoded at least
// partly by libjpeg-turbo's careful path, the one that warns).
std::string jpeg_with_bad_huffman_data(const std::string& jpeg);
// The JPEG cut in the middle of its longest scan and ended there with EOI.
std::string jpeg_with_early_end(const std::string& jpeg);
// Three bytes of rubbish before the first scan's SOS marker.
std::string jpeg_with_bytes_before_a_marker(const std::string& jpeg);

// How a PNG's compressed pixels are split into IDAT chunks.
enum class IdatSplit {
    OneChunk,
    TrailerAlone,  // the zlib stream's last four bytes, its Adler-32, in a chunk of their own
};
// The PNG's pixels in the given chunks, with the Adler-32 of the pixels'
// zlib stream wrong: every other byte and every chunk CRC is right.
std::string png_with_wrong_adler32(const std::string& png, IdatSplit split);
// The PNG's pixels without their zlib stream's Adler-32.
std::string png_with_cut_stream(const std::string& png);
// The first IDAT chunk's CRC wrong in one bit.
std::string png_with_bad_idat_crc(const std::string& png);
// The IEND chunk's CRC, the file's last four bytes, wrong in one bit: the
// pixels are whole, but libpng refuses a damaged critical chunk.
std::string png_with_bad_iend_crc(const std::string& png);
// The middle row's filter type 5, which no filter is; the stream is
// otherwise whole and right, its Adler-32 included.
std::string png_with_bad_filter_byte(const std::string& png);

}  // namespace ondule_test
