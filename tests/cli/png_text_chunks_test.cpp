// A PNG's text and time chunks come through wherever the input holds them,
// before its pixels or after them, and bKGD beside a profile and EXIF; the
// output is read back with libpng itself.
#include <png.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// read_back loops over kHeight rows instead of asking the file, so the output has to keep the
// input's height. An RGB row is 69 bytes at depth 8 and 138 at depth 16.
constexpr int kWidth = 23, kHeight = 17;

struct Text {
    std::string key, text, language, translatedKey;
    // Compares all four strings, so an EXPECT_EQ on a vector of these also fails on a missing,
    // extra or reordered chunk, or a changed language tag.
    bool operator==(const Text&) const = default;
};

// What collect found on both sides of the pixels, merged. An empty optional or an empty exif means
// that neither side held the chunk.
struct ReadBack {
    std::vector<Text> texts;
    std::optional<png_time> time;
    std::optional<png_color_16> background;
    std::string exif;
    bool profile = false;
};

// Where each chunk goes: before the pixels (png_write_info) or after them
// (png_write_end).
using ChunkSetter = std::function<void(png_structp, png_infop before, png_infop after)>;

void write_input(const std::string& path, int depth, const ChunkSetter& chunks) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // The callback has to run before png_write_info, which writes what info holds at that moment.
    // Whatever it puts in end waits for png_write_end.
    chunks(png, info, end);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(kWidth) * 3 * size_t(depth / 8));
    for (int y = 0; y < kHeight; ++y) {
        // The value wraps at 256: byte 40 of row 0 is 280, stored as 24. At depth 16 two
        // neighbouring bytes form one sample, and any pair is a valid one.
        for (size_t i = 0; i < row.size(); ++i) row[i] = png_byte(i * 7 + size_t(y) * 13);
        png_write_row(png, row.data());
    }
    // Writes the chunks set in end after the last IDAT, then IEND.
    png_write_end(png, end);
    // png_destroy_write_struct takes a single info struct, so end is freed on its own, while png
    // still exists.
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Called once for each info struct with the same out. Texts are appended, and the other fields are
// set only when the chunk is there, so the second call keeps what the first one found.
void collect(png_structp png, png_infop info, ReadBack* out) {
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        // libpng gives the length of an iTXt text in itxt_length and leaves text_length 0; for
        // tEXt and zTXt it is the other way round. An empty text has 0 in both and becomes an
        // empty string.
        const size_t length = text[i].text_length ? text[i].text_length : text[i].itxt_length;
        out->texts.push_back({text[i].key, std::string(text[i].text, length),
                              text[i].lang ? text[i].lang : "",
                              text[i].lang_key ? text[i].lang_key : ""});
    }
    png_timep time = nullptr;
    // The pointer leads into storage that info owns, so the value is copied out before read_back
    // destroys the structs.
    if (png_get_tIME(png, info, &time)) out->time = *time;
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background)) out->background = *background;
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, info, &exifLength, &exif))
        out->exif.assign(reinterpret_cast<const char*>(exif), exifLength);
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 profileLength;
    // Only the presence of a profile is recorded; its name and bytes are not compared.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength)) out->profile = true;
}

// Every chunk libpng reads, before the pixels and after them.
ReadBack read_back(const std::string& path) {
    ReadBack out;
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    png_init_io(png, file);
    // Stops at the first IDAT, so info holds just the chunks before the pixels.
    png_read_info(png, info);
    collect(png, info, &out);
    png_set_interlace_handling(png);
    // Must come before png_get_rowbytes, which then gives the row size that png_read_row will
    // fill.
    png_read_update_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (int y = 0; y < kHeight; ++y) png_read_row(png, row.data(), nullptr);
    // Needs all rows read first. Later chunks go into end and not into info, so no text is
    // collected twice.
    png_read_end(png, end);
    collect(png, end, &out);
    png_destroy_read_struct(&png, &info, &end);
    std::fclose(file);
    return out;
}

