// The colour profile, EXIF and XMP into a WebP, out of one, and from one
// WebP to the next, as exiftool reads them from the files the command
// writes.
#include <gtest/gtest.h>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <memory>

#include "command_runner.h"
#include "test_images.h"
#include "webp_gif_files.h"

namespace ondule_test {
namespace {

// exiftool's "Tag: value" lines for the tags asked for; empty when exiftool
// is not installed.
std::string exiftool_tags(const std::string& path) {
    const std::string command =
        "exiftool -S -Artist -XMP-dc:Creator -XMP-xmp:Rating '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

bool have_exiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

const char* kTags = "Artist: Ondule Tester\nCreator: Jane Doe\nRating: 4\n";

// A JPEG with a profile, EXIF and XMP, as a camera and a cataloguer leave it.
std::string described_jpeg(const TempFolder& dir) {
    Image image = pattern_image(64, 40, PixelKind::RGB);
    image.icc = test_icc_profile();
    const std::string path = dir.file("in.jpg");
    write_jpeg_with_exif(image, path, "Ondule Tester");
    auto file = Exiv2::ImageFactory::open(path);
    file->readMetadata();
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Jane Doe";
    xmp["Xmp.xmp.Rating"] = "4";
    file->setXmpData(xmp);
    file->writeMetadata();
    Exiv2::XmpParser::terminate();
    return path;
}

TEST(WebpMetadata, TravelsIntoAWebpAndOnToEveryFormat) {
    if (!have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
    TempFolder dir;
    const std::string in = described_jpeg(dir);
    ASSERT_EQ(exiftool_tags(in), kTags);
    const std::string webp = dir.file("from-jpeg.webp");
    CommandResult r = run_ondule({"--amount", "0", in, webp});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(exiftool_tags(webp), kTags);
    EXPECT_EQ(read_image(webp).icc, test_icc_profile());
    for (const char* name : {"again.webp", "out.png", "out.jpg", "out.tif"}) {
        const std::string out = dir.file(name);
        r = run_ondule({"--amount", "0", webp, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(exiftool_tags(out), kTags) << name;
        EXPECT_EQ(read_image(out).icc, test_icc_profile()) << name;
    }
    r = run_ondule({"--strip", "--amount", "0", webp, dir.file("stripped.webp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(exiftool_tags(dir.file("stripped.webp")), "");
    EXPECT_TRUE(read_image(dir.file("stripped.webp")).icc.empty());
}

// Written by another program, with JPEG's "Exif\0\0" before the EXIF and
// the XMP packet as it was made.
TEST(WebpMetadata, IsReadFromChunksOtherWritersMake) {
    if (!have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
    TempFolder dir;
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = "Ondule Tester";
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
        "xmp:Rating='4'><dc:creator><rdf:Seq><rdf:li>Jane Doe</rdf:li></rdf:Seq></dc:creator>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const std::vector<uint8_t> icc = test_icc_profile();
    write_webp_with_chunks(
        pattern_image(30, 20, PixelKind::RGBA), dir.file("in.webp"),
        {{"ICCP", std::string(icc.begin(), icc.end())},
         {"EXIF", std::string("Exif\0\0", 6) + std::string(tiff.begin(), tiff.end())},
         {"XMP ", xmp}});
    for (const char* name : {"out.webp", "out.png"}) {
        const CommandResult r = run_ondule({"--amount", "0", dir.file("in.webp"), dir.file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(exiftool_tags(dir.file(name)), kTags) << name;
        EXPECT_EQ(read_image(dir.file(name)).icc, icc) << name;
    }
}

}  // namespace
}  // namespace ondule_test
