// AVIF, HEIF and JPEG XL: the pixels each gives back, lossy and lossless,
// the profile, EXIF and XMP through the codecs and through the command,
// orientation, and a collection's primary image.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exiv2/exiv2.hpp>

#include "command_runner.h"
#include "errors.h"
#include "pixel_conversions.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// Reads one sample, not one pixel: i runs through interleaved planes and straight on from row to
// row, so callers take the buffer as having no padding between rows. The 32-bit result leaves room
// for the product in at_10_bits, at most 65535 * 1023.
uint32_t sample(const Image& image, size_t i) {
    return image.depth == 16 ? reinterpret_cast<const uint16_t*>(image.data())[i] : image.data()[i];
}

double psnr(const Image& a, const Image& b) {
    const double top = a.depth == 16 ? 65535 : 255;
    const size_t n = size_t(a.width) * size_t(a.height) * size_t(a.planes());
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(sample(a, i)) - double(sample(b, i));
        sum += d * d;
    }
    // Equal images would divide by zero; infinity instead passes any finite lower bound.
    return sum == 0 ? INFINITY : 10 * std::log10(top * top * double(n) / sum);
}

// 16-bit samples as a 10-bit file holds them, read back at 16 bits.
Image at_10_bits(const Image& image) {
    Image out = Image::allocate(image.width, image.height, image.kind, 16);
    const size_t n = size_t(image.width) * size_t(image.height) * size_t(image.planes());
    for (size_t i = 0; i < n; ++i) {
        // Adding half the divisor rounds to nearest in both directions. Sample 1000 becomes
        // 1055767 / 65535 = 16, then 1049071 / 1023 = 1025; 0 and 65535 come back unchanged.
        const uint32_t coded = (sample(image, i) * 1023 + 32767) / 65535;
        reinterpret_cast<uint16_t*>(out.data())[i] = uint16_t((coded * 65535 + 511) / 1023);
    }
    return out;
}

