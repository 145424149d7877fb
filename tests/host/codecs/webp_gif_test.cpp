// The WebP and GIF codecs, in-process: what each kind of image becomes in
// a WebP and back, the chunks a WebP carries, the first frame of an
// animation, and GIF's screen, palette, transparency and interlacing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "command_runner.h"
#include "errors.h"
#include "image_formats.h"
#include "pixel_conversions.h"
#include "test_images.h"
#include "webp_gif_files.h"

namespace ondule_test {
namespace {

using ondule::FileFormat;

// A collector for the messages a codec reports. The callback from notify() holds a pointer to this
// object, so the Heard must stay alive and in place for as long as that callback may be called.
struct Heard {
    std::vector<std::string> lines;
    ondule::Notify notify() {
        return [this](const std::string& m) { lines.push_back(m); };
    }
    // Matches a part of a line, so a message that carries a folder or other text before the words
    // still counts.
    bool has(const std::string& words) const {
        for (const std::string& l : lines)
            if (l.find(words) != std::string::npos) return true;
        return false;
    }
};

// What a WebP holds of the image: 8-bit RGB, or RGBA when it has alpha.
Image as_webp_holds_it(const Image& image) {
    // Depth goes first: the copying below works on single bytes per sample.
    Image narrow = ondule::reduced_to_8_bits(image);
    if (narrow.kind == PixelKind::RGB || narrow.kind == PixelKind::RGBA) return narrow;
    const bool alpha = ondule::has_alpha(narrow.kind);
    // Grey, grey with alpha and CMYK come this far. CMYK has no alpha plane, so it gets an RGB
    // image filled from its first ink alone: those values are placeholders that the caller must
    // overwrite.
    Image out =
        Image::allocate(image.width, image.height, alpha ? PixelKind::RGBA : PixelKind::RGB);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* from = narrow.row(y) + size_t(x) * narrow.planes();
            uint8_t* to = out.row(y) + size_t(x) * out.planes();
            // Grey goes into all three colour planes; a grey-alpha pixel keeps its alpha in the
            // second byte.
            std::memset(to, from[0], 3);
            if (alpha) to[3] = from[1];
        }
    return out;
}

// Of the colour planes of pixels that are not wholly transparent, whose
// colour a lossy encoder may drop.
double psnr_of_visible_colour(const Image& a, const Image& b) {
    double squares = 0;
    size_t samples = 0;
    // Negative when there is no alpha, and then every pixel counts. Only the alpha of a decides
    // what is skipped, so the order of the arguments matters.
    const int alpha = ondule::alpha_plane_of(a.kind);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint8_t* p = a.row(y) + size_t(x) * a.planes();
            const uint8_t* q = b.row(y) + size_t(x) * b.planes();
            if (alpha >= 0 && p[alpha] == 0) continue;
            for (int c = 0; c < 3; ++c, ++samples) squares += (p[c] - q[c]) * (p[c] - q[c]);
        }
    // The floor of 1 keeps identical images finite: 67 x 45 RGB pixels are 9045 samples, which
    // gives about 87.7 dB. At 30 dB the mean squared error is 65, about 8 levels a sample.
    return 10 * std::log10(255.0 * 255.0 * double(samples) / std::max(squares, 1.0));
}

// Reads the fourth byte of each pixel, so both images must be 8-bit RGBA and of one size.
bool same_alpha(const Image& a, const Image& b) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.row(y)[size_t(x) * 4 + 3] != b.row(y)[size_t(x) * 4 + 3]) return false;
    return true;
}

struct WebpCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to: the table holds no
    // pixels, and each image is made only when its test runs.
    Image (*make)();
    bool lossless;
    // An empty one demands silence: any message at all then fails the case.
    const char* notice;  // or ""
};

const WebpCase kWebpCases[] = {
    {"rgb_lossy", [] { return pattern_image(67, 45, PixelKind::RGB); }, false, ""},
    {"rgba_lossy", [] { return pattern_image(67, 45, PixelKind::RGBA); }, false, ""},
    {"rgb_lossless", [] { return pattern_image(67, 45, PixelKind::RGB); }, true, ""},
    {"rgba_lossless", [] { return pattern_image(67, 45, PixelKind::RGBA); }, true, ""},
    {"grey_alpha_lossless", [] { return pattern_image(67, 45, PixelKind::GrayAlpha); }, true, ""},
    {"grey_lossless", [] { return pattern_image(67, 45, PixelKind::Gray); }, true, ""},
    {"rgba16_lossless", [] { return pattern_image16(67, 45, PixelKind::RGBA); }, true,
     "16-bit samples rounded to 8"},
    {"cmyk_lossless", [] { return pattern_image(67, 45, PixelKind::CMYK); }, true,
     "WebP holds no CMYK; written as RGB"},
};

class WebpRoundTrip : public ::testing::TestWithParam<WebpCase> {};

