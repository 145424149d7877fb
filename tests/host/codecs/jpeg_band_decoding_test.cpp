// JPEG decoded in bands on several threads gives libjpeg's pixels of the
// whole file on one thread, byte for byte; every file the bands cannot be
// cut from goes to the one-thread decoder (from the first row, or below the
// rows the bands told when the damage lies further down), and decodes, or
// fails, exactly as it does there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "command_runner.h"
#include "decode_limits.h"
#include "errors.h"
#include "parallel_jpeg_decode.h"
#include "row_gate.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using ondule::BandDecode;

struct JpegFile {
    PixelKind kind = PixelKind::RGB;
    int h = 1, v = 1;        // the first plane's sampling; the others 1 x 1
    bool optimized = false;  // Huffman tables made for the file's own symbols
    int quality = 92;
    int restartRows = 0;
    bool progressive = false;
    bool arithmetic = false;
    // A DC table for sizes 0 to 8 only, its longest code 16 bits long:
    // none can be added for a band's first DC of size 9 or more.
    bool shortDcTable = false;
    int restartMcus = 0;     // a restart interval counted in MCUs, not rows
    bool ourWriter = false;  // written by the command's encoder on 4 threads, the rest unused
};

std::vector<uint8_t> written_by_our_encoder(const Image& image) {
    TempFolder dir;
    ondule::EncodeSettings settings;
    settings.threads = 4;
    settings.jpegSampling = ondule::ChromaSampling::Quarter420;
    ondule::encode_image(image, ondule::FileFormat::JPEG, dir.file("out.jpg"), dir.file("out.jpg"),
                         settings, [](const std::string&) {});
    const std::string bytes = read_file(dir.file("out.jpg"));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> jpeg_bytes(const Image& image, const JpegFile& coding) {
    if (coding.ourWriter) return written_by_our_encoder(image);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &bytes, &size);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = image.planes();
    cinfo.in_color_space = image.kind == PixelKind::Gray   ? JCS_GRAYSCALE
                           : image.kind == PixelKind::CMYK ? JCS_CMYK
                                                           : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, coding.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = coding.h;
    cinfo.comp_info[0].v_samp_factor = coding.v;
    cinfo.optimize_coding = coding.optimized;
    cinfo.restart_in_rows = coding.restartRows;
    cinfo.restart_interval = unsigned(coding.restartMcus);
    cinfo.arith_code = coding.arithmetic;
    if (coding.progressive) jpeg_simple_progression(&cinfo);
    if (coding.shortDcTable) {
        JHUFF_TBL* dc = cinfo.dc_huff_tbl_ptrs[0];
        std::memset(dc->bits, 0, sizeof dc->bits);
        for (int length = 1; length <= 8; ++length) dc->bits[length] = 1;
        dc->bits[16] = 1;
        for (int size = 0; size <= 8; ++size) dc->huffval[size] = UINT8(size);
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> file(bytes, bytes + size);
    std::free(bytes);
    return file;
}

void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Where the first scan's data starts: after its SOS segment.
size_t scan_data_start(const std::vector<uint8_t>& file) {
    for (size_t at = 2; at + 4 < file.size();) {
        const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        if (file[at + 1] == 0xDA) return at + 2 + length;
        at += 2 + length;
    }
    return 0;
}

bool has_restart_interval(const std::vector<uint8_t>& file) {
    for (size_t at = 2; at + 4 < file.size() && file[at + 1] != 0xDA;) {
        if (file[at + 1] == 0xDD) return true;
        at += 2 + (size_t(file[at + 2]) << 8 | file[at + 3]);
    }
    return false;
}

// The n-th restart marker's 0xFF in the scan, or 0.
size_t restart_marker(const std::vector<uint8_t>& file, size_t scan, int n) {
    for (size_t at = scan; at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] >= 0xD0 && file[at + 1] <= 0xD7 && n-- == 0) return at;
    return 0;
}

// The decoder's image, or its message, and its notices.
struct Decoded {
    Image image;
    std::string failure;
    std::vector<std::string> notices;
};

Decoded decode(const std::string& path, unsigned threads) {
    ondule::DecodeProgress progress;
    progress.threads = threads;
    Decoded decoded;
    try {
        decoded.image = ondule::decode_jpeg(
            path, [&](const std::string& notice) { decoded.notices.push_back(notice); }, &progress);
    } catch (const ondule::Failure& e) {
        decoded.failure = e.what();
    }
    return decoded;
}

