// Each codec's error paths, in-process: damaged and truncated files are
// refused with a Failure and nothing else (under the sanitizer build,
// LeakSanitizer checks that no path leaks what the library allocated), and
// a write to a full disk says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <exiv2/exiv2.hpp>

#include "command_runner.h"
#include "decode_limits.h"
#include "errors.h"
#include "hostile_images.h"
#include "test_images.h"
#include "webp_gif_files.h"

namespace ondule_test {
namespace {

void ignore(const std::string&) {}

struct CodecCase {
    const char* name;
    // A well-formed file, written into the folder; returns its path.
    std::string (*write)(const TempFolder& dir);
};

Image with_profile(Image image) {
    image.icc = test_icc_profile();
    return image;
}

const CodecCase kCodecs[] = {
    {"png",
     [](const TempFolder& d) {
         write_image(with_profile(pattern_image(96, 64, PixelKind::RGBA)), d.file("a.png"));
         return d.file("a.png");
     }},
    {"png_palette",
     [](const TempFolder& d) {
         write_palette_png(d.file("p.png"), 96, 64);
         return d.file("p.png");
     }},
    {"jpeg_with_profile",
     [](const TempFolder& d) {
         write_image(with_profile(pattern_image(96, 64, PixelKind::RGB)), d.file("a.jpg"));
         return d.file("a.jpg");
     }},
    {"jpeg_cmyk",
     [](const TempFolder& d) {
         write_image(pattern_image(96, 64, PixelKind::CMYK), d.file("c.jpg"));
         return d.file("c.jpg");
     }},
    {"tiff_strips",
     [](const TempFolder& d) {
         write_image(with_profile(pattern_image(96, 64, PixelKind::RGB)), d.file("a.tif"), 6);
         return d.file("a.tif");
     }},
    {"avif_with_profile",
     [](const TempFolder& d) {
         write_image(with_profile(pattern_image(48, 32, PixelKind::RGBA)), d.file("a.avif"));
         return d.file("a.avif");
     }},
    {"heic_16_bit",
     [](const TempFolder& d) {
         write_image(pattern_image16(48, 32, PixelKind::RGB), d.file("a.heic"));
         return d.file("a.heic");
     }},
    {"jxl_with_profile",
     [](const TempFolder& d) {
         write_image(with_profile(pattern_image(48, 32, PixelKind::RGBA)), d.file("a.jxl"));
         return d.file("a.jxl");
     }},
    {"tiff_tiles",
     [](const TempFolder& d) {
         write_tiled_tiff(pattern_image(96, 64, PixelKind::RGB), d.file("t.tif"));
         return d.file("t.tif");
     }},
    {"webp_lossy_with_profile",
     [](const TempFolder& d) {
         write_image(with_profile(pattern_image(96, 64, PixelKind::RGBA)), d.file("a.webp"));
         return d.file("a.webp");
     }},
    {"webp_lossless",
     [](const TempFolder& d) {
         write_lossless_webp(pattern_image(96, 64, PixelKind::RGBA), d.file("l.webp"));
         return d.file("l.webp");
     }},
    {"webp_animated",
     [](const TempFolder& d) {
         write_animated_webp(d.file("m.webp"), 48, 32, 3);
         return d.file("m.webp");
     }},
    {"gif_two_frames",
     [](const TempFolder& d) {
         write_gif(d.file("a.gif"), 96, 64, {{0, 0, 96, 64, false, 2}, {8, 8, 30, 20, false, -1}});
         return d.file("a.gif");
     }},
    {"gif_interlaced",
     [](const TempFolder& d) {
         write_gif(d.file("i.gif"), 96, 64, {{4, 2, 80, 60, true, -1}});
         return d.file("i.gif");
     }},
};

class CodecFaults : public ::testing::TestWithParam<CodecCase> {};

// Prefixes at a spread of lengths, and single bytes changed through the
// header and the data: each one decodes or fails with a Failure that names
// the file.
TEST_P(CodecFaults, DamagedFilesFailWithTheFileNamedAndLeakNothing) {
    TempFolder dir;
    const std::string good = read_file(GetParam().write(dir));
    const std::string damaged = dir.file("damaged");
    write_file(damaged, good);
    ASSERT_NO_THROW(read_image(damaged));
    std::vector<std::string> variants;
    for (size_t cut = 1; cut < good.size(); cut += 1 + good.size() / 40)
        variants.push_back(good.substr(0, cut));
    for (size_t at = 0; at < good.size(); at += 1 + (at < 256 ? 3 : good.size() / 60)) {
        std::string changed = good;
        changed[at] = char(changed[at] ^ (at % 2 ? 0xFF : 0x5A));
        variants.push_back(changed);
    }
    int refused = 0;
    for (const std::string& bytes : variants) {
        write_file(damaged, bytes);
        try {
            const Image image = ondule::decode_image(damaged, ignore);
            EXPECT_GT(image.width, 0);
        } catch (const ondule::Failure& e) {
            ++refused;
            EXPECT_EQ(std::string(e.what()).rfind(damaged + ": ", 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
    EXPECT_GT(refused, int(variants.size()) / 4);
}

// What decoding refuses after the header was read, with the library's state
// and the colour profile allocated, is released as well.
TEST_P(CodecFaults, RefusalsAfterTheHeaderLeakNothing) {
    TempFolder dir;
    const std::string path = GetParam().write(dir);
    const uint64_t before = ondule::memory_budget();
    ondule::set_memory_budget(1000);
    EXPECT_THROW(read_image(path), ondule::Failure);
    ondule::set_memory_budget(before);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecFaults, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk, through each encoder: the message says so, not merely
// "write error".
class FullDiskWrite : public ::testing::TestWithParam<ondule::FileFormat> {};

TEST_P(FullDiskWrite, SaysNoSpaceIsLeft) {
    struct stat full;
    if (stat("/dev/full", &full) != 0) GTEST_SKIP() << "no /dev/full";
    const Image image = pattern_image(300, 200, PixelKind::RGB);
    ondule::EncodeSettings settings;
    settings.compression = 0;
    try {
        ondule::encode_image(image, GetParam(), "/dev/full", "out", settings, ignore);
        ADD_FAILURE() << "the write succeeded";
    } catch (const ondule::Failure& e) {
        EXPECT_NE(std::string(e.what()).find("out: cannot write"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("no space left on device"), std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, FullDiskWrite, ::testing::ValuesIn(writable_formats()),
                         [](const auto& info) { return ondule::usual_extension(info.param); });

// Reading and writing XMP registers namespaces inside exiv2, which the
// command releases before it exits: under the sanitizer build the child's
// leak check would otherwise fail the run after a good file was written.
TEST(Metadata, XmpIsCarriedOverAndTheRunEndsCleanly) {
    TempFolder dir;
    write_image(pattern_image(64, 48, PixelKind::RGB), dir.file("in.jpg"));
    {
        auto file = Exiv2::ImageFactory::open(dir.file("in.jpg"));
        file->readMetadata();
        Exiv2::XmpData xmp;
        // A namespace of a camera maker's kind, which exiv2 does not know.
        Exiv2::XmpProperties::registerNs("http://example.com/ondule-test/1.0/", "ondtest");
        xmp["Xmp.ondtest.Lens"] = "50 mm";
        xmp["Xmp.dc.title"] = "ripples";
        xmp["Xmp.xmp.Rating"] = "4";
        file->setXmpData(xmp);
        file->writeMetadata();
        Exiv2::XmpProperties::unregisterNs();
    }
    const CommandResult r = run_ondule({"--quiet", dir.file("in.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto out = Exiv2::ImageFactory::open(dir.file("out.jpg"));
    out->readMetadata();
    EXPECT_EQ(out->xmpData()["Xmp.xmp.Rating"].toString(), "4");
    Exiv2::XmpProperties::unregisterNs();
    Exiv2::XmpParser::terminate();
}

// A damaged colour profile in the input is no reason to fail: PNG, which
// checks profiles, is written without it, with a notice.
TEST(Metadata, ADamagedProfileIsLeftOutOfAPngWithANotice) {
    TempFolder dir;
    Image image = pattern_image(64, 48, PixelKind::RGB);
    image.icc = test_icc_profile();
    image.icc[0] = 0x7F;  // the profile's own length, now far past its end
    write_image(image, dir.file("in.jpg"));
    const CommandResult r = run_ondule({dir.file("in.jpg"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("out.png: the input's colour profile is damaged; written without it"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_image(dir.file("out.png")).icc.empty());
}

// A replaced output keeps its permissions; a new one gets the usual ones.
TEST(OutputFile, KeepsTheModeOfTheFileItReplaces) {
    TempFolder dir;
    write_image(pattern_image(40, 30, PixelKind::RGB), dir.file("in.png"));
    write_file(dir.file("private.png"), "old");
    chmod(dir.file("private.png").c_str(), 0600);
    ASSERT_EQ(run_ondule({"--quiet", dir.file("in.png"), dir.file("private.png")}).status, 0);
    ASSERT_EQ(run_ondule({"--quiet", dir.file("in.png"), dir.file("new.png")}).status, 0);
    struct stat replaced, created;
    ASSERT_EQ(stat(dir.file("private.png").c_str(), &replaced), 0);
    ASSERT_EQ(stat(dir.file("new.png").c_str(), &created), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0600u);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(created.st_mode & 07777, 0666u & ~mask);
}

// An OUTPUT that is a symbolic link is written through: the link stays,
// the file it ends at gets the image and keeps its mode, and no temporary
// file is left in either folder.
TEST(OutputFile, IsWrittenThroughASymbolicLink) {
    TempFolder dir;
    write_image(pattern_image(40, 30, PixelKind::RGB), dir.file("in.png"));
    ASSERT_EQ(run_ondule({"--quiet", dir.file("in.png"), dir.file("expected.png")}).status, 0);
    mkdir(dir.file("real").c_str(), 0755);
    mkdir(dir.file("links").c_str(), 0755);
    write_file(dir.file("real/private.png"), "old");
    chmod(dir.file("real/private.png").c_str(), 0600);
    struct Case {
        const char* link;
        const char* pointsTo;  // as the link holds it
        const char* target;    // the file it ends at
    };
    const Case cases[] = {
        {"links/relative.png", "../real/private.png", "real/private.png"},
        {"links/absolute.png", "", "real/private.png"},
        {"links/chain.png", "relative.png", "real/private.png"},
        {"links/dangling.png", "../real/new.png", "real/new.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string pointsTo = *c.pointsTo ? c.pointsTo : dir.file(c.target);
        ASSERT_EQ(symlink(pointsTo.c_str(), dir.file(c.link).c_str()), 0);
        const CommandResult r = run_ondule({"--quiet", dir.file("in.png"), dir.file(c.link)});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat link, target;
        ASSERT_EQ(lstat(dir.file(c.link).c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced";
        ASSERT_EQ(lstat(dir.file(c.target).c_str(), &target), 0);
        EXPECT_TRUE(S_ISREG(target.st_mode));
        EXPECT_TRUE(read_file(dir.file(c.target)) == read_file(dir.file("expected.png")));
        write_file(dir.file(c.target), "old");
    }
    struct stat kept;
    ASSERT_EQ(stat(dir.file("real/private.png").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
    std::vector<std::string> real = list_folder(dir.file("real"));
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"new.png", "private.png"}));
    EXPECT_EQ(list_folder(dir.file("links")).size(), 4u);
}

}  // namespace
}  // namespace ondule_test
