// A JPEG output's chroma sampling and scan order: an input JPEG's sampling
// kept, full colour at the high qualities otherwise, and --sampling and
// --progressive over both.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// What a JPEG file's header says: the brightness plane's sampling factors
// (the colour planes' are 1 x 1 in every file written here) and its scans.
struct JpegLayout {
    int h = 0, v = 0;
    bool progressive = false;
};

JpegLayout layout_of(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    EXPECT_EQ(cinfo.comp_info[1].h_samp_factor, 1);
    EXPECT_EQ(cinfo.comp_info[1].v_samp_factor, 1);
    const JpegLayout layout{cinfo.comp_info[0].h_samp_factor, cinfo.comp_info[0].v_samp_factor,
                            bool(cinfo.progressive_mode)};
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return layout;
}

struct SamplingCase {
    const char* name;
    const char* input;  // in.png, or in-HxV.jpg: a JPEG sampled so
    std::vector<std::string> options;
    JpegLayout expected;
};

TEST(JpegSampling, KeepsTheInputsOrFollowsTheQualityOrTheOptions) {
    const SamplingCase cases[] = {
        {"a 4:4:4 JPEG stays 4:4:4", "in-1x1.jpg", {}, {1, 1}},
        {"a 4:2:2 JPEG stays 4:2:2", "in-2x1.jpg", {}, {2, 1}},
        {"a 4:2:0 JPEG stays 4:2:0 at quality 95", "in-2x2.jpg", {"--quality", "95"}, {2, 2}},
        {"a PNG at the default quality is 4:4:4", "in.png", {}, {1, 1}},
        {"a PNG at quality 90 is 4:4:4", "in.png", {"--quality", "90"}, {1, 1}},
        {"a PNG at quality 85 is 4:2:0", "in.png", {"--quality", "85"}, {2, 2}},
        {"--sampling 420 over a 4:4:4 JPEG", "in-1x1.jpg", {"--sampling", "420"}, {2, 2}},
        {"--sampling 422 over a PNG", "in.png", {"--sampling", "422"}, {2, 1}},
        {"--sampling 444 at 50", "in.png", {"--quality", "50", "--sampling", "444"}, {1, 1}},
        {"--progressive keeps the sampling", "in-2x1.jpg", {"--progressive"}, {2, 1, true}},
        {"--progressive from a PNG", "in.png", {"--progressive"}, {1, 1, true}},
        {"--strip keeps a 4:2:2 JPEG's sampling", "in-2x1.jpg", {"--strip"}, {2, 1}},
    };
    TempFolder dir;
    const Image input = pattern_image(67, 45, PixelKind::RGB);
    write_image(input, dir.file("in.png"));
    for (const auto& [h, v] : {std::pair{1, 1}, {2, 1}, {2, 2}}) {
        const std::string name = "in-" + std::to_string(h) + "x" + std::to_string(v) + ".jpg";
        write_jpeg_with_libjpeg(input, dir.file(name), JpegCoding{.quality = 80, .h = h, .v = v});
    }
    for (const SamplingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {dir.file(c.input), dir.file("out.jpg")});
        const CommandResult r = run_ondule(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const JpegLayout out = layout_of(dir.file("out.jpg"));
        EXPECT_EQ(out.h, c.expected.h);
        EXPECT_EQ(out.v, c.expected.v);
        EXPECT_EQ(out.progressive, c.expected.progressive);
    }
}

// The JPEG options ride along into other formats without effect.
TEST(JpegSampling, OtherFormatsIgnoreTheJpegOptions) {
    TempFolder dir;
    const Image input = pattern_image(40, 30, PixelKind::RGB);
    write_image(input, dir.file("in.png"));
    for (const char* output : {"out.png", "out.tif"}) {
        const CommandResult r = run_ondule({"--amount", "0", "--sampling", "420", "--progressive",
                                            dir.file("in.png"), dir.file(output)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(same_pixels(read_image(dir.file(output)), input)) << output;
    }
}

}  // namespace
}  // namespace ondule_test