void set_text(png_structp png, png_infop info, int compression, const char* key, const char* text,
              const char* language = nullptr, const char* translatedKey = nullptr) {
    // The lengths stay 0 because libpng measures the strings itself. It also copies them, so this
    // local struct may go once png_set_text returns. The compression value picks the chunk type:
    // tEXt, zTXt or iTXt; language and translatedKey are written only for iTXt.
    png_text chunk{};
    chunk.compression = compression;
    chunk.key = const_cast<png_charp>(key);
    chunk.text = const_cast<png_charp>(text);
    chunk.lang = const_cast<png_charp>(language);
    chunk.lang_key = const_cast<png_charp>(translatedKey);
    png_set_text(png, info, &chunk, 1);
}

png_time kTime{2021, 7, 14, 9, 30, 5};

// A little-endian TIFF header and one IFD entry: Make, "Sony".
const std::string kExif =
    std::string("II*\0\x08\0\0\0\x01\0\x0f\x01\x02\0\x05\0\0\0\x1a\0\0\0\0\0\0\0Sony\0", 31);

// One row of the test table: chunks fills the input, check judges what read_back found in the
// output. The depth is 8 or 16, as write_input divides it by 8 for the bytes of a sample.
struct ChunkCase {
    const char* name;
    int depth;
    ChunkSetter chunks;
    std::string afterPixels;  // a chunk type the input holds after IDAT, or none
    std::function<void(const ReadBack&)> check;
};

// False when no time was read; otherwise all six fields must match.
bool same_time(const std::optional<png_time>& t) {
    return t && t->year == kTime.year && t->month == kTime.month && t->day == kTime.day &&
           t->hour == kTime.hour && t->minute == kTime.minute && t->second == kTime.second;
}

// bKGD beside an iCCP before the pixels and an eXIf after them.
ChunkCase background_case(const char* name, int depth, std::array<png_uint_16, 3> rgb) {
    // rgb is captured by value because the lambda is stored in kCases and runs long after
    // background_case has returned.
    const ChunkSetter set = [rgb](png_structp png, png_infop before, png_infop after) {
        const std::vector<uint8_t> icc = test_icc_profile();
        png_set_iCCP(png, before, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                     png_uint_32(icc.size()));
        // An RGB image uses red, green and blue; the gray and index fields stay 0. The values are
        // on the scale of the image's depth, so the 8-bit case stays below 256.
        png_color_16 background{};
        background.red = rgb[0];
        background.green = rgb[1];
        background.blue = rgb[2];
        png_set_bKGD(png, before, &background);
        png_set_eXIf_1(png, after, png_uint_32(kExif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(kExif.data())));
    };
    return {name, depth, set, "eXIf", [rgb](const ReadBack& r) {
                // Leaves the lambda if there is no background, before the lines below dereference
                // it.
                ASSERT_TRUE(r.background);
                EXPECT_EQ(r.background->red, rgb[0]);
                EXPECT_EQ(r.background->green, rgb[1]);
                EXPECT_EQ(r.background->blue, rgb[2]);
                EXPECT_TRUE(r.profile);
                // Looks for the Make value alone, so EXIF laid out differently in the output still
                // passes.
                EXPECT_NE(r.exif.find("Sony"), std::string::npos);
            }};
}

