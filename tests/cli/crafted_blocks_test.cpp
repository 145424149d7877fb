// Resample blocks crafted by a plug-in of the tests' own: a block that
// reaches outside its image, or into the other image, is refused with one
// line and leaves no file; a sound one works whatever the signs of its
// strides.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

struct BlockCase {
    const char* name;  // what the plug-in is told, ONDULE_TEST_BLOCK
    int depth;
    int width, height;  // large enough to be mapped, or small
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name << ", " << c.depth << "-bit, " << c.width << "x" << c.height;
}

// The crafted plug-in in the folder, with the installed resources beside it.
std::string install_plugin(const TempFolder& d) {
    const std::string installed = ONDULE_PLUGIN;
    write_file(d.file("crafted.so"), read_file(CRAFTED_BLOCK_PLUGIN));
    write_file(d.file("crafted.rsrc"),
               read_file(installed.substr(0, installed.find_last_of('/')) + "/ondule.rsrc"));
    return d.file("crafted.so");
}

Image input_image(const BlockCase& c) {
    return c.depth == 16 ? pattern_image16(c.width, c.height, PixelKind::RGB)
                         : pattern_image(c.width, c.height, PixelKind::RGB);
}

CommandResult run_case(const BlockCase& c, const TempFolder& in, const TempFolder& out) {
    write_image(input_image(c), in.file("in.png"), 0);
    setenv("ONDULE_TEST_BLOCK", c.name, 1);
    const CommandResult r = run_ondule(
        {"--plugin", install_plugin(in), "--threads", "4", in.file("in.png"), out.file("out.png")});
    unsetenv("ONDULE_TEST_BLOCK");
    return r;
}

const BlockCase kRefused[] = {
    {"negative_source_column", 8, 40, 30},
    {"negative_source_column", 16, 40, 30},
    {"negative_destination_column", 8, 40, 30},
    {"negative_destination_column", 16, 40, 30},
    {"negative_source_rows", 8, 40, 30},
    {"negative_destination_rows", 16, 40, 30},
    {"destination_past_the_end", 8, 40, 30},
    {"destination_past_the_end", 8, 1800, 1600},  // mapped, not from the heap
    {"source_is_an_output_handle", 16, 40, 30},
    {"destination_is_a_source_handle", 16, 40, 30},
    {"source_is_an_output_handle", 8, 40, 30},
    {"destination_is_a_source_handle", 8, 40, 30},
};

class RefusedBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(RefusedBlock, EndsInOneLineAndLeavesNoFile) {
    TempFolder in, out;
    const CommandResult r = run_case(GetParam(), in, out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "ondule: " + in.file("in.png") +
                         ": the plug-in asked to resample outside the image\n");
    EXPECT_TRUE(list_folder(out.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(CraftedBlocks, RefusedBlock, ::testing::ValuesIn(kRefused),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_" +
                                    std::to_string(info.param.depth) + "bit_" +
                                    std::to_string(info.param.width);
                         });

// Read backwards in both directions and written bottom up, the block lies
// inside both images: the picture comes out mirrored left to right.
class SoundBlock : public ::testing::TestWithParam<int> {};

TEST_P(SoundBlock, WithNegativeStridesStillWorks) {
    const BlockCase c{"mirrored_inside", GetParam(), 40, 30};
    TempFolder in, out;
    const CommandResult r = run_case(c, in, out);
    ASSERT_EQ(r.status, 0) << r.err;
    const Image input = input_image(c);
    const Image output = read_image(out.file("out.png"));
    ASSERT_EQ(output.depth, c.depth);
    const size_t pixel = input.pixel_bytes();
    size_t wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            wrong += std::memcmp(output.row(y) + size_t(x) * pixel,
                                 input.row(y) + size_t(c.width - 1 - x) * pixel, pixel) != 0;
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(CraftedBlocks, SoundBlock, ::testing::Values(8, 16));

}  // namespace
}  // namespace ondule_test
