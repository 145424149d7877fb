// The codec table: outputs are told apart by their names' extensions, split
// off as paths, and a built-in picture is an input that reads no file.
#include <gtest/gtest.h>

#include "command_runner.h"
#include "errors.h"
#include "image_formats.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using ondule::FileFormat;

struct ExtensionCase {
    const char* path;
    std::optional<FileFormat> format;
};

const ExtensionCase kExtensions[] = {
    {"out.png", FileFormat::PNG},    {"dir/out.JPEG", FileFormat::JPEG},
    {"a.b/c.tif", FileFormat::TIFF}, {"out.tar.TiFf", FileFormat::TIFF},
    {"out", std::nullopt},           {"out.", std::nullopt},
    {"dir.png/out", std::nullopt},  // the dot is the folder's
    {"out.png.gz", std::nullopt},    {"out.bmp", std::nullopt},
};

TEST(ImageFormats, OutputFormatFollowsTheLastExtensionOfTheFileName) {
    for (const ExtensionCase& c : kExtensions)
        EXPECT_EQ(ondule::format_from_extension(c.path), c.format) << c.path;
}

TEST(ImageFormats, EveryFormatIsFoundByItsUsualExtension) {
    for (const FileFormat format : ondule::known_formats())
        EXPECT_EQ(ondule::format_from_extension("x." + ondule::usual_extension(format)), format)
            << ondule::name_of(format);
}

TEST(BuiltInPicture, IsAnInputThatReadsNoFile) {
    const Image card = ondule::decode_input("testcard:", [](const std::string&) {});
    EXPECT_EQ(card.width, 1024);
    EXPECT_EQ(card.height, 768);
    EXPECT_EQ(ondule::file_of_input("testcard:"), std::nullopt);
    EXPECT_EQ(ondule::file_name_of_input("testcard:"), "testcard.png");
    EXPECT_NO_THROW(ondule::refuse_folder("testcard:"));
}

TEST(BuiltInPicture, IsNoImageFile) {
    // Where only an image file will do (--mask), the name is a missing file.
    TempFolder dir;
    EXPECT_THROW(ondule::decode_image(dir.file("testcard:"), [](const std::string&) {}),
                 ondule::Failure);
    EXPECT_THROW(ondule::decode_image("testcard:", [](const std::string&) {}), ondule::Failure);
}

TEST(FileInput, IsReadFromItsPathAndNamedByItsFileName) {
    TempFolder dir;
    const std::string path = dir.file("in.png");
    write_image(pattern_image(8, 6, PixelKind::RGB), path);
    EXPECT_EQ(ondule::file_of_input(path), path);
    EXPECT_EQ(ondule::file_name_of_input(path), "in.png");
    EXPECT_EQ(ondule::file_name_of_input("in.png"), "in.png");
    EXPECT_EQ(ondule::decode_input(path, [](const std::string&) {}).width, 8);
    EXPECT_THROW(ondule::refuse_folder(dir.path()), ondule::Failure);
}

}  // namespace
}  // namespace ondule_test