const ChunkCase kCases[] = {
    {"text_before_pixels", 8,
     [](png_structp png, png_infop before, png_infop) {
         set_text(png, before, PNG_TEXT_COMPRESSION_NONE, "Title", "Harbour at dawn");
     },
     "",
     [](const ReadBack& r) {
         EXPECT_EQ(r.texts, (std::vector<Text>{{"Title", "Harbour at dawn", "", ""}}));
     }},
    {"text_after_pixels", 8,
     [](png_structp png, png_infop, png_infop after) {
         set_text(png, after, PNG_TEXT_COMPRESSION_NONE, "Comment", "written after IDAT");
     },
     "tEXt",
     [](const ReadBack& r) {
         EXPECT_EQ(r.texts, (std::vector<Text>{{"Comment", "written after IDAT", "", ""}}));
     }},
    {"compressed_text_after_pixels", 16,
     [](png_structp png, png_infop before, png_infop after) {
         set_text(png, before, PNG_TEXT_COMPRESSION_NONE, "Title", "first");
         // One text on each side of the pixels: both have to survive, in file order.
         set_text(png, after, PNG_TEXT_COMPRESSION_zTXt, "Description",
                  "a longer description, compressed after the pixels");
     },
     "zTXt",
     [](const ReadBack& r) {
         EXPECT_EQ(
             r.texts,
             (std::vector<Text>{
                 {"Title", "first", "", ""},
                 {"Description", "a longer description, compressed after the pixels", "", ""}}));
     }},
    {"international_text_with_language_after_pixels", 8,
     [](png_structp png, png_infop, png_infop after) {
         set_text(png, after, PNG_ITXT_COMPRESSION_zTXt, "Title", "Hafen im Morgengrauen \xc3\xa4",
                  "de-DE", "Titel");
     },
     "iTXt",
     [](const ReadBack& r) {
         EXPECT_EQ(
             r.texts,
             (std::vector<Text>{{"Title", "Hafen im Morgengrauen \xc3\xa4", "de-DE", "Titel"}}));
     }},
    {"latin1_text_becomes_utf8", 8,
     [](png_structp png, png_infop before, png_infop) {
         set_text(png, before, PNG_TEXT_COMPRESSION_NONE, "Author", "Ren\xe9");
     },
     "",
     [](const ReadBack& r) {
         ASSERT_EQ(r.texts.size(), 1u);
         // tEXt holds Latin-1, where the last letter is the single byte E9; in UTF-8 it takes the
         // two bytes C3 A9.
         EXPECT_EQ(r.texts[0].text, "Ren\xc3\xa9");
     }},
    {"time_before_pixels", 16,
     [](png_structp png, png_infop before, png_infop) { png_set_tIME(png, before, &kTime); }, "",
     [](const ReadBack& r) { EXPECT_TRUE(same_time(r.time)); }},
    {"time_after_pixels", 8,
     [](png_structp png, png_infop, png_infop after) { png_set_tIME(png, after, &kTime); }, "tIME",
     [](const ReadBack& r) { EXPECT_TRUE(same_time(r.time)); }},
    background_case("background_beside_profile_and_exif_after_pixels_16bit", 16,
                    {1000, 30000, 65000}),
    background_case("background_beside_profile_and_exif_after_pixels_8bit", 8, {10, 20, 250}),
};

// The chunk types after the first IDAT.
std::vector<std::string> types_after_pixels(const std::string& path) {
    const std::string bytes = read_file(path);
    std::vector<std::string> types;
    bool pixels = false;
    // Starts behind the 8-byte PNG signature. The condition leaves room for a chunk's length and
    // type, the only bytes read here.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const size_t length = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
        const std::string type = bytes.substr(at + 4, 4);
        // Tested before pixels is updated; later IDATs are skipped by their type. IEND is listed
        // like any other chunk.
        if (pixels && type != "IDAT") types.push_back(type);
        pixels = pixels || type == "IDAT";
        // 12 is the length, type and CRC fields at 4 bytes each. A tIME chunk with 7 bytes of data
        // moves at on by 19.
        at += 12 + length;
    }
    return types;
}

class PngChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(PngChunks, ComeThroughWhereverTheyStand) {
    const ChunkCase& c = GetParam();
    TempFolder dir;
    write_input(dir.file("in.png"), c.depth, c.chunks);
    if (!c.afterPixels.empty()) {
        const auto after = types_after_pixels(dir.file("in.png"));
        // Checks the input itself: if libpng had put the chunk before the pixels, the case would
        // pass without testing its position.
        ASSERT_NE(std::find(after.begin(), after.end(), c.afterPixels), after.end())
            << "the input should hold " << c.afterPixels << " after its pixels";
    }
    const CommandResult r =
        run_ondule({"--quiet", "--amount", "0", dir.file("in.png"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    c.check(read_back(dir.file("out.png")));
}

INSTANTIATE_TEST_SUITE_P(Metadata, PngChunks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondule_test
