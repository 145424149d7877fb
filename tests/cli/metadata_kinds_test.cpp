// Every kind of metadata a photograph carries, written by exiftool into
// small files made here, reaches each output that can hold it as the input
// held it, and what an output cannot hold is named in one notice.
#include <gtest/gtest.h>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <functional>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// Quotes an argument for the shell that popen runs. A quote inside is written as a closing quote,
// an escaped quote and a reopening one, so a'b becomes 'a'\''b', and an empty string becomes ''.
// Spaces, < and = in tag arguments therefore reach exiftool untouched.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// exiftool's standard output, its warnings after it.
std::string exiftool(const std::vector<std::string>& args) {
    std::string command = "exiftool";
    for (const std::string& a : args) command += " " + quoted(a);
    // Standard error is merged into the pipe, so a warning shows up in the returned text and
    // spoils an exact comparison instead of passing unseen.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    // A pipe that failed to open skips the loop and gives an empty string. The exit status is
    // dropped too, so callers judge success by what they read back.
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    if (pipe) pclose(pipe);
    return out;
}

// A tag's value as exiftool prints it, without the line's end.
std::string tag_of(const std::string& path, const std::string& tag) {
    // -s3 prints the bare value without the tag's name. A tag the file lacks gives an empty
    // string, which the thumbnail test relies on.
    std::string value = exiftool({"-s3", "-" + tag, path});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// The untagged picture every fixture starts from; tag_file then adds metadata to it in place, so
// this has to run first.
void write_picture(const std::string& path) {
    write_image(pattern_image(24, 16, PixelKind::RGB), path);
}

// Writes tags into an existing file. What exiftool says is discarded, so a tag it refused goes
// unnoticed here; the tests that depend on one read it back before running the command.
void tag_file(const std::string& path, std::vector<std::string> args) {
    // -q twice silences messages and warnings, and -overwrite_original keeps exiftool from leaving
    // a backup copy beside the file.
    args.insert(args.begin(), {"-q", "-q", "-overwrite_original"});
    args.push_back(path);
    exiftool(args);
}

// A packet that exiv2's parser refuses (it takes a DOCTYPE for an attack),
// with a namespace of its own.
const char kUnparsablePacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<!DOCTYPE x>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:shoot=\"http://ns.example.org/shoot/1.0/\" "
    "shoot:Roll=\"12\"><dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq></dc:creator>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// One whose writer forgot to declare a prefix, which exiv2 refuses too.
const char kUndeclaredPrefixPacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
    "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\" "
    "xmpGImg:width=\"5\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// One whose rights notice has a Latin-1 copyright sign, as older writers
// left it: not UTF-8, so exiv2's XML check refuses the whole packet.
const char kLatin1Packet[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
    "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:rights>"
    "<rdf:Alt><rdf:li xml:lang=\"x-default\">\xA9 Ann Example</rdf:li></rdf:Alt></dc:rights>"
    "<dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq></dc:creator></rdf:Description>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// A JPEG segment holds less than 65,536 bytes, so 100,000 cannot fit in one and the description
// has to go into extended XMP. Shortening it below that limit would leave the extended XMP tests
// testing nothing.
const std::string kLongDescription(100000, 'd');

// Binary fractions, which libtiff's rationals hold exactly.
const std::string kWhite = "0.3125 0.328125",
                  kPrimaries = "0.625 0.328125 0.3125 0.59375 0.15625 0.0625";

// The folder is unused; it is there so that the function fits KindCase::tag. Both values are
// written for either case, and each case checks one of them.
void tag_chromaticities(const TempFolder&, const std::string& in) {
    tag_file(in, {"-WhitePoint=" + kWhite, "-PrimaryChromaticities=" + kPrimaries});
}

// One kind of metadata and one route for it: the picture written as input, tagged by tag,
// converted to output, then compared with expected.
struct KindCase {
    const char* name;
    const char* input;
    const char* output;
    // Called once the plain picture exists at in. The folder is for side files, such as a packet
    // that exiftool reads from disk.
    std::function<void(const TempFolder& dir, const std::string& in)> tag;
    const char* tagName;  // as exiftool names it
    std::string expected;
    // Left null, the output is asked for tagName. A comment needs it: JPEG has it as File:Comment,
    // PNG as PNG:Comment.
    const char* outputTagName = nullptr;  // when the output names it otherwise
};

// The extensions choose the formats. The packets exiv2 refuses are read back with exiftool, which
// still finds the tag in them, so the check does not depend on the parser that failed.
const KindCase kKinds[] = {
    {"xmp_that_exiv2_cannot_parse_jpeg_to_jpeg", "in.jpg", "out.jpg",
     [](const TempFolder& dir, const std::string& in) {
         // The packet goes through a file because <= makes exiftool take a tag's value from one;
         // given for the whole xmp block, it stores the packet as it is, faults included.
         write_file(dir.file("packet.xmp"), kUnparsablePacket);
         tag_file(in, {"-xmp<=" + dir.file("packet.xmp")});
     },
     "XMP-dc:Creator", "Ann Example"},
    {"xmp_that_exiv2_cannot_parse_jpeg_to_png", "in.jpg", "out.png",
     [](const TempFolder& dir, const std::string& in) {
         write_file(dir.file("packet.xmp"), kUnparsablePacket);
         tag_file(in, {"-xmp<=" + dir.file("packet.xmp")});
     },
     "XMP-dc:Creator", "Ann Example"},
    {"xmp_that_exiv2_cannot_parse_jpeg_to_tiff", "in.jpg", "out.tif",
     [](const TempFolder& dir, const std::string& in) {
         write_file(dir.file("packet.xmp"), kUnparsablePacket);
         tag_file(in, {"-xmp<=" + dir.file("packet.xmp")});
     },
     "XMP-dc:Creator", "Ann Example"},
    {"xmp_with_an_undeclared_prefix_jpeg_to_jpeg", "in.jpg", "out.jpg",
     [](const TempFolder& dir, const std::string& in) {
         write_file(dir.file("packet.xmp"), kUndeclaredPrefixPacket);
         tag_file(in, {"-xmp<=" + dir.file("packet.xmp")});
     },
     "XMP-xmp:Rating", "5"},
    {"xmp_with_a_latin1_byte_jpeg_to_jpeg", "in.jpg", "out.jpg",
     [](const TempFolder& dir, const std::string& in) {
         write_file(dir.file("packet.xmp"), kLatin1Packet);
         tag_file(in, {"-xmp<=" + dir.file("packet.xmp")});
     },
     "XMP-dc:Creator", "Ann Example"},
    {"extended_xmp_jpeg_to_png", "in.jpg", "out.png",
     [](const TempFolder& dir, const std::string& in) {
         write_file(dir.file("long.txt"), kLongDescription);
         tag_file(in, {"-XMP-dc:Description<=" + dir.file("long.txt")});
     },
     "XMP-dc:Description", kLongDescription},
    {"extended_xmp_jpeg_to_tiff", "in.jpg", "out.tif",
     [](const TempFolder& dir, const std::string& in) {
         write_file(dir.file("long.txt"), kLongDescription);
         tag_file(in, {"-XMP-dc:Description<=" + dir.file("long.txt")});
     },
     "XMP-dc:Description", kLongDescription},
    {"large_xmp_tiff_to_jpeg", "in.tif", "out.jpg",
     [](const TempFolder& dir, const std::string& in) {
         // A TIFF keeps the packet whole in one tag, so here the input has no extended XMP and the
         // split has to be made while writing the JPEG.
         write_file(dir.file("long.txt"), kLongDescription);
         tag_file(in, {"-XMP-dc:Description<=" + dir.file("long.txt")});
     },
     "XMP-dc:Description", kLongDescription},
    {"iptc_jpeg_to_jpeg", "in.jpg", "out.jpg",
     [](const TempFolder&, const std::string& in) {
         tag_file(in, {"-IPTC:Keywords=harbour", "-IPTC:City=Brest"});
     },
     "IPTC:City", "Brest"},
    {"iptc_jpeg_to_tiff", "in.jpg", "out.tif",
     [](const TempFolder&, const std::string& in) { tag_file(in, {"-IPTC:By-line=Ann Example"}); },
     "IPTC:By-line", "Ann Example"},
    {"iptc_tiff_to_tiff", "in.tif", "out.tif",
     [](const TempFolder&, const std::string& in) { tag_file(in, {"-IPTC:City=Brest"}); },
     "IPTC:City", "Brest"},
    {"iptc_tiff_to_jpeg", "in.tif", "out.jpg",
     [](const TempFolder&, const std::string& in) { tag_file(in, {"-IPTC:Keywords=harbour"}); },
     "IPTC:Keywords", "harbour"},
    {"resource_block_jpeg_to_tiff", "in.jpg", "out.tif",
     [](const TempFolder&, const std::string& in) {
         // The URL lives in a Photoshop resource block without being IPTC, so this fails if only
         // the IPTC part of the resources is carried.
         tag_file(in, {"-Photoshop:URL=http://example.org/shot"});
     },
     "Photoshop:URL", "http://example.org/shot"},
    {"resource_block_tiff_to_jpeg", "in.tif", "out.jpg",
     [](const TempFolder&, const std::string& in) {
         tag_file(in, {"-Photoshop:URL=http://example.org/shot"});
     },
     "Photoshop:URL", "http://example.org/shot"},
    {"comment_jpeg_to_jpeg", "in.jpg", "out.jpg",
     [](const TempFolder&, const std::string& in) {
         tag_file(in, {"-File:Comment=Taken at dawn"});
     },
     "File:Comment", "Taken at dawn"},
    {"comment_jpeg_to_png", "in.jpg", "out.png",
     [](const TempFolder&, const std::string& in) {
         tag_file(in, {"-File:Comment=Taken at dawn"});
     },
     "File:Comment", "Taken at dawn", "PNG:Comment"},
    {"white_point_tiff_to_tiff", "in.tif", "out.tif", tag_chromaticities, "IFD0:WhitePoint",
     kWhite},
    {"primaries_tiff_to_tiff", "in.tif", "out.tif", tag_chromaticities,
     "IFD0:PrimaryChromaticities", kPrimaries},
};

// Runs as Metadata/MetadataKinds, so the plain TESTs below can use the same suite name without a
// clash; they do not derive from this class.
class MetadataKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(MetadataKinds, ReachTheOutputAsTheInputHeldThem) {
    const KindCase& c = GetParam();
    TempFolder dir;
    const std::string in = dir.file(c.input), out = dir.file(c.output);
    write_picture(in);
    c.tag(dir, in);
    // Checks the input first, so that a tag exiftool failed to write is reported as a bad fixture
    // and not as a loss in the conversion.
    ASSERT_EQ(tag_of(in, c.tagName), c.expected) << "the fixture lacks " << c.tagName;
    const CommandResult r = run_ondule({"--amount", "0", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* outputTag = c.outputTagName ? c.outputTagName : c.tagName;
    EXPECT_EQ(tag_of(out, outputTag), c.expected) << outputTag;
}

// The case's name becomes the test's name, so it has to be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Metadata, MetadataKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A JPEG's extended XMP comes back as standard extended XMP, its pieces
// whole, when the packet stays larger than one segment.
TEST(MetadataKinds, ExtendedXmpSurvivesAJpegRoundTrip) {
    TempFolder dir;
    write_picture(dir.file("in.jpg"));
    write_file(dir.file("long.txt"), kLongDescription);
    tag_file(dir.file("in.jpg"),
             {"-XMP-dc:Description<=" + dir.file("long.txt"), "-XMP-xmp:Rating=4"});
    // This tag in the main packet points to the extended part. If it were missing, the description
    // would not have been split and the round trip would prove nothing.
    ASSERT_NE(tag_of(dir.file("in.jpg"), "XMP-xmpNote:HasExtendedXMP"), "");
    // The three runs take different paths: JPEG to JPEG, then the pieces joined into a TIFF's
    // single packet, then that packet split again for a JPEG.
    ASSERT_EQ(run_ondule({dir.file("in.jpg"), dir.file("one.jpg")}).status, 0);
    ASSERT_EQ(run_ondule({dir.file("one.jpg"), dir.file("two.tif")}).status, 0);
    ASSERT_EQ(run_ondule({dir.file("two.tif"), dir.file("three.jpg")}).status, 0);
    for (const char* out : {"one.jpg", "three.jpg"}) {
        EXPECT_EQ(tag_of(dir.file(out), "XMP-dc:Description"), kLongDescription) << out;
        EXPECT_EQ(tag_of(dir.file(out), "XMP-xmp:Rating"), "4") << out;
        // Only complaints that mention XMP count, so warnings on other parts of the file do not
        // fail the test.
        EXPECT_EQ(exiftool({"-validate", "-warning", "-s3", dir.file(out)}).find("XMP"),
                  std::string::npos)
            << out;
    }
    // The packet joined in the TIFF is cut again: its small description
    // stays in the main packet, where readers of the main packet alone
    // (exiv2) find it.
    auto three = Exiv2::ImageFactory::open(dir.file("three.jpg"));
    three->readMetadata();
    // Indexing with a key that is absent adds an empty entry instead of throwing, so a lost rating
    // shows up here as a mismatch with "4".
    EXPECT_EQ(three->xmpData()["Xmp.xmp.Rating"].toString(), "4");
    // The pointer to the extended part is an MD5 digest in hexadecimal, 32 characters long.
    EXPECT_EQ(tag_of(dir.file("three.jpg"), "XMP-xmpNote:HasExtendedXMP").size(), 32u);
    // Releases the XMP toolkit that exiv2 set up when it read the packet.
    Exiv2::XmpParser::terminate();
}

// A maker note as a Sony camera writes it, its offsets counting from the
// EXIF block's start, with a CameraSettings array that exiv2 reads into
// fields and writes out again its own way. Returns the note's bytes.
std::string write_sony_jpeg(const TempFolder& dir, const std::string& path) {
    write_picture(path);
    tag_file(path, {"-Make=SONY", "-Model=NEX-3N"});
    // The note has to use the byte order of the EXIF block around it, MM being big-endian. The
    // explicit length of 8 keeps the two zero bytes in the search string; without it the string
    // would end at "Exif".
    const bool bigEndian = read_file(path).find(std::string("Exif\0\0MM", 8)) != std::string::npos;
    std::string settings(0x190, '\0');
    // A changing pattern, wrapping at 256 (index 37 gives 259, stored as 3), so that fields moved
    // or rewritten in the array alter the bytes compared later.
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = char(i * 7);
    const std::string style("Standard\0\0", 10);  // 9 bytes and the pad
    std::string note("SONY DSC \0\0\0", 12);
    // Appends the low bytes of v in the block's order: put(0x0114, 2) adds 01 14 when big-endian
    // and 14 01 otherwise.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) note += char(v >> (8 * (bigEndian ? bytes - 1 - i : i)));
    };
    // CameraSettings, CreativeStyle, DynamicRangeOptimizer (Auto); the
    // offsets are filled in once the note's place is known.
    put(3, 2);
    // An entry is tag, type, count and value, 2 + 2 + 4 + 4 = 12 bytes. The 400 bytes of settings
    // and the 9 of the style exceed the four-byte value field, so those two hold offsets, zero for
    // now; the third holds its value, 3, directly.
    put(0x0114, 2), put(7, 2), put(uint32_t(settings.size()), 4), put(0, 4);
    put(0xb020, 2), put(2, 2), put(9, 4), put(0, 4);
    put(0xb025, 2), put(4, 2), put(1, 4), put(3, 4);
    // No further directory follows.
    put(0, 4);
    note += settings + style;
    write_file(dir.file("note.bin"), note);
    tag_file(path, {"-MakerNotes<=" + dir.file("note.bin")});
    std::string file = read_file(path);
    // Offsets count from the TIFF header, which comes right after the six bytes of "Exif\0\0".
    const size_t tiff = file.find(std::string("Exif\0\0", 6)) + 6;
    const size_t at = file.find("SONY DSC ");
    // The data follows the 12-byte header, the entry count, three entries and the closing zero: 54
    // bytes into the note. The settings start there and the style 400 bytes later, at 454.
    const uint32_t data = uint32_t(at - tiff) + 12 + 2 + 3 * 12 + 4;
    for (uint32_t entry : {0u, 1u}) {
        const uint32_t offset = data + (entry ? uint32_t(settings.size()) : 0);
        // The value field lies 8 bytes into its entry, so at 22 and 34 from the note's start.
        // Overwriting in place keeps every length in the file valid.
        for (int i = 0; i < 4; ++i)
            file[at + 12 + 2 + 12 * entry + 8 + size_t(i)] =
                char(offset >> (8 * (bigEndian ? 3 - i : i)));
    }
    write_file(path, file);
    // Read back after the offsets are filled in, so that it matches what the outputs should hold;
    // the bytes in note.bin still have zeros there.
    return exiftool({"-b", "-MakerNotes", path});
}

TEST(MetadataKinds, MakerNoteBytesStayAsTheCameraWroteThem) {
    TempFolder dir;
    const std::string note = write_sony_jpeg(dir, dir.file("in.jpg"));
    // The style is reached through a patched offset and the optimizer is stored in its entry, so
    // together they show that exiftool can read the crafted note.
    ASSERT_EQ(tag_of(dir.file("in.jpg"), "Sony:CreativeStyle"), "Standard");
    ASSERT_EQ(tag_of(dir.file("in.jpg"), "Sony:DynamicRangeOptimizer"), "Auto");
    for (const char* out : {"out.jpg", "out.png"}) {
        const CommandResult r = run_ondule({"--amount", "0", dir.file("in.jpg"), dir.file(out)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(exiftool({"-b", "-MakerNotes", dir.file(out)}), note) << out;
        // Its offsets still find its data.
        EXPECT_EQ(tag_of(dir.file(out), "Sony:CreativeStyle"), "Standard") << out;
        EXPECT_EQ(tag_of(dir.file(out), "Sony:DynamicRangeOptimizer"), "Auto") << out;
        EXPECT_EQ(exiftool({"-warning", "-s3", dir.file(out)}), "") << out;
    }
}

// The thumbnail would show the picture unfiltered: its directory and its
// bytes go, the rest of the block stays where it was.
TEST(MetadataKinds, TheExifThumbnailIsDroppedFromTheBlockCarriedWhole) {
    TempFolder dir;
    write_picture(dir.file("in.jpg"));
    write_jpeg_with_libjpeg(pattern_image(8, 8, PixelKind::RGB, 7), dir.file("thumb.jpg"), {});
    const std::string thumbnail = read_file(dir.file("thumb.jpg"));
    tag_file(dir.file("in.jpg"),
             {"-Artist=Ann Example", "-ThumbnailImage<=" + dir.file("thumb.jpg")});
    // The thumbnail's bytes must be in the input as they are, or their absence from the outputs
    // would mean nothing.
    ASSERT_NE(read_file(dir.file("in.jpg")).find(thumbnail), std::string::npos);
    for (const char* out : {"out.jpg", "out.png"}) {
        ASSERT_EQ(run_ondule({dir.file("in.jpg"), dir.file(out)}).status, 0);
        EXPECT_EQ(tag_of(dir.file(out), "IFD0:Artist"), "Ann Example") << out;
        EXPECT_EQ(tag_of(dir.file(out), "ThumbnailImage"), "") << out;
        // Searching for the first 200 bytes alone also finds a copy cut short after them. The tag
        // check above would miss bytes left behind once their directory is gone.
        EXPECT_EQ(read_file(dir.file(out)).find(thumbnail.substr(0, 200)), std::string::npos)
            << out;
    }
}

// Extended XMP without all its pieces: the main packet is kept, the rest
// named.
TEST(MetadataKinds, ExtendedXmpMissingAPieceIsNamed) {
    TempFolder dir;
    write_picture(dir.file("in.jpg"));
    write_file(dir.file("long.txt"), kLongDescription);
    tag_file(dir.file("in.jpg"),
             {"-XMP-dc:Description<=" + dir.file("long.txt"), "-XMP-dc:Creator=Ann Example"});
    std::string file = read_file(dir.file("in.jpg"));
    // The last piece. The signature follows the two marker bytes and the two length bytes, so the
    // segment starts 4 before it.
    const size_t piece = file.rfind("http://ns.adobe.com/xmp/extension/") - 4;
    // The length is big-endian and counts its own two bytes but not the marker, hence the 2 added
    // when erasing: length bytes 01 00 mean 256, and 258 bytes go. The description needs at least
    // two pieces, so one is left incomplete.
    const size_t length = size_t(uint8_t(file[piece + 2])) << 8 | uint8_t(file[piece + 3]);
    file.erase(piece, 2 + length);
    write_file(dir.file("in.jpg"), file);
    const CommandResult r = run_ondule({dir.file("in.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Losing the extended part is not an error: the command succeeds, and this line is all it
    // prints there.
    EXPECT_EQ(r.err, "ondule: " + dir.file("out.jpg") + ": extended XMP not carried into JPEG\n");
    EXPECT_EQ(tag_of(dir.file("out.jpg"), "XMP-dc:Creator"), "Ann Example");
}

struct NoticeCase {
    const char* name;
    const char* output;
    std::vector<std::string> tags;
    const char* notice;  // the whole line after "ondule: ", or "" for none
};

// A JPEG keeps IPTC inside a resource block, so the one keyword makes a PNG output name both. The
// last two cases make sure that nothing is said when everything fits.
const NoticeCase kNotices[] = {
    {"iptc_and_resources_into_png",
     "out.png",
     {"-IPTC:Keywords=harbour"},
     "out.png: IPTC, resource block not carried into PNG"},
    {"comment_into_tiff",
     "out.tif",
     {"-File:Comment=dawn"},
     "out.tif: comment not carried into TIFF"},
    {"all_kept_in_jpeg",
     "out.jpg",
     {"-IPTC:Keywords=harbour", "-File:Comment=dawn", "-XMP-dc:Creator=Ann", "-Artist=Ann"},
     ""},
    {"exif_and_xmp_kept_in_png", "out.png", {"-XMP-dc:Creator=Ann", "-Artist=Ann"}, ""},
};

class MetadataNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(MetadataNotice, NamesWhatTheFormatCannotHoldInOneLine) {
    const NoticeCase& c = GetParam();
    TempFolder dir;
    write_picture(dir.file("in.jpg"));
    tag_file(dir.file("in.jpg"), c.tags);
    const CommandResult r = run_ondule({dir.file("in.jpg"), dir.file(c.output)});
    ASSERT_EQ(r.status, 0) << r.err;
    // The notice starts with the output's file name, so passing all of it to dir.file puts the
    // folder in front and gives the full line. Comparing the whole of standard error also rules
    // out a second notice.
    if (*c.notice)
        EXPECT_EQ(r.err, "ondule: " + dir.file(c.notice) + "\n");
    else
        EXPECT_EQ(r.err, "");
    // PNG is the format that cannot hold IPTC or the resource block, yet with --strip no notice is
    // due, since dropping metadata was asked for.
    const CommandResult stripped = run_ondule({"--strip", dir.file("in.jpg"), dir.file("s.png")});
    ASSERT_EQ(stripped.status, 0) << stripped.err;
    EXPECT_EQ(stripped.err, "");
}

INSTANTIATE_TEST_SUITE_P(Metadata, MetadataNotice, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondule_test
