// CMYK through its own colour profile: the command's pixels are the sRGB
// that Little CMS makes of the inks, the output says so with an sRGB
// profile, and the window shows those same colours. A profile that cannot
// serve is said, and the inks stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "cmyk_profiles.h"
#include "command_runner.h"
#include "document_window.h"
#include "pixel_conversions.h"
#include "test_images.h"
#include "toolbox.h"
#include "toolbox_control/screen.h"

namespace ondule_test {
namespace {

// The largest difference between two samples of images of one size and
// depth; -1 when their size, kind or depth differ.
int largest_difference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.kind != b.kind || a.depth != b.depth)
        return -1;
    int largest = 0;
    const size_t samples = size_t(a.width) * a.planes();
    for (int y = 0; y < a.height; ++y)
        for (size_t i = 0; i < samples; ++i) {
            const int va = a.depth == 16 ? a.row16(y)[i] : a.row(y)[i];
            const int vb = b.depth == 16 ? b.row16(y)[i] : b.row(y)[i];
            largest = std::max(largest, std::abs(va - vb));
        }
    return largest;
}

// Written losslessly with the profile; returned without it.
Image written_with_profile(Image ink, const std::string& path, const std::vector<uint8_t>& icc) {
    ink.icc = icc;
    write_image(ink, path);
    ink.icc.clear();
    return ink;
}

// An input file and the inks its decoder gives, which the profile turns
// into the colours expected.
struct ProfiledCase {
    const char* name;
    const char* fileName;
    // Writes the file with the profile; returns the inks as they are read.
    std::function<Image(const std::string& path, const std::vector<uint8_t>& icc)> write;
};

// A lossy file's inks are what its decoder gives without the profile:
// the same file but for the profile's marker.
Image jpeg_inks(const std::string& path, const std::vector<uint8_t>& icc, bool inverted) {
    const Image ink = pattern_image(61, 47, PixelKind::CMYK);
    write_cmyk_jpeg(ink, path + ".bare.jpg", {}, inverted);
    write_cmyk_jpeg(ink, path, icc, inverted);
    return read_image(path + ".bare.jpg");
}

const ProfiledCase kProfiled[] = {
    {"jpeg_inverted_with_transform_marker", "in.jpg",
     [](auto& path, auto& icc) { return jpeg_inks(path, icc, true); }},
    {"jpeg_plain_inks", "in.jpg",
     [](auto& path, auto& icc) { return jpeg_inks(path, icc, false); }},
    {"tiff_8_bit_of_many_bands", "in.tif",
     [](auto& path, auto& icc) {
         return written_with_profile(pattern_image(61, 400, PixelKind::CMYK), path, icc);
     }},
    {"tiff_16_bit", "in.tif",
     [](auto& path, auto& icc) {
         return written_with_profile(pattern_image16(61, 47, PixelKind::CMYK), path, icc);
     }},
};

class ProfiledCmyk : public ::testing::TestWithParam<ProfiledCase> {};

// Amount 0 with nearest sampling keeps the decoded pixels: what comes out is
// the profile's sRGB at the input's depth, in any output format, with an
// sRGB profile and a notice that says so, whether the decoder converts on its own
// thread or on several.
TEST_P(ProfiledCmyk, BecomesTheSrgbItsProfileGivesAndCarriesAnSrgbProfile) {
    const ProfiledCase& c = GetParam();
    TempFolder dir;
    const std::vector<uint8_t> profile = test_cmyk_profile();
    const Image ink = c.write(dir.file(c.fileName), profile);
    const Image expected = srgb_through(profile, ink);
    for (const auto& [out, threads] : {std::pair{"out.tif", "1"}, {"out.png", "4"}}) {
        SCOPED_TRACE(out);
        const CommandResult r =
            run_ondule({"--amount", "0", "--interpolation", "nearest", "--threads", threads,
                        dir.file(c.fileName), dir.file(out)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(dir.file(c.fileName) +
                             ": CMYK made sRGB through its colour profile \"Ondule test CMYK\""),
                  std::string::npos)
            << r.err;
        const Image back = read_image(dir.file(out));
        EXPECT_EQ(ondule::name_of(back.kind), std::string("RGB"));
        EXPECT_EQ(back.depth, ink.depth);
        const int difference = largest_difference(back, expected);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, 1);
        EXPECT_EQ(profile_space(back.icc), "RGB");
        EXPECT_EQ(profile_description(back.icc), "sRGB built-in");
    }
}

