// Damaged compressed pixels behind valid headers: damage that changes
// pixels fails the run as a truncated file does, with one line naming the
// file and no output; a fault that changes no pixel is one notice.
#include <gtest/gtest.h>
#include <functional>
#include <map>

#include "command_runner.h"
#include "damaged_files.h"
#include "test_images.h"

namespace ondule_test {
namespace {

std::map<std::string, std::string> snapshot(const TempFolder& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : list_folder(dir.path())) files[name] = read_file(dir.file(name));
    return files;
}

// The run fails with one line that names the input and says why, and the
// folder is left as it was.
void expect_refused(const TempFolder& dir, const std::string& input, const std::string& reason) {
    const auto before = snapshot(dir);
    const CommandResult r = run_ondule({"--quiet", input, dir.file("out.png")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "ondule: " + input + ": " + reason + "\n");
    EXPECT_EQ(snapshot(dir), before);
}

struct JpegDamage {
    const char* name;
    void (*write)(const Image& rgb, const std::string& path);
    std::string (*damage)(const std::string& jpeg);
    const char* reason;
};

void write_baseline_jpeg(const Image& rgb, const std::string& path) { write_image(rgb, path); }

const JpegDamage kJpegDamage[] = {
    {"baseline_bad_huffman_data", write_baseline_jpeg, jpeg_with_bad_huffman_data,
     "corrupt file (Corrupt JPEG data: bad Huffman code)"},
    {"baseline_early_eoi", write_baseline_jpeg, jpeg_with_early_end,
     "corrupt file (Corrupt JPEG data: premature end of data segment)"},
    {"progressive_bad_huffman_data", write_progressive_jpeg, jpeg_with_bad_huffman_data,
     "corrupt file (Corrupt JPEG data: bad Huffman code)"},
    {"progressive_early_eoi", write_progressive_jpeg, jpeg_with_early_end,
     "corrupt file (Corrupt JPEG data: premature end of data segment)"},
};

class DamagedJpeg : public ::testing::TestWithParam<JpegDamage> {};

TEST_P(DamagedJpeg, FailsWithTheLibrarysWords) {
    const JpegDamage& c = GetParam();
    TempFolder dir;
    c.write(pattern_image(800, 600, PixelKind::RGB), dir.file("in.jpg"));
    write_file(dir.file("in.jpg"), c.damage(read_file(dir.file("in.jpg"))));
    expect_refused(dir, dir.file("in.jpg"), c.reason);
}

INSTANTIATE_TEST_SUITE_P(CorruptData, DamagedJpeg, ::testing::ValuesIn(kJpegDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Rubbish between two markers is skipped: the pixels are those of the
// undamaged file, and the user hears of it once.
TEST(CorruptData, BytesBeforeAJpegMarkerAreANoticeAndChangeNoPixel) {
    TempFolder dir;
    write_image(pattern_image(320, 240, PixelKind::RGB), dir.file("good.jpg"));
    write_file(dir.file("in.jpg"),
               jpeg_with_bytes_before_a_marker(read_file(dir.file("good.jpg"))));
    const CommandResult r = run_ondule({"--amount", "0", dir.file("in.jpg"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ondule: " + dir.file("in.jpg") +
                         ": harmless damage ignored (Corrupt JPEG data: 3 extraneous bytes before "
                         "marker 0xda)\n");
    EXPECT_TRUE(same_pixels(read_image(dir.file("in.jpg")), read_image(dir.file("good.jpg"))));
}

struct PngKind {
    const char* name;
    PixelKind kind;
    int depth;
};

const PngKind kPngKinds[] = {
    {"grey8", PixelKind::Gray, 8}, {"grey16", PixelKind::Gray, 16}, {"rgb8", PixelKind::RGB, 8},
    {"rgb16", PixelKind::RGB, 16}, {"rgba8", PixelKind::RGBA, 8},   {"rgba16", PixelKind::RGBA, 16},
};

struct PngDamage {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    const char* reason;
};

const char* const kBadAdler = "truncated or damaged file (IDAT: incorrect data check)";

const PngDamage kPngDamage[] = {
    // Where the stream's end falls among the chunks decides whether libpng
    // checks it while reading the last row or only after.
    {"wrong_adler32", [](auto& png) { return png_with_wrong_adler32(png, IdatSplit::OneChunk); },
     kBadAdler},
    {"wrong_adler32_in_its_own_chunk",
     [](auto& png) { return png_with_wrong_adler32(png, IdatSplit::TrailerAlone); }, kBadAdler},
    {"stream_without_its_end", png_with_cut_stream,
     "truncated or damaged file (Not enough image data)"},
    {"bad_idat_crc", png_with_bad_idat_crc, "truncated or damaged file (IDAT: CRC error)"},
    {"bad_filter_byte", png_with_bad_filter_byte, "bad adaptive filter value"},
    {"bad_iend_crc", png_with_bad_iend_crc, "IEND: CRC error"},
};

class DamagedPng : public ::testing::TestWithParam<std::tuple<PngKind, PngDamage>> {};

TEST_P(DamagedPng, FailsWhateverTheKind) {
    const auto& [kind, damage] = GetParam();
    TempFolder dir;
    write_image(
        kind.depth == 16 ? pattern_image16(120, 90, kind.kind) : pattern_image(120, 90, kind.kind),
        dir.file("in.png"));
    write_file(dir.file("in.png"), damage.damage(read_file(dir.file("in.png"))));
    expect_refused(dir, dir.file("in.png"), damage.reason);
}

INSTANTIATE_TEST_SUITE_P(CorruptData, DamagedPng,
                         ::testing::Combine(::testing::ValuesIn(kPngKinds),
                                            ::testing::ValuesIn(kPngDamage)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Large enough that the filter is well under way on the decoded rows when
// the decoder finds the damage: halfway down for the JPEG, after the last
// row for the PNG.
TEST(CorruptData, DamageFoundWhileFilteringStopsTheRun) {
    TempFolder dir;
    const Image image = pattern_image(2400, 1800, PixelKind::RGB);
    write_image(image, dir.file("in.jpg"));
    write_file(dir.file("in.jpg"), jpeg_with_bad_huffman_data(read_file(dir.file("in.jpg"))));
    expect_refused(dir, dir.file("in.jpg"), "corrupt file (Corrupt JPEG data: bad Huffman code)");
    write_image(image, dir.file("in.png"), 0);
    write_file(dir.file("in.png"),
               png_with_wrong_adler32(read_file(dir.file("in.png")), IdatSplit::TrailerAlone));
    expect_refused(dir, dir.file("in.png"), kBadAdler);
}

}  // namespace
}  // namespace ondule_test
