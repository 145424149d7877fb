// What the filter makes of an image: nothing at amount 0, and for each
// style a result pinned by its checksum, so that any change to it is seen.
#include <gtest/gtest.h>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

struct IdentityCase {
    const char* interpolation;
    const char* edge;
    PixelKind kind;
};

class AmountZero : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(AmountZero, LeavesEveryPixelAsItWas) {
    const IdentityCase& c = GetParam();
    TempFolder dir;
    // Larger than one 256 x 256 tile, and not a multiple of it.
    const Image input = pattern_image(300, 270, c.kind);
    write_image(input, dir.file("in.png"));
    for (const char* style : {"angular", "radial", "diagonal"}) {
        const CommandResult r =
            run_ondule({"--amount", "0", "--style", style, "--interpolation", c.interpolation,
                        "--edge", c.edge, dir.file("in.png"), dir.file("out.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        const Image out = read_image(dir.file("out.png"));
        EXPECT_TRUE(same_pixels(out, input))
            << style << ": " << differing_bytes(out, input) << " bytes differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, AmountZero,
                         ::testing::Values(IdentityCase{"nearest", "clamp", PixelKind::RGB},
                                           IdentityCase{"bilinear", "clamp", PixelKind::RGB},
                                           IdentityCase{"bicubic", "clamp", PixelKind::RGB},
                                           IdentityCase{"bilinear", "wrap", PixelKind::RGBA},
                                           IdentityCase{"bicubic", "mirror", PixelKind::GrayAlpha}),
                         [](const auto& info) {
                             return std::string(info.param.interpolation) + "_" + info.param.edge +
                                    "_" + std::to_string(ondule::planes_of(info.param.kind)) +
                                    "planes";
                         });

// At every depth and on every shape of image and area, an amount of 0
// gives back the input's samples bit for bit, through a mask too; a 16-bit
// area that is not square is where the plug-in's stretch to a square and
// back does not.
TEST(AmountZero, GivesBackEverySampleAtEveryDepthAndShape) {
    struct Case {
        int depth, width, height;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {8, 300, 300, {}},
        {8, 301, 173, {}},
        {8, 300, 200, {"--area", "10,20,257,90"}},
        {16, 256, 256, {}},
        {16, 301, 173, {}},
        {16, 61, 47, {"--interpolation", "bilinear"}},
        {16, 300, 200, {"--area", "10,20,257,90"}},
        {16, 300, 200, {"--area", "40,30,100,100"}},
        {16, 300, 200, {"--mask", "MASK"}},
        {16, 300, 200, {"--mask", "MASK", "--area", "0,50,300,60"}},
        {8, 300, 200, {"--mask", "MASK", "--area", "5,5,200,33"}},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        for (PixelKind kind : {PixelKind::RGB, PixelKind::GrayAlpha}) {
            std::string trace = std::to_string(c.depth) + "-bit " + std::to_string(c.width) + "x" +
                                std::to_string(c.height);
            for (const std::string& o : c.options) trace += " " + o;
            SCOPED_TRACE(trace + " " + ondule::name_of(kind));
            const Image input = c.depth == 16 ? pattern_image16(c.width, c.height, kind)
                                              : pattern_image(c.width, c.height, kind);
            write_image(input, dir.file("in.png"));
            write_image(pattern_image(c.width, c.height, PixelKind::Gray, 7), dir.file("mask.png"));
            std::vector<std::string> args = {"--amount", "0"};
            for (const std::string& o : c.options)
                args.push_back(o == "MASK" ? dir.file("mask.png") : o);
            for (const char* output : {"out.png", "out.tif"}) {
                std::vector<std::string> run = args;
                run.insert(run.end(), {dir.file("in.png"), dir.file(output)});
                const CommandResult r = run_ondule(run);
                ASSERT_EQ(r.status, 0) << r.err;
                const Image out = read_image(dir.file(output));
                EXPECT_EQ(out.depth, c.depth);
                EXPECT_TRUE(same_pixels(out, input))
                    << output << ": " << differing_bytes(out, input) << " bytes differ";
            }
        }
    }
}

struct GoldenCase {
    const char* name;
    std::vector<std::string> options;
    PixelKind kind;
    uint64_t checksum;
};

const GoldenCase kGolden[] = {
    {"angular",
     {"--style", "angular", "--amount", "40", "--ridges", "4"},
     PixelKind::RGB,
     0x7589845d6cdb055aull},
    {"radial",
     {"--style", "radial", "--amount", "-80", "--ridges", "3"},
     PixelKind::RGB,
     0x2a8253ef0e70ee21ull},
    {"diagonal",
     {"--style", "diagonal", "--amount", "25", "--ridges", "6"},
     PixelKind::RGB,
     0x9ead715c0e9c6676ull},
    {"defaults", {}, PixelKind::RGB, 0x2fc92939ba984addull},
    {"diagonal_rgba_bilinear_mirror",
     {"--style", "diagonal", "--amount", "60", "--interpolation", "bilinear", "--edge", "mirror"},
     PixelKind::RGBA,
     0xa28b4ceaa0d6a3a2ull},
    {"angular_grey_nearest_wrap_area",
     {"--style", "angular", "--amount", "-70", "--interpolation", "nearest", "--edge", "wrap",
      "--area", "20,10,150,90"},
     PixelKind::Gray,
     0xded476a48613b3d6ull},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// On one thread and on fifteen the bytes are the same (the image is one
// tile, so one copy of the plug-in either way; the instances' table test
// runs many tiles on many copies).
TEST_P(Golden, OutputMatchesItsChecksum) {
    const GoldenCase& c = GetParam();
    TempFolder dir;
    write_image(pattern_image(240, 160, c.kind, 7), dir.file("in.png"));
    for (const char* threads : {"1", "15"}) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--threads", threads, dir.file("in.png"), dir.file("out.png")});
        const CommandResult r = run_ondule(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Image out = read_image(dir.file("out.png"));
        EXPECT_EQ(pixel_checksum(out), c.checksum)
            << threads << " threads: " << std::hex << "0x" << pixel_checksum(out) << "ull";
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, Golden, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

// The styles can be named or numbered.
TEST(StyleNames, NumbersAndNamesGiveTheSameResult) {
    TempFolder dir;
    write_image(pattern_image(90, 60, PixelKind::RGB), dir.file("in.png"));
    for (const auto& [name, number] :
         {std::pair{"angular", "0"}, {"radial", "1"}, {"diagonal", "2"}}) {
        ASSERT_EQ(
            run_ondule({"--style", name, "--amount", "50", dir.file("in.png"), dir.file("a.png")})
                .status,
            0);
        ASSERT_EQ(
            run_ondule({"--style", number, "--amount", "50", dir.file("in.png"), dir.file("b.png")})
                .status,
            0);
        EXPECT_TRUE(same_pixels(read_image(dir.file("a.png")), read_image(dir.file("b.png"))))
            << name;
    }
}

}  // namespace
}  // namespace ondule_test

namespace ondule_test {
namespace {

// Large enough for the memory of rows written out to be given back while
// the encoder runs: every row is still encoded from what the filter wrote.
TEST(LargeImage, EveryFormatCarriesEveryPixelThroughThePipeline) {
    TempFolder dir;
    const Image input = pattern_image(2400, 1600, PixelKind::RGB, 11);
    write_image(input, dir.file("in.png"));
    write_image(input, dir.file("expected.jpg"));  // quality 95, as asked below
    for (const char* output : {"out.png", "out.tif", "out.jpg"}) {
        const CommandResult r =
            run_ondule({"--amount", "0", "--quality", "95", dir.file("in.png"), dir.file(output)});
        ASSERT_EQ(r.status, 0) << r.err;
        const Image out = read_image(dir.file(output));
        const Image expected = std::string(output) == "out.jpg"
                                   ? read_image(dir.file("expected.jpg"))
                                   : read_image(dir.file("in.png"));
        EXPECT_TRUE(same_pixels(out, expected))
            << output << ": " << differing_bytes(out, expected) << " bytes differ";
    }
}

}  // namespace
}  // namespace ondule_test
