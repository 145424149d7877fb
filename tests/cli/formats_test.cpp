// Every input kind and every output format, end to end.
#include <gtest/gtest.h>
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <functional>

#include "command_runner.h"
#include "image_formats.h"
#include "test_images.h"
#include "webp_gif_files.h"

namespace ondule_test {
namespace {

// Generated images go into a temporary folder, mostly pass through the command, and what comes out
// is compared with what went in. For inputs, each row of kInputs writes its own file and hands
// back the pixels expected of it, which must survive a run into a TIFF. For outputs the roles turn
// round: a PNG goes in, and kOutputs tells which leading bytes and how much loss to expect. The
// tests share no state, and a run must have succeeded before its output is read.
struct InputCase {
    const char* name;
    // Writes the input file and returns the pixels the command must read.
    std::function<Image(const std::string& path)> make;
    const char* fileName;
    const char* notice;  // expected on stderr, or ""
};

// The image is taken by value so that a temporary moves in and out again. The picture returned is
// the one from memory, not one read back, so this suits only files that store their samples
// exactly.
Image written(Image image, const std::string& path) {
    write_image(image, path);
    return image;
}

// A JPEG's pixels are what its decoder gives; the test checks the decoder
// separately against the pattern.
Image written_lossy(const Image& image, const std::string& path) {
    write_image(image, path);
    // Reading the file back puts the coding loss into the expected pixels, so the later comparison
    // can still be exact.
    return read_image(path);
}

// The colours and their layout must match what write_palette_png draws, or the png_palette case
// fails.
Image palette_expected(int width, int height) {
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 250}};
    Image image = Image::allocate(width, height, PixelKind::RGB);
    // Squares of 4 x 4 pixels step through the colours along both axes: at x = 9, y = 4 the index
    // is (2 + 1) % 4 = 3. At 61 x 47 the last column of squares is 1 pixel wide and the last row 3
    // high.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) image.row(y)[x * 3 + c] = colours[(x / 4 + y / 4) % 4][c];
    return image;
}

// Each name becomes part of a test's name, so it must be unique and use only letters, digits and
// underscores. At a width of 61 an RGB row is 183 bytes, not a multiple of 4, so padding mistaken
// for samples shows up.
const InputCase kInputs[] = {
    {"png_grey", [](auto& p) { return written(pattern_image(61, 47, PixelKind::Gray), p); },
     "in.png", ""},
    {"png_grey_alpha",
     [](auto& p) { return written(pattern_image(61, 47, PixelKind::GrayAlpha), p); }, "in.png", ""},
    {"png_rgb", [](auto& p) { return written(pattern_image(61, 47, PixelKind::RGB), p); }, "in.png",
     ""},
    {"png_rgba", [](auto& p) { return written(pattern_image(61, 47, PixelKind::RGBA), p); },
     "in.png", ""},
    {"png_palette",
     [](auto& p) {
         write_palette_png(p, 61, 47);
         return palette_expected(61, 47);
     },
     "in.png", ""},
    {"png_16bit", [](auto& p) { return write_png16(p, 61, 47); }, "in.png", ""},
    {"jpeg_grey", [](auto& p) { return written_lossy(pattern_image(61, 47, PixelKind::Gray), p); },
     "in.jpg", ""},
    {"jpeg_rgb", [](auto& p) { return written_lossy(pattern_image(61, 47, PixelKind::RGB), p); },
     "in.jpg", ""},
    {"jpeg_cmyk", [](auto& p) { return written_lossy(pattern_image(61, 47, PixelKind::CMYK), p); },
     "in.jpg", ""},
    {"tiff_grey", [](auto& p) { return written(pattern_image(61, 47, PixelKind::Gray), p); },
     "in.tif", ""},
    {"tiff_grey_alpha",
     [](auto& p) { return written(pattern_image(61, 47, PixelKind::GrayAlpha), p); }, "in.tif", ""},
    {"tiff_rgb", [](auto& p) { return written(pattern_image(61, 47, PixelKind::RGB), p); },
     "in.tif", ""},
    {"tiff_rgba", [](auto& p) { return written(pattern_image(61, 47, PixelKind::RGBA), p); },
     "in.tif", ""},
    {"tiff_cmyk", [](auto& p) { return written(pattern_image(61, 47, PixelKind::CMYK), p); },
     "in.tif", ""},
    {"tiff_tiled",
     [](auto& p) {
         Image i = pattern_image(61, 47, PixelKind::RGB);
         write_tiled_tiff(i, p);
         return i;
     },
     "in.tif", ""},
    {"webp_lossy_rgb",
     [](auto& p) { return written_lossy(pattern_image(61, 47, PixelKind::RGB), p); }, "in.webp",
     ""},
    {"webp_lossless_rgba",
     [](auto& p) {
         Image i = pattern_image(61, 47, PixelKind::RGBA);
         write_lossless_webp(i, p);
         return i;
     },
     "in.webp", ""},
    {"webp_animated", [](auto& p) { return write_animated_webp(p, 61, 47, 2); }, "in.webp",
     "in.webp: an animated WebP of 2 frames; only the first is read"},
    {"gif_two_frames",
     [](auto& p) {
         return write_gif(p, 61, 47, {{0, 0, 61, 47, true, 2}, {3, 3, 20, 20, false, -1}});
     },
     "in.gif", "in.gif: a GIF of several frames; only the first is read"},
};