INSTANTIATE_TEST_SUITE_P(Cmyk, ProfiledCmyk, ::testing::ValuesIn(kProfiled),
                         [](const auto& info) { return std::string(info.param.name); });

// The filter starts on rows as they are decoded: it sees them converted, on
// one thread as on several, as if it had been given the sRGB image.
TEST(ProfiledCmyk, TheFilterReadsOnlyConvertedRows) {
    TempFolder dir;
    const std::vector<uint8_t> profile = test_cmyk_profile();
    const Image ink =
        written_with_profile(pattern_image(300, 900, PixelKind::CMYK), dir.file("in.tif"), profile);
    write_image(srgb_through(profile, ink), dir.file("srgb.tif"));
    auto filtered = [&](const char* in, const char* threads) {
        const std::string out = dir.file(std::string("out-") + threads + "-" + in);
        EXPECT_EQ(run_ondule({"--quiet", "--amount", "30", "--threads", threads, dir.file(in), out})
                      .status,
                  0);
        return read_image(out);
    };
    const Image expected = filtered("srgb.tif", "1");
    for (const char* threads : {"1", "6"}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(same_pixels(filtered("in.tif", threads), expected));
    }
}

// What the tests above tell apart: the profile's colours are far from the
// plain formula's.
TEST(ProfiledCmyk, TheTestProfileIsNotThePlainFormula) {
    const Image ink = pattern_image(61, 47, PixelKind::CMYK);
    const Image rgb = srgb_through(test_cmyk_profile(), ink);
    Image plain = Image::allocate(ink.width, ink.height, PixelKind::RGB);
    for (int y = 0; y < ink.height; ++y)
        ondule::cmyk_row_to_rgb(ink.row(y), plain.row(y), ink.width);
    EXPECT_GT(largest_difference(rgb, plain), 10);
}

// ImageMagick, given the same file and the output's own sRGB profile, makes
// the same colours within a few levels: the command's 8-bit transform
// interpolates Little CMS's resampled table, ImageMagick's the profile's own.
TEST(ProfiledCmyk, AgreesWithImageMagick) {
    TempFolder dir;
    write_cmyk_jpeg(pattern_image(61, 47, PixelKind::CMYK), dir.file("in.jpg"), test_cmyk_profile(),
                    true);
    ASSERT_EQ(run_ondule({"--quiet", "--amount", "0", "--interpolation", "nearest",
                          dir.file("in.jpg"), dir.file("out.png")})
                  .status,
              0);
    const Image ours = read_image(dir.file("out.png"));
    ASSERT_EQ(profile_space(ours.icc), "RGB");
    write_file(dir.file("srgb.icc"), std::string(ours.icc.begin(), ours.icc.end()));
    const std::string convert = "convert '" + dir.file("in.jpg") + "' -profile '" +
                                dir.file("srgb.icc") + "' 'PNG24:" + dir.file("magick.png") + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    const int difference = largest_difference(ours, read_image(dir.file("magick.png")));
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 4);
}

// A profile's tag of the given signature, its type made unknown.
std::vector<uint8_t> with_garbled_tag(std::vector<uint8_t> icc, const char* signature) {
    auto be32 = [&](size_t at) {
        return uint32_t(icc[at]) << 24 | uint32_t(icc[at + 1]) << 16 | uint32_t(icc[at + 2]) << 8 |
               icc[at + 3];
    };
    const uint32_t tags = be32(128);
    for (uint32_t i = 0; i < tags; ++i) {
        const size_t entry = 132 + 12 * size_t(i);
        if (std::memcmp(&icc[entry], signature, 4) == 0)
            std::memcpy(&icc[be32(entry + 4)], "????", 4);
    }
    return icc;
}

struct FaultyCase {
    const char* name;
    std::function<std::vector<uint8_t>()> profile;
    const char* reason;  // what the notice says
};