struct Notices {
    std::vector<std::string> lines;
    // The callback holds a pointer to this object, which must therefore stay alive and in place
    // for as long as the callback may be called.
    ondule::Notify notify() {
        return [this](const std::string& m) { lines.push_back(m); };
    }
    bool say(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// The format is chosen by the path's extension and dereferenced unchecked, so the extension must
// be one that format_from_extension knows.
void encode(const Image& image, const std::string& path, bool lossless, Notices& notices) {
    ondule::EncodeSettings settings;
    settings.jpegQuality = 90;
    settings.lossless = lossless;
    ondule::encode_image(image, *ondule::format_from_extension(path), path, path, settings,
                         notices.notify());
}

// What is written and what the reader must give back. kindBack and depthBack differ from kind and
// depth where the format does not return the original layout; leastPsnr is not looked at when
// lossless is set.
struct RoundTrip {
    const char* name;
    const char* extension;
    PixelKind kind;
    int depth;
    bool lossless;
    PixelKind kindBack;
    int depthBack;
    double leastPsnr;  // for lossy coding
};

// The names become test names, so they must be unique and made of letters, digits and underscores.
const RoundTrip kRoundTrips[] = {
    {"avif_rgba_lossless", "avif", PixelKind::RGBA, 8, true, PixelKind::RGBA, 8, 0},
    {"avif_rgb_lossy", "avif", PixelKind::RGB, 8, false, PixelKind::RGB, 8, 32},
    {"avif_rgba16_lossy_at_8_bits", "avif", PixelKind::RGBA, 16, false, PixelKind::RGBA, 8, 30},
    {"avif_grey_lossless_as_rgb", "avif", PixelKind::Gray, 8, true, PixelKind::RGB, 8, 0},
    {"heic_rgba_lossless", "heic", PixelKind::RGBA, 8, true, PixelKind::RGBA, 8, 0},
    {"heic_rgb16_lossy", "heic", PixelKind::RGB, 16, false, PixelKind::RGB, 16, 32},
    {"heic_rgba16_lossless_at_10_bits", "heic", PixelKind::RGBA, 16, true, PixelKind::RGBA, 16, 0},
    {"jxl_rgba_lossless", "jxl", PixelKind::RGBA, 8, true, PixelKind::RGBA, 8, 0},
    {"jxl_rgba16_lossless", "jxl", PixelKind::RGBA, 16, true, PixelKind::RGBA, 16, 0},
    {"jxl_grey_alpha_lossless", "jxl", PixelKind::GrayAlpha, 8, true, PixelKind::GrayAlpha, 8, 0},
    {"jxl_rgb_lossy", "jxl", PixelKind::RGB, 8, false, PixelKind::RGB, 8, 32},
    {"jxl_rgba16_lossy", "jxl", PixelKind::RGBA, 16, false, PixelKind::RGBA, 16, 32},
};

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, GiveBackThePixelsExactlyOrCloseAsAsked) {
    const RoundTrip& c = GetParam();
    TempFolder dir;
    // Both sides are odd, so a codec working in blocks or with halved chroma has to handle a
    // partial last column and row.
    const Image original =
        c.depth == 16 ? pattern_image16(67, 43, c.kind) : pattern_image(67, 43, c.kind);
    const std::string path = dir.file(std::string("out.") + c.extension);
    Notices notices;
    encode(original, path, c.lossless, notices);
    const Image back = read_image(path);
    // Size and depth are asserted, not merely expected, because the comparison at the end walks
    // both images with one index.
    ASSERT_EQ(back.width, 67);
    ASSERT_EQ(back.height, 43);
    EXPECT_STREQ(ondule::name_of(back.kind), ondule::name_of(c.kindBack));
    ASSERT_EQ(back.depth, c.depthBack);
    // Checked both ways: the notice must appear when 16 bits come back as 8, as for AVIF, and must
    // be absent otherwise, as for a 16-bit HEIF.
    EXPECT_EQ(notices.say("written at 8 bits"), c.depth == 16 && c.depthBack == 8)
        << ::testing::PrintToString(notices.lines);

    // The expected image starts as the original and is brought down to what the format keeps. No
    // case in the table needs more than one of the three adjustments; the 10-bit one starts again
    // from the original and would discard the others.
    Image expected =
        c.depth == 16 && c.depthBack == 8 ? ondule::reduced_to_8_bits(original) : original.view();
    // Grey is repeated into three equal planes. The copy goes byte by byte, so it suits 8-bit
    // samples, the depth of the grey case in the table.
    if (c.kind == PixelKind::Gray && c.kindBack == PixelKind::RGB) {
        Image rgb = Image::allocate(original.width, original.height, PixelKind::RGB);
        for (int y = 0; y < rgb.height; ++y)
            for (int x = 0; x < rgb.width; ++x)
                for (int p = 0; p < 3; ++p) rgb.row(y)[x * 3 + p] = original.row(y)[x];
        expected = std::move(rgb);
    }
    // A HEIF of 16-bit samples holds them at 10 bits.
    if (c.depth == 16 && std::string(c.extension) == "heic") expected = at_10_bits(original);
    if (c.lossless)
        EXPECT_EQ(differing_bytes(back, expected), 0u);
    else
        EXPECT_GT(psnr(back, expected), c.leastPsnr);
}

INSTANTIATE_TEST_SUITE_P(HeifJxl, RoundTrips, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// --quality changes what is kept, in each format.
TEST(HeifJxlQuality, LowerQualityMakesSmallerFilesFurtherFromTheOriginal) {
    TempFolder dir;
    const Image original = pattern_image(96, 64, PixelKind::RGB);
    for (const std::string extension : {"avif", "heic", "jxl"}) {
        // Filled in loop order: made[0] is quality 30 and made[1] quality 95, each as file size
        // and PSNR.
        std::vector<std::pair<size_t, double>> made;
        for (const int quality : {30, 95}) {
            const std::string path = dir.file("q" + std::to_string(quality) + "." + extension);
            ondule::EncodeSettings settings;
            settings.jpegQuality = quality;
            ondule::encode_image(original, *ondule::format_from_extension(path), path, path,
                                 settings, [](const std::string&) {});
            made.push_back({read_file(path).size(), psnr(read_image(path), original)});
        }
        EXPECT_LT(made[0].first, made[1].first) << extension;
        // A gap of more than 3 dB means the mean squared error at quality 95 is about half that at
        // 30, or less. Two exact results would fail too, as infinity is not less than infinity.
        EXPECT_LT(made[0].second + 3, made[1].second) << extension;
    }
}

// An orientation of 0 leaves the tag out. The tests compare these bytes whole, so the same
// arguments must encode to the same block.
std::vector<uint8_t> exif_with(const std::string& artist, int orientation) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = artist;
    // The cast makes Exiv2 store an unsigned short, the type EXIF gives this tag; a plain int
    // would be stored as a long.
    if (orientation) exif["Exif.Image.Orientation"] = uint16_t(orientation);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return {blob.begin(), blob.end()};
}

// The creator differs from the EXIF artist, so a reader's output shows that each block arrived by
// itself and was not filled in from the other.
const std::string kXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>Harbour "
    "Photographer</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

Image described_image() {
    Image image = pattern_image(40, 24, PixelKind::RGB);
    image.icc = test_icc_profile();
    image.notes.exif = exif_with("Ondule Tester", 0);
    image.notes.xmp = kXmp;
    return image;
}

// What exiftool, another reader, finds in a file.
std::string exiftool(const std::string& tags, const std::string& path) {
    // Three -s options print bare values, one to a line. Error output is joined in, so a warning
    // breaks the exact comparison and shows in the failure message. The path is single-quoted and
    // must not contain a quote.
    const std::string command = "exiftool -s -s -s " + tags + " '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

class FormatMetadata : public ::testing::TestWithParam<std::string> {};

TEST_P(FormatMetadata, ProfileExifAndXmpAreWrittenAndReadBack) {
    TempFolder dir;
    const std::string path = dir.file("out." + GetParam());
    Notices notices;
    encode(described_image(), path, false, notices);
    const Image back = read_image(path);
    EXPECT_EQ(back.icc, test_icc_profile());
    EXPECT_EQ(back.notes.exif, exif_with("Ondule Tester", 0));
    EXPECT_EQ(back.notes.xmp, kXmp);
    // The XMP-dc group is named so that the second value cannot come from the EXIF block.
    EXPECT_EQ(exiftool("-Artist -XMP-dc:Creator", path), "Ondule Tester\nHarbour Photographer\n");
    // JPEG XL keeps the profile inside its codestream, where exiftool does not look.
    if (GetParam() != "jxl") {
        EXPECT_EQ(exiftool("-ProfileClass", path), "Display Device Profile\n");
    }
}

INSTANTIATE_TEST_SUITE_P(HeifJxl, FormatMetadata, ::testing::Values("avif", "heic", "jxl"),
                         [](const auto& info) { return info.param; });

struct Carried {
    const char* input;
    const char* output;
};

class CarriedMetadata : public ::testing::TestWithParam<Carried> {};

// Through the command, from and to the new formats, whether the output's
// encoder writes the metadata or exiv2 does afterwards.
TEST_P(CarriedMetadata, ProfileExifAndXmpTravelWithTheImage) {
    TempFolder dir;
    const std::string in = dir.file(std::string("in.") + GetParam().input);
    const std::string out = dir.file(std::string("out.") + GetParam().output);
    Notices notices;
    // The input is made by the encoder directly, so the command under test starts from a file that
    // already carries all three kinds of metadata.
    encode(described_image(), in, false, notices);
    const CommandResult r = run_ondule({"--amount", "0", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Even a notice would fail here: nothing may be reported as dropped or changed on the way.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_image(out).icc, test_icc_profile());
    EXPECT_EQ(exif_artist(out), "Ondule Tester");
    EXPECT_EQ(exiftool("-Artist -XMP-dc:Creator", out), "Ondule Tester\nHarbour Photographer\n");
}

const Carried kCarried[] = {
    {"avif", "avif"}, {"jxl", "jxl"}, {"avif", "png"},
    {"heic", "jpg"},  {"jxl", "tif"}, {"heic", "jxl"},
};

INSTANTIATE_TEST_SUITE_P(HeifJxl, CarriedMetadata, ::testing::ValuesIn(kCarried),
                         [](const auto& info) {
                             return std::string(info.param.input) + "_to_" + info.param.output;
                         });

// A JPEG shot on its side: the new formats store its pixels as they are,
// with their own orientation boxes, and read them back upright, their EXIF
// then saying so.
TEST(HeifJxlOrientation, ASidewaysJpegComesBackUprightWithItsExifSayingSo) {
    TempFolder dir;
    write_jpeg_with_exif(pattern_image(48, 24, PixelKind::RGB), dir.file("in.jpg"), "Tester");
    // The # writes the raw number; 6 means the stored 48 x 24 pixels are to be turned a quarter
    // clockwise, so upright is 24 x 48. The exact reply proves that the tag was set.
    ASSERT_EQ(exiftool("-overwrite_original -Orientation#=6", dir.file("in.jpg")),
              "    1 image files updated\n");
    for (const std::string extension : {"avif", "heic", "jxl"}) {
        const std::string out = dir.file("out." + extension);
        const CommandResult r = run_ondule({"--amount", "0", dir.file("in.jpg"), out});
        ASSERT_EQ(r.status, 0) << r.err;
        const Image back = read_image(out);
        EXPECT_EQ(back.width, 24) << extension;
        EXPECT_EQ(back.height, 48) << extension;
        EXPECT_EQ(exif_artist(out), "Tester") << extension;
        const std::string upright = dir.file("upright." + extension + ".png");
        ASSERT_EQ(run_ondule({"--amount", "0", out, upright}).status, 0);
        // 1 means upright as stored. Had 6 travelled along with pixels already turned, a viewer
        // would turn them a second time.
        EXPECT_EQ(exiftool("-Orientation#", upright), "1\n") << extension;
    }
}

// Two images in one file: the first is the primary one.
TEST(HeifCollection, ThePrimaryImageIsReadWithANotice) {
    TempFolder dir;
    // The two sizes differ, so the output's size tells which image was read.
    write_image(pattern_image(40, 30, PixelKind::RGB), dir.file("a.png"));
    write_image(pattern_image(20, 10, PixelKind::RGB, 5), dir.file("b.png"));
    const std::string two = dir.file("two.heic");
    const std::string make = "heif-enc -q 50 -o '" + two + "' '" + dir.file("a.png") + "' '" +
                             dir.file("b.png") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "heif-enc (libheif-examples) is needed";
    const CommandResult r = run_ondule({"--amount", "0", two, dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("two.heic: holds 2 images; only the primary one is read"),
              std::string::npos)
        << r.err;
    const Image out = read_image(dir.file("out.png"));
    EXPECT_EQ(out.width, 40);
    EXPECT_EQ(out.height, 30);
}

}  // namespace
}  // namespace ondule_test

namespace ondule_test {
namespace {

// Cut short or with a byte changed, through the command: a run that fails
// says so in one line naming the file, with status 1, and writes nothing,
// whatever the libraries would print of the fault themselves.
TEST(HeifJxlDamage, EachDamagedFileEndsInOneLineNamingItAndNoOutput) {
    TempFolder dir;
    for (const std::string extension : {"avif", "heic", "jxl"}) {
        const std::string good = dir.file("good." + extension);
        write_image(pattern_image(64, 48, PixelKind::RGBA), good);
        const std::string bytes = read_file(good);
        const std::string damaged = dir.file("damaged." + extension);
        const std::string out = dir.file("out.png");
        int refused = 0;
        for (int i = 1; i < 24; ++i) {
            std::string variant = bytes;
            // Spreads 23 places evenly through the file: for 2400 bytes, 100, 200 and so on to
            // 2300. Odd steps cut the file there, 12 in all, and even ones change the byte there,
            // 11 in all.
            const size_t at = bytes.size() * size_t(i) / 24;
            if (i % 2)
                variant.resize(at);
            else
                variant[at] = char(variant[at] ^ 0x5A);
            write_file(damaged, variant);
            const CommandResult r = run_ondule({"--amount", "0", damaged, out});
            if (r.status == 0) {
                // Some damage still decodes. Its output is removed, or the check for no output
                // would find it after a later refusal.
                std::remove(out.c_str());
                continue;
            }
            ++refused;
            SCOPED_TRACE(extension + " at " + std::to_string(at) + (i % 2 ? " cut" : " changed"));
            EXPECT_EQ(r.status, 1);
            // Searching backwards from position 0 can match at the start alone, so this tests for
            // a prefix.
            EXPECT_EQ(r.err.rfind("ondule: " + damaged + ": ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(file_exists(out));
        }
        // At least 7 of the 23 variants must be refused; without this the checks above could pass
        // by not running.
        EXPECT_GT(refused, 6) << extension;
    }
}

}  // namespace
}  // namespace ondule_test

namespace ondule_test {
namespace {

// The brands of a file may name only the general image format (mif1, miaf):
// libheif reads whatever is inside, here an AV1 image, and the command
// takes the file as HEIF.
TEST(HeifBrands, AFileOfGeneralBrandsOnlyIsReadForWhatItHolds) {
    TempFolder dir;
    const Image original = pattern_image(32, 24, PixelKind::RGB);
    Notices notices;
    encode(original, dir.file("a.avif"), true, notices);
    std::string bytes = read_file(dir.file("a.avif"));
    // The file opens with its ftyp box, whose size is a four-byte big-endian number. Taking the
    // last byte is enough for a box under 256 bytes: 00 00 00 20 gives 32.
    const size_t ftypEnd = size_t(uint8_t(bytes[3]));
    ASSERT_EQ(bytes.substr(4, 8), "ftypavif");
    // A brand is replaced by one of equal length, so the box size and offsets into the file still
    // hold. The loop ends when the next match lies past the box or there is none, npos being
    // larger than any size.
    for (size_t at = bytes.find("avif"); at < ftypEnd; at = bytes.find("avif", at))
        bytes.replace(at, 4, "mif1");
    write_file(dir.file("general.bin"), bytes);
    EXPECT_EQ(differing_bytes(read_image(dir.file("general.bin")), original), 0u);
    std::string video = bytes;
    // Starts after the box's size and type and overwrites every four-byte field to its end, minor
    // version included, so no image brand is left.
    for (size_t at = 8; at + 4 <= ftypEnd; at += 4) video.replace(at, 4, "mp42");
    write_file(dir.file("junk.bin"), video);
    try {
        read_image(dir.file("junk.bin"));
        ADD_FAILURE() << "a file of no image brand was read";
    } catch (const ondule::Failure& e) {
        EXPECT_NE(std::string(e.what()).find(": not an image ("), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace ondule_test
