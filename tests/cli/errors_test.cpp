// Bad input: one line naming the file or option and the reason, the right
// status, and nothing in the folder changed.
#include <gtest/gtest.h>
#include <unistd.h>
#include <functional>
#include <map>

#include "command_runner.h"
#include "hostile_images.h"
#include "test_images.h"
#include "webp_gif_files.h"

namespace ondule_test {
namespace {

// One row of the table below. A row holds no paths, because the temporary folder does not exist
// until the test body runs; `setup` receives that folder and builds the file names from it.
struct ErrorCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Prepares the folder and returns the command's arguments.
    std::function<std::vector<std::string>(const TempFolder&)> setup;
    // Compared exactly. In this table 2 goes with a refused choice of output (its format, or its
    // being the input file), and 1 with the rest.
    int status;
    // Looked for anywhere in the error text, so a row can start at the file name, or at a colon,
    // and leave out the temporary folder's path.
    const char* message;
};

// Cuts the file in place to the first half of its bytes, rounded down, and returns the same path
// so that the call can stand directly in an argument list. The bytes are read before the write
// replaces them.
std::string truncated(const std::string& path) {
    const std::string bytes = read_file(path);
    write_file(path, bytes.substr(0, bytes.size() / 2));
    return path;
}

// Writes the ordinary good input. Its 200x150 size is repeated in the expected messages for
// `--area`, the masks and the memory budget, so changing it here means changing those rows too.
std::string with_input(const TempFolder& d, const char* name = "in.png") {
    write_image(pattern_image(200, 150, PixelKind::RGB), d.file(name), 0);
    return d.file(name);
}

// Stores hand-made bytes under `name` and returns the plain input and output arguments. Rows
// needing options put them in front of these two.
std::vector<std::string> with_bytes(const TempFolder& d, const char* name,
                                    const std::string& bytes) {
    write_file(d.file(name), bytes);
    return {d.file(name), d.file("out.png")};
}

// Gives a GIF of the same 200x150 size as `with_input`, so the GIF rows can expect the same
// dimensions.
std::string with_gif_input(const TempFolder& d) {
    write_gif(d.file("in.gif"), 200, 150, {{0, 0, 200, 150, false, 1}});
    return d.file("in.gif");
}

// The installed plug-in copied into the folder, the copy cut to `keep`
// bytes, with the resource file beside it as given.
std::vector<std::string> with_plugin(const TempFolder& d, size_t keep,
                                     const std::string& resources) {
    const std::string plugin = read_file(ONDULE_PLUGIN);
    // `keep` may exceed the file's size: SIZE_MAX copies the plug-in whole, for the rows where the
    // resource file is what is wrong.
    write_file(d.file("libondule.so"), plugin.substr(0, std::min(keep, plugin.size())));
    // An empty string means that no resource file is written at all, which is how the
    // missing_resource_file row gets its state.
    if (!resources.empty()) write_file(d.file("ondule.rsrc"), resources);
    return {"--plugin", d.file("libondule.so"), with_input(d), d.file("out.png")};
}

// Reads the resource file from the plug-in's own folder: a plug-in at /a/b/libondule.so gives
// /a/b/ondule.rsrc.
std::string installed_resources() {
    const std::string plugin = ONDULE_PLUGIN;
    return read_file(plugin.substr(0, plugin.find_last_of('/')) + "/ondule.rsrc");
}

// Large enough that the filter is well under way, on the rows already
// decoded, when the decoder finds the file cut short.
std::string with_large_input(const TempFolder& d, const char* name) {
    // 2400x1800 is 4,320,000 pixels, 144 times as many as the 200x150 input has.
    write_image(pattern_image(2400, 1800, PixelKind::RGB), d.file(name), 0);
    return d.file(name);
}

// The lambdas run inside the test body, not when this table is built, so each row prepares a fresh
// folder of its own. A new row needs no other registration, since the whole array is passed to the
// suite below.
const ErrorCase kErrors[] = {
    {"missing_input",
     [](auto& d) {
         return std::vector<std::string>{d.file("missing.png"), d.file("out.png")};
     },
     1, "missing.png: no such file"},
    {"missing_mask",
     [](auto& d) {
         return std::vector<std::string>{"--mask", d.file("nomask.png"), with_input(d),
                                         d.file("out.png")};
     },
     1, "nomask.png: no such file"},
    {"folder_as_input",
     [](auto& d) {
         // The input is the temporary folder itself, whose name is not known in advance, so the
         // expected text starts at the colon after it.
         return std::vector<std::string>{d.path(), d.file("out.png")};
     },
     1, ": a folder, not an image file"},
    {"empty_file",
     [](auto& d) {
         write_file(d.file("in.png"), "");
         return std::vector<std::string>{d.file("in.png"), d.file("out.png")};
     },
     1, "in.png: empty file"},
    {"not_an_image",
     [](auto& d) {
         write_file(d.file("in.png"), "just some text\n");
         return std::vector<std::string>{d.file("in.png"), d.file("out.png")};
     },
     1, "in.png: not an image"},
    {"truncated_png",
     [](auto& d) {
         return std::vector<std::string>{truncated(with_input(d)), d.file("out.png")};
     },
     1, "in.png: truncated"},
    {"truncated_jpeg",
     [](auto& d) {
         return std::vector<std::string>{truncated(with_input(d, "in.jpg")), d.file("out.png")};
     },
     1, "in.jpg: truncated"},
    {"truncated_webp",
     [](auto& d) {
         return std::vector<std::string>{truncated(with_input(d, "in.webp")), d.file("out.png")};
     },
     1, "in.webp: truncated file"},
    {"truncated_gif",
     [](auto& d) {
         return std::vector<std::string>{truncated(with_gif_input(d)), d.file("out.png")};
     },
     1, "in.gif: truncated file"},
    {"gif_output",
     [](auto& d) {
         return std::vector<std::string>{with_input(d), d.file("out.gif")};
     },
     2, "out.gif: GIF is read only here; write .png"},
    {"format_gif",
     [](auto& d) {
         // The format is refused by its option here, with no output file named, so the message
         // must quote `--format gif` instead of a path.
         return std::vector<std::string>{"--output-dir", d.path(), "--format", "gif",
                                         with_input(d)};
     },
     2, "--format gif: GIF is read only here; write .png"},
    {"truncated_png_while_filtering",
     [](auto& d) {
         return std::vector<std::string>{truncated(with_large_input(d, "in.png")),
                                         d.file("out.png")};
     },
     1, "in.png: truncated"},
    {"truncated_jpeg_while_filtering",
     [](auto& d) {
         return std::vector<std::string>{truncated(with_large_input(d, "in.jpg")),
                                         d.file("out.jpg")};
     },
     1, "in.jpg: truncated"},
    {"truncated_tiff",
     [](auto& d) {
         return std::vector<std::string>{truncated(with_input(d, "in.tif")), d.file("out.png")};
     },
     1, "in.tif: truncated or damaged"},
    {"unsupported_kind",
     [](auto& d) {
         write_float_tiff(d.file("in.tif"), 20, 10);
         return std::vector<std::string>{d.file("in.tif"), d.file("out.png")};
     },
     1, "in.tif: unsupported TIFF"},
    {"too_wide",
     [](auto& d) {
         // One side over the limit is enough: 40000 exceeds 32767 although the image is a single
         // row high.
         write_image(constant_image(40000, 1, PixelKind::Gray, 9), d.file("in.png"));
         return std::vector<std::string>{d.file("in.png"), d.file("out.png")};
     },
     1, "in.png: 40000x1 pixels: wider or higher than 32767 pixels"},
    {"area_outside",
     [](auto& d) {
         // Starting at column 100 with a width of 101, the area ends at 201, one pixel past the
         // 200-pixel width; its height of 10 fits.
         return std::vector<std::string>{"--area", "100,0,101,10", with_input(d),
                                         d.file("out.png")};
     },
     1, "--area 100,0,101,10: outside the 200x150 image"},
    {"mask_of_another_size",
     [](auto& d) {
         // The mask is grey, as required, so its size is the one thing left to refuse.
         write_image(constant_image(50, 50, PixelKind::Gray, 255), d.file("m.png"));
         return std::vector<std::string>{"--mask", d.file("m.png"), with_input(d),
                                         d.file("out.png")};
     },
     1, "m.png: 50x50, not the image's size 200x150"},
    {"mask_not_grey",
     [](auto& d) {
         // The mask has the right size, so that the check on its pixel kind is the one reached.
         write_image(constant_image(200, 150, PixelKind::RGB, 255), d.file("m.png"));
         return std::vector<std::string>{"--mask", d.file("m.png"), with_input(d),
                                         d.file("out.png")};
     },
     1, "m.png: not a greyscale image (it is RGB)"},
    {"output_is_input",
     [](auto& d) {
         // The extra `/./` names the same file with different text, so comparing the two path
         // strings would not find the match.
         return std::vector<std::string>{with_input(d), d.path() + "/./in.png"};
     },
     2, "in.png: is the input file"},
    {"output_is_a_link_to_input",
     [](auto& d) {
         const std::string in = with_input(d);
         // A relative link target is resolved from the link's own folder, so this points to the
         // input just written. Writing through it would overwrite that input.
         symlink("in.png", d.file("out.png").c_str());
         return std::vector<std::string>{in, d.file("out.png")};
     },
     2, "out.png: is the input file"},
    {"no_clobber_through_a_link",
     [](auto& d) {
         // The target holds known bytes, so the folder comparison after the run also shows a write
         // that went through the link.
         write_file(d.file("kept.png"), "keep me");
         symlink("kept.png", d.file("out.png").c_str());
         return std::vector<std::string>{"--no-clobber", with_input(d), d.file("out.png")};
     },
     1, "out.png: exists (--no-clobber)"},
    {"dangling_link_into_a_missing_folder",
     [](auto& d) {
         // The link itself can be made although its target's folder does not exist; creating the
         // output through it is what has to fail.
         symlink("nowhere/target.png", d.file("out.png").c_str());
         return std::vector<std::string>{with_input(d), d.file("out.png")};
     },
     1, "out.png: cannot create a file in"},
    {"unknown_extension",
     [](auto& d) {
         return std::vector<std::string>{with_input(d), d.file("out.bmp")};
     },
     2, "out.bmp: unknown output format"},
    {"no_clobber",
     [](auto& d) {
         // The contents matter as well as the name: the comparison after the run would show the
         // file being replaced.
         write_file(d.file("out.png"), "keep me");
         return std::vector<std::string>{"--no-clobber", with_input(d), d.file("out.png")};
     },
     1, "out.png: exists (--no-clobber)"},
    {"missing_output_folder",
     [](auto& d) {
         return std::vector<std::string>{with_input(d), d.file("nowhere/out.png")};
     },
     1, "nowhere/out.png: cannot create a file in"},
    {"not_a_plugin",
     [](auto& d) {
         write_file(d.file("fake.so"), "not a library");
         return std::vector<std::string>{"--plugin", d.file("fake.so"), with_input(d),
                                         d.file("out.png")};
     },
     1, "cannot load the plug-in"},
    // Tiny files declaring huge images: refused from the header, before
    // anything large is allocated.
    {"png_2_to_the_31_wide", [](auto& d) { return with_bytes(d, "in.png", png_memory_bomb()); }, 1,
     "in.png: 2147483647x1 pixels: wider or higher than 32767 pixels"},
    {"png_declaring_32767_square",
     [](auto& d) { return with_bytes(d, "in.png", png_declaring(32767, 32767)); }, 1,
     "in.png: truncated file: 67 bytes cannot hold the 32767x32767 image"},
    {"jpeg_declaring_32767_square",
     [](auto& d) { return with_bytes(d, "in.jpg", jpeg_memory_bomb()); }, 1,
     "cannot hold the 32767x32767 image it declares"},
    {"webp_declaring_16383_square",
     [](auto& d) {
         // At four bytes a pixel, 16383 x 16383 comes to 1,073,610,756 bytes, or 1023.875M, shown
         // as 1023.9M and well over the 512M allowed. Both sides are under 32767, so the size
         // limit does not answer first.
         auto a = std::vector<std::string>{"--max-memory", "512M"};
         for (const std::string& f : with_bytes(d, "in.webp", webp_declaring(16383, 16383)))
             a.push_back(f);
         return a;
     },
     1, "in.webp: 16383x16383 pixels need 1023.9M to decode"},
    {"gif_of_a_screen_65535_wide",
     [](auto& d) { return with_bytes(d, "in.gif", gif_declaring(65535, 1)); }, 1,
     "in.gif: 65535x1 pixels: wider or higher than 32767 pixels"},
    {"tiff_of_4864_samples", [](auto& d) { return with_bytes(d, "in.tif", tiff_memory_bomb()); }, 1,
     "in.tif: 4864 samples per pixel: more than 64"},
    {"tiff_deflate_declaring_too_much",
     [](auto& d) { return with_bytes(d, "in.tif", tiff_declaring(30000, 30000, 3)); }, 1,
     "cannot hold the 30000x30000 image it declares"},
    {"tiff_of_more_strips_than_the_file_lists",
     [](auto& d) { return with_bytes(d, "in.tif", tiff_declaring(100, 30000, 1, 1)); }, 1,
     "in.tif: truncated file: 30000 strips declared"},
    {"tiff_strip_past_the_end",
     [](auto& d) {
         // The header still declares the whole 64x64 image; losing the last five bytes is enough
         // to leave strip 0 reaching past the end.
         const std::string t = tiff_declaring(64, 64, 1);
         return with_bytes(d, "in.tif", t.substr(0, t.size() - 5));
     },
     1, "in.tif: truncated file: strip 0 lies past the end of the file"},
    {"over_the_memory_budget",
     [](auto& d) {
         // 64K is 65,536 bytes, while the 200x150 RGB pixels alone take 90,000 at one byte a
         // channel, so this small valid image is already too big.
         auto a = std::vector<std::string>{"--max-memory", "64K"};
         a.push_back(with_input(d));
         a.push_back(d.file("out.png"));
         return a;
     },
     1, "in.png: 200x150 pixels need"},
    {"jpeg_over_the_memory_budget",
     [](auto& d) {
         auto a = std::vector<std::string>{"--max-memory", "64K"};
         // The row expects the second half of the message, the budget and its option, where the
         // PNG row expects the file name and the size.
         a.push_back(with_input(d, "in.jpg"));
         a.push_back(d.file("out.png"));
         return a;
     },
     1, "more than the memory budget of 64K (--max-memory)"},
    {"webp_over_the_memory_budget",
     [](auto& d) {
         auto a = std::vector<std::string>{"--max-memory", "64K"};
         a.push_back(with_input(d, "in.webp"));
         a.push_back(d.file("out.png"));
         return a;
     },
     1, "in.webp: 200x150 pixels need"},
    {"gif_over_the_memory_budget",
     [](auto& d) {
         auto a = std::vector<std::string>{"--max-memory", "64K"};
         a.push_back(with_gif_input(d));
         a.push_back(d.file("out.png"));
         return a;
     },
     1, "in.gif: 200x150 pixels need"},
    {"tiff_over_the_memory_budget",
     [](auto& d) {
         auto a = std::vector<std::string>{"--max-memory", "64K"};
         a.push_back(with_input(d, "in.tif"));
         a.push_back(d.file("out.png"));
         return a;
     },
     1, "(--max-memory)"},
    {"avif_over_the_memory_budget",
     [](auto& d) {
         return std::vector<std::string>{"--max-memory", "64K", with_input(d, "in.avif"),
                                         d.file("out.png")};
     },
     1, "in.avif: 200x150 pixels need"},
    {"heic_over_the_memory_budget",
     [](auto& d) {
         return std::vector<std::string>{"--max-memory", "64K", with_input(d, "in.heic"),
                                         d.file("out.png")};
     },
     1, "in.heic: 200x150 pixels need"},
    {"jxl_over_the_memory_budget",
     [](auto& d) {
         return std::vector<std::string>{"--max-memory", "64K", with_input(d, "in.jxl"),
                                         d.file("out.png")};
     },
     1, "in.jxl: 200x150 pixels need"},
    {"truncated_avif",
     [](auto& d) {
         // `with_input` encodes a complete image first; `with_bytes` then writes the first half of
         // it back under the same name.
         const std::string a = read_file(with_input(d, "in.avif"));
         return with_bytes(d, "in.avif", a.substr(0, a.size() / 2));
     },
     1, "in.avif: damaged or truncated file"},
    {"truncated_jxl",
     [](auto& d) {
         const std::string j = read_file(with_input(d, "in.jxl"));
         return with_bytes(d, "in.jxl", j.substr(0, j.size() / 2));
     },
     1, "in.jxl: damaged or truncated file"},
    {"heif_declaring_30000_square",
     [](auto& d) {
         // 30000 is below the 32767 limit on a side, so the budget has to catch this one: 900
         // million pixels at three bytes each would take 2.7 billion bytes, against 1G.
         write_file(d.file("in.heic"), heif_declaring(30000, 30000));
         return std::vector<std::string>{"--max-memory", "1G", d.file("in.heic"),
                                         d.file("out.png")};
     },
     1, "in.heic: 30000x30000 pixels need"},
    // A damaged or missing plug-in or resource file.
    {"missing_plugin",
     [](auto& d) {
         // Nothing is written under this name, so the loader's own reason is expected at the end
         // of the message.
         return std::vector<std::string>{"--plugin", d.file("libondule.so"), with_input(d),
                                         d.file("out.png")};
     },
     1, "libondule.so: cannot load the plug-in: No such file or directory"},
    {"truncated_plugin", [](auto& d) { return with_plugin(d, 30000, installed_resources()); }, 1,
     "libondule.so: cannot load the plug-in: damaged file: truncated"},
    {"plugin_of_a_header_only", [](auto& d) { return with_plugin(d, 64, installed_resources()); },
     1, "libondule.so: cannot load the plug-in: damaged file"},
    {"missing_resource_file", [](auto& d) { return with_plugin(d, SIZE_MAX, ""); }, 1,
     "ondule.rsrc: cannot open the resource file"},
    {"truncated_resource_file",
     [](auto& d) {
         const std::string r = installed_resources();
         // The cut falls inside a resource, not between two: "resource DLOG" is 13 characters, so
         // 7 more are kept after it. The text has to occur in the installed file for the offset to
         // mean this.
         return with_plugin(d, SIZE_MAX, r.substr(0, r.find("resource DLOG") + 20));
     },
     1, "the plug-in's resources: "},
};

// Maps each listed name to the file's full contents, so comparing two snapshots shows files added,
// removed or changed.
std::map<std::string, std::string> snapshot(const TempFolder& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : list_folder(dir.path())) files[name] = read_file(dir.file(name));
    return files;
}