const FaultyCase kFaulty[] = {
    {"cut_short",
     [] {
         std::vector<uint8_t> p = test_cmyk_profile();
         p.resize(p.size() / 3);
         return p;
     },
     "damaged colour profile"},
    {"colour_table_garbled", [] { return with_garbled_tag(test_cmyk_profile(), "A2B0"); },
     "damaged colour profile"},
    {"not_a_profile", [] { return std::vector<uint8_t>(300, 0x5A); }, "damaged colour profile"},
    {"an_rgb_profile", [] { return test_icc_profile(); }, "colour profile is for RGB, not CMYK"},
};

class FaultyCmykProfile : public ::testing::TestWithParam<FaultyCase> {};

// The run goes on: one notice names the file, why and what happens instead,
// and the inks come out as they went in, as they do without a profile.
TEST_P(FaultyCmykProfile, IsSaidAndTheInksStayPlain) {
    const FaultyCase& c = GetParam();
    TempFolder dir;
    const Image ink = written_with_profile(pattern_image(40, 30, PixelKind::CMYK),
                                           dir.file("in.tif"), c.profile());
    write_cmyk_jpeg(ink, dir.file("in.jpg"), c.profile(), true);
    for (const char* in : {"in.tif", "in.jpg"}) {
        SCOPED_TRACE(in);
        const CommandResult r = run_ondule(
            {"--amount", "0", "--interpolation", "nearest", dir.file(in), dir.file("out.tif")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(dir.file(in) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("CMYK taken as plain inks, without colour management"),
                  std::string::npos)
            << r.err;
        const Image back = read_image(dir.file("out.tif"));
        EXPECT_EQ(ondule::name_of(back.kind), std::string("CMYK"));
        if (std::string(in) == "in.tif") {
            EXPECT_TRUE(same_pixels(back, ink));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cmyk, FaultyCmykProfile, ::testing::ValuesIn(kFaulty),
                         [](const auto& info) { return std::string(info.param.name); });

// libtiff's own reader, which tiles go through, makes inks RGB the plain
// way: their profile would describe none of its colours, and is left out.
TEST(FaultyCmykProfile, TiledCmykIsReadThePlainWayWithoutItsProfile) {
    TempFolder dir;
    write_tiled_cmyk_tiff(pattern_image(40, 30, PixelKind::CMYK), dir.file("in.tif"),
                          test_cmyk_profile());
    const CommandResult r = run_ondule({"--amount", "0", dir.file("in.tif"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(dir.file("in.tif") + ": CMYK in this layout is read as RGB the plain "
                                              "way, without its colour profile"),
              std::string::npos)
        << r.err;
    const Image back = read_image(dir.file("out.tif"));
    EXPECT_EQ(ondule::name_of(back.kind), std::string("RGB"));
    EXPECT_TRUE(back.icc.empty()) << profile_space(back.icc);
}

// The document window shows the pixels the output holds: the profile's
// colours, not the plain inks'.
TEST(ProfiledCmyk, TheWindowShowsTheColoursOfTheOutput) {
    TempFolder dir;
    const std::vector<uint8_t> profile = test_cmyk_profile();
    const Image ink = jpeg_inks(dir.file("in.jpg"), profile, true);
    ASSERT_EQ(run_ondule({"--quiet", "--amount", "0", "--interpolation", "nearest",
                          dir.file("in.jpg"), dir.file("out.png")})
                  .status,
              0);
    const Image output = read_image(dir.file("out.png"));
    ASSERT_LE(largest_difference(output, srgb_through(profile, ink)), 1);

    std::string error;
    ASSERT_TRUE(toolbox::open_screen(toolbox::ScreenOptions{}, &error)) << error;
    {
        const ondule::DocumentWindow window(read_image(dir.file("in.jpg")), "in.jpg");
        const Rect content = (*reinterpret_cast<WindowPeek>(window.window())->contRgn)->rgnBBox;
        // The picture, unscaled, is centred under the title.
        const int left = content.left + (content.right - content.left - output.width) / 2;
        int differing = 0;
        for (int y = 0; y < output.height; ++y)
            for (int x = 0; x < output.width; ++x) {
                const uint8_t* px = output.row(y) + 3 * x;
                const uint32_t shown = toolbox::screen_pixel(left + x, content.top + y);
                differing += shown != (uint32_t(px[0]) << 16 | px[1] << 8 | px[2]);
            }
        EXPECT_EQ(differing, 0) << "pixels shown otherwise than the output has them";
    }
    toolbox::close_screen();
}

}  // namespace
}  // namespace ondule_test