// Lossless gives back every sample, alpha and the colour under transparent
// pixels included; lossy keeps alpha exactly and the colour close.
TEST_P(WebpRoundTrip, GivesBackWhatTheFormatHolds) {
    const WebpCase& c = GetParam();
    TempFolder dir;
    const Image image = c.make();
    ondule::EncodeSettings settings;
    settings.lossless = c.lossless;
    Heard heard;
    ondule::encode_image(image, FileFormat::WebP, dir.file("x.webp"), "x.webp", settings,
                         heard.notify());
    // The first character is the terminator for "". The streamed front() is evaluated only when
    // the check fails, which is when there is a line to show.
    if (*c.notice)
        EXPECT_TRUE(heard.has(c.notice)) << c.notice;
    else
        EXPECT_TRUE(heard.lines.empty()) << heard.lines.front();
    const Image back = read_image(dir.file("x.webp"));
    Image expected = as_webp_holds_it(image);
    // Replaces the placeholder rows for CMYK. The ink is read from the image itself, not from a
    // narrowed copy, so a CMYK case in the table has to be 8-bit.
    if (image.kind == PixelKind::CMYK) {
        for (int y = 0; y < image.height; ++y)
            ondule::cmyk_row_to_rgb(image.row(y), expected.row(y), image.width);
    }
    // Fatal on purpose: the comparisons below step through both images by plane count and read
    // bytes, so they mean nothing if kind or depth differs.
    ASSERT_EQ(back.kind, expected.kind);
    ASSERT_EQ(back.depth, 8);
    if (c.lossless) {
        EXPECT_TRUE(same_pixels(back, expected)) << differing_bytes(back, expected);
    } else {
        EXPECT_GT(psnr_of_visible_colour(back, expected), 30.0);
        if (ondule::has_alpha(back.kind)) {
            EXPECT_TRUE(same_alpha(back, expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WebP, WebpRoundTrip, ::testing::ValuesIn(kWebpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebpCodec, QualityTradesSizeForFidelity) {
    TempFolder dir;
    const Image image = pattern_image(160, 120, PixelKind::RGB);
    double psnr[2];
    size_t size[2];
    const int qualities[2] = {20, 95};
    for (int i = 0; i < 2; ++i) {
        ondule::EncodeSettings settings;
        // The JPEG quality setting steers lossy WebP too.
        settings.jpegQuality = qualities[i];
        ondule::encode_image(image, FileFormat::WebP, dir.file("q.webp"), "q.webp", settings,
                             [](const std::string&) {});
        // Both rounds write the same file, so its size and fidelity are taken before the next one
        // replaces it.
        size[i] = read_file(dir.file("q.webp")).size();
        psnr[i] = psnr_of_visible_colour(read_image(dir.file("q.webp")), image);
    }
    // Quality 20 must take less than half the bytes of quality 95, and lose at least 3 dB, which
    // is about twice the mean squared error.
    EXPECT_LT(size[0] * 2, size[1]);
    EXPECT_LT(psnr[0] + 3, psnr[1]);
}

TEST(WebpCodec, KeepsTheProfileExifAndXmpAsTheyWere) {
    TempFolder dir;
    Image image = pattern_image(40, 30, PixelKind::RGBA);
    image.icc = test_icc_profile();
    // The length is given because the bytes contain zeros: without it the string would end after
    // "II*".
    const std::string exif("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    image.notes.exif.assign(exif.begin(), exif.end());
    image.notes.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>ondule</x:xmpmeta>";
    write_image(image, dir.file("m.webp"));
    const Image back = read_image(dir.file("m.webp"));
    EXPECT_EQ(back.icc, image.icc);
    EXPECT_EQ(back.notes.exif, image.notes.exif);
    EXPECT_EQ(back.notes.xmp, image.notes.xmp);
}

// Some writers start the EXIF chunk with JPEG's "Exif\0\0"; the other
// formats hold EXIF from its TIFF header on.
TEST(WebpCodec, ReadsExifFromItsTiffHeader) {
    TempFolder dir;
    const std::string tiff("MM\0*\0\0\0\x08\0\0\0\0", 12);
    // The chunk holds 18 bytes, the 6 of the prefix and the 12 of the TIFF part; only those 12 may
    // come back.
    write_webp_with_chunks(pattern_image(20, 10, PixelKind::RGBA), dir.file("e.webp"),
                           {{"EXIF", std::string("Exif\0\0", 6) + tiff}});
    const Image back = read_image(dir.file("e.webp"));
    EXPECT_EQ(std::string(back.notes.exif.begin(), back.notes.exif.end()), tiff);
}

TEST(WebpCodec, ReadsTheFirstFrameOfAnAnimationAndSaysSo) {
    TempFolder dir;
    const Image first = write_animated_webp(dir.file("a.webp"), 40, 24, 3);
    Heard heard;
    const Image back = ondule::decode_image(dir.file("a.webp"), heard.notify());
    EXPECT_TRUE(same_pixels(back, first)) << differing_bytes(back, first);
    EXPECT_TRUE(heard.has("a.webp: an animated WebP of 3 frames; only the first is read"));
}

TEST(WebpCodec, RefusesAnImageWiderThanWebpHolds) {
    TempFolder dir;
    // One pixel over the limit of 16383, and one row high to keep the image small.
    const Image wide = constant_image(16384, 1, PixelKind::RGB, 9);
    // Caught by hand rather than with EXPECT_THROW, so that the message can be checked as well;
    // getting past the write is itself a failure.
    try {
        write_image(wide, dir.file("w.webp"));
        ADD_FAILURE() << "written";
    } catch (const ondule::Failure& e) {
        EXPECT_NE(std::string(e.what()).find("WebP holds at most 16383 pixels a side"),
                  std::string::npos)
            << e.what();
    }
}

struct GifCase {
    const char* name;
    int width, height;
    std::vector<GifFrame> frames;
    // RGBA is expected when the first frame has a transparent index or leaves part of the screen
    // uncovered, RGB when it fills the screen opaquely.
    PixelKind kind;
    bool moreFrames;
};

// The interlaced heights are no multiples of 8, so the passes differ in length: 19 rows come as 3,
// 2, 5 and 9. The frame past the screen starts at column 20 and is 16 wide, so 6 of its columns
// fall outside the 30.
const GifCase kGifCases[] = {
    {"opaque_over_the_screen", 30, 20, {{0, 0, 30, 20, false, -1}}, PixelKind::RGB, false},
    {"transparent_index", 30, 20, {{0, 0, 30, 20, false, 1}}, PixelKind::RGBA, false},
    {"frame_inside_the_screen", 30, 20, {{5, 3, 12, 9, false, -1}}, PixelKind::RGBA, false},
    {"frame_past_the_screen", 30, 20, {{20, 15, 16, 10, false, -1}}, PixelKind::RGBA, false},
    {"interlaced", 30, 21, {{0, 0, 30, 21, true, -1}}, PixelKind::RGB, false},
    {"interlaced_inside", 30, 23, {{2, 1, 25, 19, true, 3}}, PixelKind::RGBA, false},
    {"two_frames_with_transparency",
     30,
     20,
     {{0, 0, 30, 20, false, 0}, {4, 4, 10, 10, false, -1}},
     PixelKind::RGBA,
     true},
};

class GifFirstFrame : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifFirstFrame, IsDrawnOntoTheScreenThroughThePalette) {
    const GifCase& c = GetParam();
    TempFolder dir;
    // The writer returns the picture a reader should arrive at, so the expected pixels do not come
    // from the decoder under test.
    const Image expected = write_gif(dir.file("in.gif"), c.width, c.height, c.frames);
    Heard heard;
    const Image back = ondule::decode_image(dir.file("in.gif"), heard.notify());
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_TRUE(same_pixels(back, expected)) << differing_bytes(back, expected) << " bytes differ";
    // Compared with the flag, so the notice must be there for several frames and must be missing
    // for one.
    EXPECT_EQ(heard.has("in.gif: a GIF of several frames; only the first is read"), c.moreFrames);
    if (!c.moreFrames) {
        EXPECT_TRUE(heard.lines.empty());
    }
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, each name once.
INSTANTIATE_TEST_SUITE_P(GIF, GifFirstFrame, ::testing::ValuesIn(kGifCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Some writers leave out the trailer; a file cut inside its frame is refused.
TEST(GifCodec, AFileEndingAfterItsFrameLacksNothing) {
    TempFolder dir;
    const Image expected = write_gif(dir.file("in.gif"), 30, 20, {{0, 0, 30, 20, false, 1}});
    const std::string whole = read_file(dir.file("in.gif"));
    // The cuts below count from the end of the file, so they depend on the trailer being its last
    // byte.
    ASSERT_EQ(whole.back(), ';');
    write_file(dir.file("no-trailer.gif"), whole.substr(0, whole.size() - 1));
    EXPECT_TRUE(same_pixels(read_image(dir.file("no-trailer.gif")), expected));
    // Three bytes reach past the one-byte trailer into what comes before it, which must be an
    // error and not a partly drawn image.
    write_file(dir.file("cut.gif"), whole.substr(0, whole.size() - 3));
    try {
        read_image(dir.file("cut.gif"));
        ADD_FAILURE() << "read";
    } catch (const ondule::Failure& e) {
        // The whole message is compared, full path included, so any change of its wording shows
        // here.
        EXPECT_EQ(std::string(e.what()), dir.file("cut.gif") + ": truncated file");
    }
}

TEST(GifCodec, IsReadOnly) {
    // The upper-case extension shows that letter case does not matter.
    EXPECT_EQ(ondule::format_from_extension("x.GIF"), FileFormat::GIF);
    EXPECT_FALSE(ondule::is_writable(FileFormat::GIF));
    TempFolder dir;
    try {
        write_image(pattern_image(8, 8, PixelKind::RGB), dir.file("x.gif"));
        ADD_FAILURE() << "written";
    } catch (const ondule::Failure& e) {
        EXPECT_NE(std::string(e.what()).find("GIF is read only here; write .png"),
                  std::string::npos)
            << e.what();
    }
    // A refused write must not leave an empty or partial file behind.
    EXPECT_FALSE(file_exists(dir.file("x.gif")));
}

}  // namespace
}  // namespace ondule_test
