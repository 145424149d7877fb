// JPEG, AVIF, HEIF, JPEG XL, TIFF, WebP and GIF are read and written by
// modules loaded on the first file of their formats, CMYK made sRGB by one
// loaded for the first file with a CMYK profile, the metadata by one loaded
// for a file that may hold some it reads, and text by the toolbox's font
// module, which only a dialog needs: a run that needs none never loads
// their libraries, and a command without its module says so in one line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "cmyk_profiles.h"
#include "command_runner.h"
#include "test_images.h"
#include "webp_gif_files.h"

namespace ondule_test {
namespace {

namespace fs = std::filesystem;

// The libraries the dynamic loader reports opening, on stderr.
CommandResult run_telling_libraries(const std::vector<std::string>& args) {
    setenv("LD_DEBUG", "libs", 1);
    const CommandResult r = run_ondule(args);
    unsetenv("LD_DEBUG");
    return r;
}

TEST(CodecModules, OnlyARunOfTheirFormatsLoadsThem) {
    TempFolder d;
    const CommandResult png = run_telling_libraries({"--quiet", "testcard:", d.file("card.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    for (const char* library : {"libondule_heif.so", "libondule_jxl.so", "libheif", "libjxl"})
        EXPECT_EQ(png.err.find(library), std::string::npos) << library;
    const CommandResult avif = run_telling_libraries({"--quiet", "testcard:", d.file("card.avif")});
    ASSERT_EQ(avif.status, 0);
    EXPECT_NE(avif.err.find("libondule_heif.so"), std::string::npos);
    EXPECT_NE(avif.err.find("libheif"), std::string::npos);
}

// Each module, and the library it holds, as the loader names them (none
// where the command loads that library itself: libjpeg, for its
// thread-local block).
struct Module {
    const char* file;
    const char* library;
};
const Module kModules[] = {
    {"libondule_metadata.so", "libexiv2"}, {"libondule_jpeg.so", nullptr},
    {"libondule_cmyk.so", "liblcms2"},     {"libondule_tiff.so", "libtiff"},
    {"libondule_webp.so", "libwebp"},      {"libondule_gif.so", "libgif"},
    {"libondule_heif.so", "libheif"},      {"libondule_jxl.so", "libjxl"},
    {"libtoolbox_font.so", "libfreetype"},
};

struct ModuleRun {
    const char* name;
    // Writes the input into the folder and gives the command's arguments.
    std::function<std::vector<std::string>(TempFolder&)> arguments;
    std::vector<std::string> loaded;  // the modules' files
};

// A PNG that holds EXIF, as the command writes one from a JPEG's.
std::string png_with_exif(TempFolder& d) {
    write_jpeg_with_exif(pattern_image(64, 48, PixelKind::RGB), d.file("exif.jpg"), "Ann");
    const CommandResult r = run_ondule({"--quiet", d.file("exif.jpg"), d.file("exif.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    return d.file("exif.png");
}

// CMYK files whose profile their decoders make sRGB through.
std::string cmyk_jpeg_with_profile(TempFolder& d) {
    write_cmyk_jpeg(pattern_image(40, 30, PixelKind::CMYK), d.file("in.jpg"), test_cmyk_profile(),
                    true);
    return d.file("in.jpg");
}
std::string cmyk_tiff_with_profile(TempFolder& d) {
    Image ink = pattern_image(40, 30, PixelKind::CMYK);
    ink.icc = test_cmyk_profile();
    write_image(ink, d.file("in.tif"));  // in strips, which the profile serves
    return d.file("in.tif");
}

const ModuleRun kModuleRuns[] = {
    {"png_without_exif_or_xmp_to_png",
     [](TempFolder& d) {
         write_image(pattern_image(64, 48, PixelKind::RGB), d.file("in.png"));
         return std::vector<std::string>{d.file("in.png"), d.file("out.png")};
     },
     {}},
    {"png_with_exif_to_png",
     [](TempFolder& d) {
         return std::vector<std::string>{png_with_exif(d), d.file("out.png")};
     },
     {"libondule_metadata.so"}},
    {"jpeg_to_png",
     [](TempFolder& d) {
         write_jpeg_with_exif(pattern_image(64, 48, PixelKind::RGB), d.file("in.jpg"), "Ann");
         return std::vector<std::string>{d.file("in.jpg"), d.file("out.png")};
     },
     {"libondule_jpeg.so", "libondule_metadata.so"}},
    {"cmyk_jpeg_with_profile_to_png",
     [](TempFolder& d) {
         return std::vector<std::string>{cmyk_jpeg_with_profile(d), d.file("out.png")};
     },
     {"libondule_jpeg.so", "libondule_cmyk.so", "libondule_metadata.so"}},
    {"cmyk_tiff_with_profile_to_png",
     [](TempFolder& d) {
         return std::vector<std::string>{cmyk_tiff_with_profile(d), d.file("out.png")};
     },
     {"libondule_tiff.so", "libondule_cmyk.so", "libondule_metadata.so"}},
    {"testcard_to_jpeg",
     [](TempFolder& d) {
         return std::vector<std::string>{"testcard:", d.file("out.jpg")};
     },
     {"libondule_jpeg.so"}},
    {"testcard_to_tiff",
     [](TempFolder& d) {
         return std::vector<std::string>{"testcard:", d.file("out.tif")};
     },
     {"libondule_tiff.so"}},
    {"testcard_to_webp",
     [](TempFolder& d) {
         return std::vector<std::string>{"testcard:", d.file("out.webp")};
     },
     {"libondule_webp.so"}},
    {"gif_to_png",
     [](TempFolder& d) {
         write_gif(d.file("in.gif"), 40, 30, {{0, 0, 40, 30, false, -1}});
         return std::vector<std::string>{d.file("in.gif"), d.file("out.png")};
     },
     {"libondule_gif.so", "libondule_metadata.so"}},
};

class ModulesOfARun : public ::testing::TestWithParam<ModuleRun> {};

TEST_P(ModulesOfARun, AreOnlyThoseItNeeds) {
    const ModuleRun& c = GetParam();
    TempFolder d;
    std::vector<std::string> args = c.arguments(d);
    args.insert(args.begin(), "--quiet");
    const CommandResult r = run_telling_libraries(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Module& m : kModules) {
        const bool wanted = std::find(c.loaded.begin(), c.loaded.end(), m.file) != c.loaded.end();
        EXPECT_EQ(r.err.find(m.file) != std::string::npos, wanted) << m.file;
        if (!m.library) continue;
        if (wanted) {
            EXPECT_NE(r.err.find(m.library), std::string::npos) << m.library;
        }
        // libtiff brings libwebp along: a run without modules has neither.
        if (c.loaded.empty()) {
            EXPECT_EQ(r.err.find(m.library), std::string::npos) << m.library;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodecModules, ModulesOfARun, ::testing::ValuesIn(kModuleRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// A PNG's eXIf chunk, which only the metadata module reads, still reaches
// a PNG output.
TEST(CodecModules, APngsExifStillReachesAPngOutput) {
    TempFolder d;
    const std::string in = png_with_exif(d);
    ASSERT_EQ(exif_artist(in), "Ann");
    const CommandResult r = run_ondule({"--quiet", in, d.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(exif_artist(d.file("out.png")), "Ann");
}

struct MissingModuleRun {
    const char* name;
    // Writes the input into the folder, if a file, and gives its name.
    std::function<std::string(TempFolder&)> input;
    const char* output;
    std::vector<const char*> copied;  // the modules beside the command
    const char* missing;
    bool inputNamed;  // else the output is
};

const MissingModuleRun kMissingModuleRuns[] = {
    {"jxl_output",
     [](TempFolder&) { return std::string("testcard:"); },
     "card.jxl",
     {},
     "libondule_jxl.so",
     false},
    // The decoders, not the loader, meet this one, mid-way through a file.
    {"cmyk_profile_of_a_jpeg",
     cmyk_jpeg_with_profile,
     "out.png",
     {"libondule_jpeg.so", "libondule_metadata.so"},
     "libondule_cmyk.so",
     true},
    {"cmyk_profile_of_a_tiff",
     cmyk_tiff_with_profile,
     "out.png",
     {"libondule_tiff.so", "libondule_metadata.so"},
     "libondule_cmyk.so",
     true},
};

class MissingModule : public ::testing::TestWithParam<MissingModuleRun> {};

TEST_P(MissingModule, IsOneLineNamingTheFileAndWritesNothing) {
    const MissingModuleRun& c = GetParam();
    TempFolder d;
    const fs::path built = fs::path(ONDULE_COMMAND).parent_path();
    const fs::path bin = fs::path(d.path()) / "bin";
    fs::create_directory(bin);
    std::vector<const char*> files = {"ondule", "libondule.so", "libtoolbox.so", "ondule.rsrc"};
    files.insert(files.end(), c.copied.begin(), c.copied.end());
    for (const char* file : files) fs::copy(built / file, bin / file);
    const std::string in = c.input(d), out = d.file(c.output), err = d.file("err.txt");
    const int status = std::system(
        ((bin / "ondule").string() + " --quiet " + in + " " + out + " 2> " + err + " < /dev/null")
            .c_str());
    // Neither beside the command nor where an installed one looks.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(read_file(err), "ondule: " + (c.inputNamed ? in : out) + ": cannot load " +
                                  (bin / "../lib/ondule" / c.missing).string() +
                                  ": cannot open shared object file: No such file or directory\n");
    EXPECT_FALSE(file_exists(out));
}

INSTANTIATE_TEST_SUITE_P(CodecModules, MissingModule, ::testing::ValuesIn(kMissingModuleRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondule_test