// Runs once for each row of `kErrors`, with the row as its parameter.
class BadInput : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BadInput, IsNamedAndLeavesTheFolderAsItWas) {
    const ErrorCase& c = GetParam();
    TempFolder dir;
    const std::vector<std::string> args = c.setup(dir);
    // Taken after `setup`, which creates files itself, and before the command, so that any
    // difference found later is the command's doing.
    const auto before = snapshot(dir);
    const CommandResult r = run_ondule(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Exactly one newline: a second line of explanation fails the test, and so does a message
    // without its line end.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(snapshot(dir), before);
}

// The generator turns a row's name into the test's suffix, so a failure reads as missing_input and
// not as an index.
INSTANTIATE_TEST_SUITE_P(Errors, BadInput, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// A write that fails part-way, here at a file size limit, leaves no file
// behind; the command ignores SIGXFSZ, which would otherwise end it there.
class FullDisk : public ::testing::TestWithParam<std::string> {};

// The parameter is a file extension, which chooses the format written.
TEST_P(FullDisk, LeavesNoPartialFile) {
    TempFolder dir;
    // The input is written before the limit is in force, and by the test's own process. Its
    // 400x300 RGB pixels come to 360,000 bytes uncompressed, far more than the 8192 allowed for
    // the output.
    write_image(pattern_image(400, 300, PixelKind::RGB), dir.file("in.png"));
    const std::string out = dir.file("out." + GetParam());
    const auto before = snapshot(dir);
    // No compression and the highest quality keep the output large, so that it runs into the
    // limit. Both options are passed for every format, whichever one applies.
    const CommandResult r = run_ondule_with_file_limit(
        {"--compression", "0", "--quality", "100", dir.file("in.png"), out}, 8192);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(out + ": cannot write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("file size limit exceeded"), std::string::npos) << r.err;
    // The folder must again hold just the input: a partial output, or a temporary file left under
    // another name, would show as an extra entry.
    EXPECT_EQ(snapshot(dir), before);
}

// The list comes from a helper, so a format added there is tested here too. Each extension doubles
// as the test's suffix and must therefore be free of dots.
INSTANTIATE_TEST_SUITE_P(Errors, FullDisk, ::testing::ValuesIn(every_format_extension()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace ondule_test
