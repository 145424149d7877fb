// A format that exiv2 cannot read gives its EXIF and XMP in the decoded
// image's notes: copy_metadata writes those into an output exiv2 or the
// JPEG segment writer handles, as it writes a file's own blocks.
#include <gtest/gtest.h>
#include <algorithm>
#include <exiv2/exiv2.hpp>

#include "command_runner.h"
#include "image_formats.h"
#include "metadata.h"
#include "test_images.h"

namespace ondule_test {
namespace {

using ondule::FileFormat;
using ondule::ImageNotes;

const char kPacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
    "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// The notes as a HEIF or JPEG XL decoder fills them: the EXIF item's
// 4-byte offset before the TIFF structure, and the packet.
ImageNotes decoded_notes() {
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = "Ann Example";
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
    ImageNotes notes;
    notes.exif.assign(4 + blob.size(), 0);
    std::copy(blob.begin(), blob.end(), notes.exif.begin() + 4);
    notes.xmp = kPacket;
    return notes;
}

std::string rating_of(const std::string& path) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    return image->xmpData()["Xmp.xmp.Rating"].toString();
}

class MetadataFromNotes : public ::testing::TestWithParam<const char*> {};

TEST_P(MetadataFromNotes, ReachAnOutputWrittenAfterEncoding) {
    TempFolder dir;
    // exiv2 knows no such file: the notes are all there is.
    write_file(dir.file("in.heic"), std::string("\0\0\0\x18"
                                                "ftypheic",
                                                12) +
                                        "not read here");
    const std::string out = dir.file(GetParam());
    write_image(pattern_image(16, 12, PixelKind::RGB), out);
    std::vector<std::string> said;
    const FileFormat format = *ondule::format_from_extension(out);
    ondule::copy_metadata(dir.file("in.heic"), format, out, out, decoded_notes(),
                          [&](const std::string& m) { said.push_back(m); });
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(exif_artist(out), "Ann Example");
    EXPECT_EQ(rating_of(out), "4");
}

INSTANTIATE_TEST_SUITE_P(Metadata, MetadataFromNotes, ::testing::Values("out.jpg", "out.tif"),
                         [](const auto& info) { return std::string(info.param).substr(4); });

// A PNG's encoder takes them from metadata_for_encoder, the EXIF block
// without the container's offset.
TEST(MetadataFromNotes, GoToAnEncoderThatWritesThem) {
    TempFolder dir;
    write_file(dir.file("in.heic"), std::string("\0\0\0\x18"
                                                "ftypheic",
                                                12) +
                                        "not read here");
    ImageNotes notes = decoded_notes();
    ondule::metadata_for_encoder(dir.file("in.heic"), FileFormat::PNG, &notes,
                                 [](const std::string&) {});
    ASSERT_GE(notes.exif.size(), 4u);
    EXPECT_EQ(std::string(notes.exif.begin(), notes.exif.begin() + 4), std::string("MM\0*", 4));
    EXPECT_EQ(notes.xmp, kPacket);
}

}  // namespace
}  // namespace ondule_test