class InputKinds : public ::testing::TestWithParam<InputCase> {};

// Amount 0 with nearest sampling leaves every pixel: what comes out in a
// lossless TIFF is exactly what the command read, planes and kind included.
TEST_P(InputKinds, AreReadWithTheirPlanesAndPassThroughUnchanged) {
    const InputCase& c = GetParam();
    TempFolder dir;
    const Image expected = c.make(dir.file(c.fileName));
    const CommandResult r = run_ondule(
        {"--amount", "0", "--interpolation", "nearest", dir.file(c.fileName), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty notice is found at position 0 of any text, so cases without one put no condition on
    // stderr here.
    EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
    const Image out = read_image(dir.file("out.tif"));
    EXPECT_EQ(ondule::name_of(out.kind), std::string(ondule::name_of(expected.kind)));
    EXPECT_TRUE(same_pixels(out, expected)) << differing_bytes(out, expected) << " bytes differ";
}

INSTANTIATE_TEST_SUITE_P(Formats, InputKinds, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Averages the absolute difference over bytes: differences of 0, 2 and 4 give 2.0. The loop runs
// to a's byte count, so b must be at least as large and a must not be empty. Each byte is taken as
// a whole sample, which limits this to 8-bit images.
double mean_difference(const Image& a, const Image& b) {
    double sum = 0;
    for (size_t i = 0; i < a.byte_count(); ++i)
        sum += std::abs(int(a.data()[i]) - int(b.data()[i]));
    return sum / double(a.byte_count());
}

// Ink stays ink: a CMYK JPEG written and read back keeps its planes' sense.
TEST(JpegCodec, KeepsCmykAndGreyCloseToWhatWasWritten) {
    TempFolder dir;
    for (PixelKind kind : {PixelKind::Gray, PixelKind::RGB, PixelKind::CMYK}) {
        const Image original = pattern_image(64, 48, kind);
        write_image(original, dir.file("x.jpg"));
        const Image back = read_image(dir.file("x.jpg"));
        // Another kind could have fewer bytes than mean_difference reads, so the test stops here.
        ASSERT_EQ(back.kind, kind);
        // Inverted ink would turn a sample v into 255 - v, a difference of 155 at v = 50, which
        // lifts the mean far above 4.
        EXPECT_LT(mean_difference(original, back), 4.0) << ondule::name_of(kind);
    }
}

// The magic is measured with strlen, so it cannot hold a zero byte: the TIFF rows stop at II* and
// leave out the zero that follows it in the file. AVIF and HEIF files begin with a four-byte box
// size, which is why their magic stands at 4.
struct OutputCase {
    const char* extension;
    const char* magic;
    bool lossless;
    size_t at = 0;  // where the magic stands
};

// The names in capitals check that an extension's case does not matter. The JPEG XL bytes open a
// bare codestream; a file in the container form starts differently and would fail.
const OutputCase kOutputs[] = {
    {"png", "\x89PNG", true},       {"jpg", "\xFF\xD8\xFF", false}, {"jpeg", "\xFF\xD8\xFF", false},
    {"tif", "II*", true},           {"TIFF", "II*", true},          {"webp", "RIFF", false},
    {"avif", "ftypavif", false, 4}, {"heic", "ftypheic", false, 4}, {"HEIF", "ftypheic", false, 4},
    {"jxl", "\xFF\x0A", false},
};

class OutputFormats : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputFormats, FollowTheExtension) {
    const OutputCase& c = GetParam();
    TempFolder dir;
    const Image input = pattern_image(80, 50, PixelKind::RGB);
    write_image(input, dir.file("in.png"));
    const std::string out = dir.file(std::string("out.") + c.extension);
    const CommandResult r =
        run_ondule({"--amount", "0", "--interpolation", "bilinear", dir.file("in.png"), out});
    ASSERT_EQ(r.status, 0) << r.err;
    // For avif this takes 8 bytes from offset 4. A file that ends within them gives a shorter
    // string and fails the comparison, and one shorter than the offset makes substr throw.
    EXPECT_EQ(read_file(out).substr(c.at, std::strlen(c.magic)), c.magic);
    const Image back = read_image(out);
    ASSERT_EQ(back.width, 80);
    ASSERT_EQ(back.height, 50);
    if (c.lossless)
        EXPECT_TRUE(same_pixels(back, input));
    else
        EXPECT_LT(mean_difference(back, input), 4.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputFormats, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.extension); });

// A format added to the codec table is tested above by each of its names;
// one that is only read, by its refusal.
TEST(OutputFormats, EveryExtensionOfTheTableIsTested) {
    for (const std::string& extension : ondule::known_extensions()) {
        if (!ondule::is_writable(*ondule::format_from_extension("x." + extension))) continue;
        const bool tested = std::any_of(std::begin(kOutputs), std::end(kOutputs), [&](auto& c) {
            // Case is ignored so that a row in capitals counts for the same extension in small
            // letters.
            return strcasecmp(c.extension, extension.c_str()) == 0;
        });
        EXPECT_TRUE(tested) << "." << extension << " has no case in kOutputs";
    }
}

// Both files of a pair come from the same input and filter settings, so only the option can change
// the size. For quality the larger file must be more than twice the smaller; for PNG compression
// any saving will do.
TEST(OutputSettings, QualityAndCompressionChangeTheFileSize) {
    TempFolder dir;
    write_image(pattern_image(200, 150, PixelKind::RGB), dir.file("in.png"));
    const std::string in = dir.file("in.png");
    ASSERT_EQ(run_ondule({"--quality", "20", in, dir.file("q20.jpg")}).status, 0);
    ASSERT_EQ(run_ondule({"--quality", "98", in, dir.file("q98.jpg")}).status, 0);
    EXPECT_LT(read_file(dir.file("q20.jpg")).size() * 2, read_file(dir.file("q98.jpg")).size());
    ASSERT_EQ(run_ondule({"--quality", "20", in, dir.file("q20.webp")}).status, 0);
    ASSERT_EQ(run_ondule({"--quality", "98", in, dir.file("q98.webp")}).status, 0);
    EXPECT_LT(read_file(dir.file("q20.webp")).size() * 2, read_file(dir.file("q98.webp")).size());
    ASSERT_EQ(run_ondule({"--compression", "0", in, dir.file("c0.png")}).status, 0);
    ASSERT_EQ(run_ondule({"--compression", "9", in, dir.file("c9.png")}).status, 0);
    EXPECT_LT(read_file(dir.file("c9.png")).size(), read_file(dir.file("c0.png")).size());
}

// Every sample, alpha and the colour under transparent pixels included.
TEST(OutputSettings, LosslessWebpKeepsEveryPixel) {
    TempFolder dir;
    const Image input = pattern_image(80, 50, PixelKind::RGBA);
    write_image(input, dir.file("in.png"));
    const CommandResult r = run_ondule({"--lossless", "--amount", "0", "--interpolation", "nearest",
                                        dir.file("in.png"), dir.file("out.webp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_pixels(read_image(dir.file("out.webp")), input));
}

TEST(OutputSettings, AlphaIsFlattenedOntoWhiteForJpeg) {
    TempFolder dir;
    // With alpha 0 the white shows through in full, 0 x 0 + 255 x 1 = 255, while merely dropping
    // the alpha would leave black.
    Image input = constant_image(32, 32, PixelKind::RGBA, 0);  // transparent black
    write_image(input, dir.file("in.png"));
    const CommandResult r = run_ondule({"--amount", "0", dir.file("in.png"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("flattened onto white"), std::string::npos) << r.err;
    const Image out = read_image(dir.file("out.jpg"));
    ASSERT_EQ(out.kind, PixelKind::RGB);
    // Index 48 is the red sample of pixel 16, as 48 / 3 = 16, which holds only for the three
    // planes asserted above. The limit of 250 leaves room for JPEG rounding.
    EXPECT_GE(out.row(16)[48], 250);
}

class Metadata : public ::testing::TestWithParam<std::string> {};

TEST_P(Metadata, ProfileAndExifAreCarriedOverUnlessStripped) {
    TempFolder dir;
    Image input = pattern_image(64, 40, PixelKind::RGB);
    input.icc = test_icc_profile();
    write_jpeg_with_exif(input, dir.file("in.jpg"), "Ondule Tester");
    const std::string out = dir.file("out." + GetParam());
    const std::string stripped = dir.file("stripped." + GetParam());

    ASSERT_EQ(run_ondule({dir.file("in.jpg"), out}).status, 0);
    EXPECT_EQ(read_image(out).icc, test_icc_profile());
    EXPECT_EQ(exif_artist(out), "Ondule Tester");
    // In a PNG, as the standard eXIf chunk rather than a text chunk of hex.
    if (GetParam() == "png") {
        const std::string bytes = read_file(out);
        // Without an eXIf chunk find gives npos, the largest value, so this fails then too.
        EXPECT_LT(bytes.find("eXIf"), bytes.find("IDAT"));
        EXPECT_EQ(bytes.find("Raw profile type exif"), std::string::npos);
    }

    // The input is the same as above, so whatever this file lacks was removed by --strip and not
    // absent from the start.
    ASSERT_EQ(run_ondule({"--strip", dir.file("in.jpg"), stripped}).status, 0);
    EXPECT_TRUE(read_image(stripped).icc.empty());
    EXPECT_EQ(exif_artist(stripped), "");
}

// The built-in picture reads no file: no metadata to carry over, nothing to
// say about it, in every format.
TEST_P(Metadata, NoneComesFromTheTestCard) {
    TempFolder dir;
    const std::string out = dir.file("card." + GetParam());
    const CommandResult r = run_ondule({"--amount", "0", "testcard:", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_image(out).width, 1024);
    EXPECT_EQ(exif_artist(out), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, Metadata, ::testing::ValuesIn(every_format_extension()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace ondule_test