struct Bands {
    BandDecode outcome;
    Image image;
    int rowsTold;
};

Bands in_bands(const std::vector<uint8_t>& file, const Image& like, unsigned threads, int bandRows,
               const std::atomic<bool>* unwanted = nullptr) {
    ondule::RowGate rows;
    ondule::DecodeProgress progress;
    progress.rows = &rows;
    progress.unwanted = unwanted;
    Bands bands{BandDecode::Declined, Image::allocate(like.width, like.height, like.kind), 0};
    std::vector<uint8_t> copy = file;  // which the bands overwrite
    ondule::JpegBandJob job;
    job.file = &copy;
    job.image = &bands.image;
    job.inverted = like.kind == PixelKind::CMYK;  // libjpeg marks CMYK so
    job.progress = &progress;
    job.threads = threads;
    job.bandRows = bandRows;
    // The walk in parts from a few codes on, so that these small files
    // take the parts' way too.
    job.walkPartBytes = 64;
    const ondule::BandResult result = decode_jpeg_in_bands(job);
    bands.outcome = result.outcome;
    bands.rowsTold = rows.published();
    EXPECT_EQ(result.rowsTold, bands.rowsTold);
    return bands;
}

struct BandCase {
    const char* name;
    JpegFile coding;
    int width, height;
    int bandRows;
};

// Sizes off the MCU grid on both sides; the optimized tables have no code
// for most first DCs coded afresh, so their bands start with a lead-in row.
const BandCase kBandCases[] = {
    {"rgb_444", {PixelKind::RGB, 1, 1}, 301, 203, 16},
    {"rgb_422", {PixelKind::RGB, 2, 1}, 333, 197, 16},
    {"rgb_420", {PixelKind::RGB, 2, 2}, 333, 197, 32},
    {"rgb_440", {PixelKind::RGB, 1, 2}, 250, 150, 16},
    {"rgb_420_every_mcu_row_a_band", {PixelKind::RGB, 2, 2}, 190, 170, 1},
    {"rgb_444_optimized", {PixelKind::RGB, 1, 1, true}, 301, 203, 16},
    {"rgb_420_optimized", {PixelKind::RGB, 2, 2, true}, 333, 197, 16},
    {"rgb_422_optimized_quality_100", {PixelKind::RGB, 2, 1, true, 100}, 203, 120, 8},
    {"grey", {PixelKind::Gray}, 123, 77, 8},
    {"grey_optimized", {PixelKind::Gray, 1, 1, true}, 123, 77, 8},
    {"cmyk_adobe", {PixelKind::CMYK}, 150, 90, 8},
    {"cmyk_optimized", {PixelKind::CMYK, 1, 1, true}, 150, 90, 16},
    {"one_mcu_row", {PixelKind::RGB, 2, 2}, 400, 12, 16},
    {"one_pixel_row", {PixelKind::RGB, 1, 1}, 97, 1, 16},
    // Cut at restart markers: the bands' decoded rows, overlap included,
    // start at an interval's start.
    {"restart_every_mcu_row_420", {.h = 2, .v = 2, .restartRows = 1}, 333, 197, 32},
    {"restart_every_three_rows_420", {.h = 2, .v = 2, .restartRows = 3}, 333, 197, 16},
    {"restart_every_three_rows_420_bands_of_one_row",
     {.h = 2, .v = 2, .restartRows = 3},
     190,
     170,
     1},
    {"restart_every_two_rows_444", {.restartRows = 2}, 301, 203, 16},
    {"restart_every_five_rows_444_optimized", {.optimized = true, .restartRows = 5}, 301, 203, 8},
    {"restart_every_mcu_row_grey", {.kind = PixelKind::Gray, .restartRows = 1}, 123, 77, 8},
    {"restart_every_two_rows_cmyk", {.kind = PixelKind::CMYK, .restartRows = 2}, 150, 90, 16},
    // 38 and 21 MCUs to a row.
    {"restart_half_a_row_444", {.restartMcus = 19}, 301, 203, 16},
    {"restart_a_third_of_a_row_420", {.h = 2, .v = 2, .restartMcus = 7}, 333, 197, 16},
    {"restart_every_mcu_422", {.h = 2, .restartMcus = 1}, 203, 120, 8},
    {"restart_interval_longer_than_the_image", {.h = 2, .v = 2, .restartRows = 20}, 333, 197, 16},
    {"restart_our_encoders_file", {.ourWriter = true}, 333, 1001, 64},
};

class BandsOfEveryKind : public ::testing::TestWithParam<std::tuple<BandCase, unsigned>> {};

TEST_P(BandsOfEveryKind, GiveTheOneThreadDecodersPixels) {
    const auto& [c, threads] = GetParam();
    TempFolder dir;
    const Image source = pattern_image(c.width, c.height, c.coding.kind, 7);
    const std::vector<uint8_t> file = jpeg_bytes(source, c.coding);
    const bool restarts = c.coding.restartRows || c.coding.restartMcus || c.coding.ourWriter;
    ASSERT_EQ(has_restart_interval(file), restarts);
    save(dir.file("in.jpg"), file);
    const Decoded serial = decode(dir.file("in.jpg"), 1);
    ASSERT_EQ(serial.failure, "");
    const Bands bands = in_bands(file, serial.image, threads, c.bandRows);
    ASSERT_EQ(bands.outcome, BandDecode::Done);
    EXPECT_EQ(bands.rowsTold, c.height);
    EXPECT_EQ(differing_bytes(bands.image, serial.image), 0u);
}

INSTANTIATE_TEST_SUITE_P(JpegBands, BandsOfEveryKind,
                         ::testing::Combine(::testing::ValuesIn(kBandCases),
                                            ::testing::Values(1u, 2u, 15u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_threads_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Large enough for the command's decoder to cut it into bands.
constexpr int kLargeWidth = 1600, kLargeHeight = 1300;

struct FallbackCase {
    const char* name;
    JpegFile coding;
    // Applied to the file's bytes and the offset of its scan data.
    void (*damage)(std::vector<uint8_t>& file, size_t scan);
    // The bands decline at once, before any row.
    bool atOnce = false;
    // Scrambled codes may still be valid ones, which both decoders read
    // alike.
    bool surelyDeclined = true;
};

void no_damage(std::vector<uint8_t>&, size_t) {}
void cut_in_the_scan(std::vector<uint8_t>& file, size_t scan) {
    file.resize(scan + (file.size() - scan) / 2);
}
// Stuffed 0xFF bytes: more one-bits in a row than any code has.
void ones_in_the_scan(std::vector<uint8_t>& file, size_t scan) {
    for (size_t i = 0; i < 12; i += 2) {
        file[scan + (file.size() - scan) / 3 + i] = 0xFF;
        file[scan + (file.size() - scan) / 3 + i + 1] = 0;
    }
}
void scramble_the_scan(std::vector<uint8_t>& file, size_t scan) {
    uint32_t noise = 12345;
    for (size_t i = 0; i < 64; ++i) {
        noise = noise * 1103515245u + 12345u;
        uint8_t& byte = file[scan + (file.size() - scan) / 3 + i];
        byte = uint8_t(noise >> 24);
        if (byte == 0xFF) byte = 0xFE;  // no marker
    }
}
// Bytes between the scan's last MCU and its end, which libjpeg skips with
// a warning.
void bytes_before_the_end(std::vector<uint8_t>& file, size_t) {
    file.insert(file.end() - 2, {0x12, 0x34, 0x56});
}
// A second frame's marker after the scan: libjpeg's to judge.
void marker_after_the_scan(std::vector<uint8_t>& file, size_t) {
    file.insert(file.end() - 2, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'});
}

void drop_a_restart_marker(std::vector<uint8_t>& file, size_t scan) {
    const auto at = std::ptrdiff_t(restart_marker(file, scan, 40));
    file.erase(file.begin() + at, file.begin() + at + 2);
}
void swap_restart_markers(std::vector<uint8_t>& file, size_t scan) {
    std::swap(file[restart_marker(file, scan, 41) + 1], file[restart_marker(file, scan, 42) + 1]);
}
// Bytes that no MCU reads, more than libjpeg reads ahead, which it skips
// with a warning.
template <int marker>
void bytes_before_restart_marker(std::vector<uint8_t>& file, size_t scan) {
    const auto at = std::ptrdiff_t(restart_marker(file, scan, marker));
    file.insert(file.begin() + at, 20, 0x5A);
}
void more_bytes_before_the_end(std::vector<uint8_t>& file, size_t) {
    file.insert(file.end() - 2, 20, 0x5A);
}

const FallbackCase kFallbackCases[] = {
    {"progressive", {PixelKind::RGB, 2, 2, false, 92, 0, true}, no_damage, true},
    {"arithmetic", {PixelKind::RGB, 2, 2, false, 92, 0, false, true}, no_damage, true},
    // 100 MCUs to a row.
    {"restart_interval_across_rows", {.h = 2, .v = 2, .restartMcus = 7}, no_damage, true},
    {"restart_marker_missing", {.restartRows = 2}, drop_a_restart_marker, true},
    {"restart_markers_out_of_order",
     {.h = 2, .v = 2, .restartRows = 1},
     swap_restart_markers,
     true},
    {"restart_truncated", {.h = 2, .v = 2, .restartRows = 1}, cut_in_the_scan, true},
    {"restart_bad_code", {.restartRows = 1}, ones_in_the_scan},
    {"restart_bad_code_420", {.h = 2, .v = 2, .restartRows = 4}, ones_in_the_scan},
    // After a band's last interval, which that band reads to its end (bands
    // of 8 rows of MCUs), or the next band reads before a marker: after the
    // overlap row below (bands of 4), or after an interval the band ends
    // inside (bands of 6 rows but the first, which has 7).
    {"restart_bytes_at_a_bands_end_444", {.restartRows = 1}, bytes_before_restart_marker<39>},
    {"restart_bytes_after_the_overlap_420",
     {.h = 2, .v = 2, .restartRows = 1},
     bytes_before_restart_marker<40>},
    {"restart_bytes_in_the_overlap_three_rows_420",
     {.h = 2, .v = 2, .restartRows = 3},
     bytes_before_restart_marker<10>},
    {"restart_bytes_before_the_end", {.h = 2, .v = 2, .restartRows = 3}, more_bytes_before_the_end},
    {"truncated", {PixelKind::RGB, 2, 2}, cut_in_the_scan},
    {"bad_code", {PixelKind::RGB, 1, 1}, ones_in_the_scan},
    {"bad_code_optimized", {PixelKind::RGB, 2, 2, true}, ones_in_the_scan},
    {"scrambled_scan", {PixelKind::RGB, 1, 1}, scramble_the_scan, false, false},
    {"scrambled_optimized_scan", {PixelKind::RGB, 2, 2, true}, scramble_the_scan, false, false},
    {"extraneous_bytes", {PixelKind::RGB, 2, 1}, bytes_before_the_end},
    {"comment_after_the_scan", {PixelKind::Gray}, marker_after_the_scan},
};

class BandsDecline : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(BandsDecline, AndTheFileDecodesAsOnOneThread) {
    const FallbackCase& c = GetParam();
    TempFolder dir;
    const Image source = pattern_image(kLargeWidth, kLargeHeight, c.coding.kind, 3);
    std::vector<uint8_t> file = jpeg_bytes(source, c.coding);
    c.damage(file, scan_data_start(file));
    save(dir.file("in.jpg"), file);
    const Bands bands = in_bands(file, source, 15, 64);
    if (c.surelyDeclined) {
        EXPECT_EQ(bands.outcome, BandDecode::Declined);
        EXPECT_LT(bands.rowsTold, kLargeHeight);
    }
    if (c.atOnce) {
        EXPECT_EQ(bands.rowsTold, 0);
    }
    const Decoded serial = decode(dir.file("in.jpg"), 1);
    const Decoded threaded = decode(dir.file("in.jpg"), 15);
    EXPECT_EQ(threaded.failure, serial.failure);
    EXPECT_EQ(threaded.notices, serial.notices);
    if (serial.failure.empty()) {
        EXPECT_EQ(differing_bytes(threaded.image, serial.image), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(JpegBands, BandsDecline, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegBands, TheCommandsDecoderGivesTheOneThreadPixelsOfALargeFile) {
    const JpegFile codings[] = {
        {PixelKind::RGB, 2, 2, true}, {PixelKind::CMYK}, {.h = 2, .v = 2, .restartRows = 3}};
    for (const JpegFile& coding : codings) {
        TempFolder dir;
        save(dir.file("in.jpg"),
             jpeg_bytes(pattern_image(kLargeWidth, kLargeHeight, coding.kind, 5), coding));
        const Decoded serial = decode(dir.file("in.jpg"), 1);
        const Decoded threaded = decode(dir.file("in.jpg"), 15);
        ASSERT_EQ(serial.failure, "");
        ASSERT_EQ(threaded.failure, "");
        EXPECT_EQ(differing_bytes(threaded.image, serial.image), 0u) << name_of(coding.kind);
    }
}

// 0xFF fill bytes may come before any marker; libjpeg reads them as part of
// it.
TEST(JpegBands, CutAtRestartMarkersAfterFillBytes) {
    TempFolder dir;
    const Image source = pattern_image(333, 197, PixelKind::RGB, 6);
    std::vector<uint8_t> file = jpeg_bytes(source, {.h = 2, .v = 2, .restartRows = 1});
    const size_t scan = scan_data_start(file);
    for (int n = 0; const size_t at = restart_marker(file, scan, n); n += 1)
        file.insert(file.begin() + std::ptrdiff_t(at), size_t(n % 3 + 1), uint8_t(0xFF));
    save(dir.file("in.jpg"), file);
    const Decoded serial = decode(dir.file("in.jpg"), 1);
    ASSERT_EQ(serial.failure, "");
    EXPECT_TRUE(serial.notices.empty());
    const Bands bands = in_bands(file, serial.image, 4, 32);
    ASSERT_EQ(bands.outcome, BandDecode::Done);
    EXPECT_EQ(differing_bytes(bands.image, serial.image), 0u);
}

// Brightness that grows down the image by small steps: DC differences stay
// small while the DCs themselves grow large.
Image brightening_downwards(int width, int height) {
    Image image = Image::allocate(width, height, PixelKind::Gray);
    for (int y = 0; y < height; ++y)
        std::memset(image.row(y), 128 + 120 * y / (height - 1), size_t(width));
    return image;
}

// Bands whose first DC cannot be coded come after bands that could: the
// rows of those are told, and libjpeg decodes the rest alone. On one
// thread the bands are decoded from the top once the walk is over, so
// which are told first is certain; on more, a worker may meet the band
// that cannot be coded before any above it is done (the decode of the
// whole file below takes that path).
TEST(JpegBands, LeaveTheRowsBelowABandThatCannotBeCodedToLibjpeg) {
    TempFolder dir;
    const Image source = brightening_downwards(1600, 1300);
    const JpegFile coding{PixelKind::Gray, 1, 1, false, 100, 0, false, false, true};
    const std::vector<uint8_t> file = jpeg_bytes(source, coding);
    save(dir.file("in.jpg"), file);
    const Bands bands = in_bands(file, source, 1, 64);
    EXPECT_EQ(bands.outcome, BandDecode::Declined);
    EXPECT_GT(bands.rowsTold, 0);
    EXPECT_LT(bands.rowsTold, source.height);
    const Decoded serial = decode(dir.file("in.jpg"), 1);
    const Decoded threaded = decode(dir.file("in.jpg"), 15);
    ASSERT_EQ(serial.failure, "");
    ASSERT_EQ(threaded.failure, "");
    EXPECT_EQ(differing_bytes(threaded.image, serial.image), 0u);
    for (int y = 0; y < bands.rowsTold; ++y)
        ASSERT_EQ(std::memcmp(bands.image.row(y), serial.image.row(y), bands.image.stride()), 0)
            << "row " << y;
}

TEST(JpegBands, StopWhenTheRowsAreNoLongerWanted) {
    const Image source = pattern_image(640, 480, PixelKind::RGB, 2);
    const std::vector<uint8_t> file = jpeg_bytes(source, {PixelKind::RGB, 2, 2});
    const std::atomic<bool> unwanted{true};
    const Bands bands = in_bands(file, source, 4, 16, &unwanted);
    EXPECT_EQ(bands.outcome, BandDecode::Stopped);
    EXPECT_EQ(bands.rowsTold, 0);
}

// The file's copies and the bands' files count against the budget; one
// that leaves room for the image and one thread's rows only keeps the
// one-thread decoder.
TEST(JpegBands, StayWithinTheMemoryBudget) {
    TempFolder dir;
    const Image source = pattern_image(kLargeWidth, kLargeHeight, PixelKind::RGB, 4);
    const std::vector<uint8_t> file = jpeg_bytes(source, {PixelKind::RGB, 1, 1});
    save(dir.file("in.jpg"), file);
    const Decoded serial = decode(dir.file("in.jpg"), 1);
    const uint64_t saved = ondule::memory_budget();
    ondule::set_memory_budget(source.byte_count() + file.size());
    const Bands bands = in_bands(file, source, 15, 64);
    const Decoded threaded = decode(dir.file("in.jpg"), 15);
    ondule::set_memory_budget(saved);
    EXPECT_EQ(bands.outcome, BandDecode::Declined);
    ASSERT_EQ(threaded.failure, "");
    EXPECT_EQ(differing_bytes(threaded.image, serial.image), 0u);
}

}  // namespace
}  // namespace ondule_test
