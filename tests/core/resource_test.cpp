// The Resource Manager and its text format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "resource_file.h"
#include "toolbox_control/managers.h"

namespace {

// Checks the path from resource text to loaded handles: the parser fills a map keyed by type and
// number, or reports a fault with source name and line, and the manager then hands out handles to
// resources from an opened file or set directly. The parser tests use a map of their own, while
// the manager's resources are shared by the whole process. A test that sets a resource therefore
// removes it again.
bool parse(const std::string& text, toolbox::ResourceMap* map, std::string* error) {
    return toolbox::parse_resource_text(text, "test.rsrc", map, error);
}

}  // namespace

TEST(ResourceText, LaysOutEveryDirectiveInPlace) {
    toolbox::ResourceMap map;
    std::string error;
    ASSERT_TRUE(
        parse("# comment\n"
              "resource DLOG 16252 \"Parameters\"\n"
              "  rect 40 60 -240 380   # bounds\n"
              "  int16 1 0xFFFF\n"
              "  byte 255 -1\n"
              "  pstring \"Ab\\\"c\"\n"
              "  align 4\n"
              "  int32 -2\n"
              "  chars \"xy\"\n"
              "end\n",
              &map, &error))
        << error;
    const toolbox::ResourceData& r = map.at({FourCC("DLOG"), 16252});
    EXPECT_EQ(r.name, "Parameters");
    // The rectangle takes bytes 0 to 7, the two int16 values 8 to 11, the two bytes 12 and 13, the
    // pstring's length 14 and its text 15 to 18. One pad byte brings the offset to 20 for the
    // int32, and the chars end at 26 with neither length nor terminator.
    ASSERT_EQ(r.bytes.size(), 26u);
    Rect bounds;
    // Copying, here and below, reads the numbers in the host's byte order without needing the
    // vector's bytes to be aligned for the type.
    std::memcpy(&bounds, r.bytes.data(), sizeof bounds);
    EXPECT_EQ(bounds.top, 40);
    EXPECT_EQ(bounds.left, 60);
    EXPECT_EQ(bounds.bottom, -240);
    EXPECT_EQ(bounds.right, 380);
    int16_t words[2];
    std::memcpy(words, r.bytes.data() + 8, 4);
    EXPECT_EQ(words[0], 1);
    // 0xFFFF is accepted as an int16 and has the same bits as -1; likewise byte 255 and byte -1
    // both store 255.
    EXPECT_EQ(words[1], -1);
    EXPECT_EQ(r.bytes[12], 255);
    EXPECT_EQ(r.bytes[13], 255);
    // The length counts the escaped quote as one character: A, b, quote, c.
    EXPECT_EQ(r.bytes[14], 4);
    EXPECT_EQ(std::string(r.bytes.begin() + 15, r.bytes.begin() + 19), "Ab\"c");
    EXPECT_EQ(r.bytes[19], 0);  // align 4 pads to 20
    int32_t wide;
    std::memcpy(&wide, r.bytes.data() + 20, 4);
    EXPECT_EQ(wide, -2);
    EXPECT_EQ(std::string(r.bytes.begin() + 24, r.bytes.begin() + 26), "xy");
}

TEST(ResourceText, FaultsNameTheLineAndTheReason) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Whole messages are compared, so their wording is fixed by this table. Lines count from 1,
    // and a missing 'end' is blamed on the line where the resource began, not on the end of the
    // text.
    const Case cases[] = {
        {"byte 1\n", "test.rsrc:1: expected 'resource', found 'byte'"},
        {"resource WPR 1\nend\n", "test.rsrc:1: resource type 'WPR' is not four characters"},
        {"resource WPRF x\nend\n", "test.rsrc:1: 'x' is not a number"},
        {"resource WPRF 1\n byte 256\nend\n", "test.rsrc:2: '256' is out of range -128..255"},
        {"resource WPRF 1\n rect 1 2 3\nend\n", "test.rsrc:2: rect takes 4 numbers"},
        {"resource WPRF 1\n pstring \"abc\nend\n", "test.rsrc:2: unterminated string"},
        {"resource WPRF 1\n frob 1\nend\n", "test.rsrc:2: unknown directive 'frob'"},
        {"resource WPRF 1\n byte 1\n", "test.rsrc:1: resource has no 'end'"},
        {"resource WPRF 1\nend\nresource WPRF 1\nend\n",
         "test.rsrc:3: resource WPRF 1 defined twice"},
        {"resource WPRF 1\nresource WPRF 2\nend\n",
         "test.rsrc:2: resource begun before 'end' of the one at line 1"},
    };
    for (const Case& c : cases) {
        // A new map for each case keeps a resource from one text from being taken for a duplicate
        // in the next.
        toolbox::ResourceMap map;
        std::string error;
        EXPECT_FALSE(parse(c.text, &map, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(ResourceManager, OneHandlePerLoadedResource) {
    std::string error;
    ASSERT_TRUE(toolbox::open_resource_file(ONDULE_RESOURCE_FILE, &error)) << error;
    // Taken after the file is opened, so that only the blocks made by loading are measured.
    const int64_t live = toolbox::live_blocks();
    Handle a = GetResource(FourCC("WPRF"), 16000);
    ASSERT_TRUE(a);
    const char shipped = **a;
    EXPECT_EQ(shipped, 1);  // the dialog with a live preview
    // A change to the loaded copy is what the next reader gets...
    **a = 0;
    Handle b = GetResource(FourCC("WPRF"), 16000);
    EXPECT_EQ(a, b);
    // Two calls for the same resource made one block, so a single release below brings the count
    // back.
    EXPECT_EQ(toolbox::live_blocks(), live + 1);
    // ...until it is released; then the resource is read afresh.
    ReleaseResource(a);
    EXPECT_EQ(toolbox::live_blocks(), live);
    Handle c = GetResource(FourCC("WPRF"), 16000);
    ASSERT_TRUE(c);
    EXPECT_EQ(**c, shipped);
    ReleaseResource(c);
    ReleaseResource(c);  // not loaded any more: refused, not freed twice
    EXPECT_EQ(ResError(), resNotFound);
    // The second release is stopped by the Resource Manager and never reaches the allocator's
    // count of bad releases. The count is compared with zero, not a baseline, so it relies on
    // earlier tests leaving none behind.
    EXPECT_EQ(toolbox::bad_releases(), 0);
    EXPECT_EQ(GetResource(FourCC("WPRF"), 1), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
}

TEST(ResourceManager, ReplacedResourceIsReadAfresh) {
    toolbox::set_resource(FourCC("TEST"), 5, {7});
    Handle a = GetResource(FourCC("TEST"), 5);
    ASSERT_TRUE(a);
    // Replacing a resource that is loaded leaves the old handle valid with its old byte, 7, while
    // the next GetResource makes a new one holding 9.
    toolbox::set_resource(FourCC("TEST"), 5, {9});
    Handle b = GetResource(FourCC("TEST"), 5);
    ASSERT_TRUE(b);
    EXPECT_EQ(**b, 9);
    EXPECT_EQ(**a, 7);
    DisposHandle(a);  // detached: its holder releases it
    // This handle still belongs to the manager, unlike the detached one, so it goes back through
    // ReleaseResource.
    ReleaseResource(b);
    toolbox::remove_resource(FourCC("TEST"), 5);
    EXPECT_EQ(GetResource(FourCC("TEST"), 5), nullptr);
}

TEST(ResourceManager, UnreadableOrMalformedFileIsAnError) {
    std::string error;
    EXPECT_FALSE(toolbox::open_resource_file("/nonexistent/ondule.rsrc", &error));
    // The message is searched for this text, not compared whole, so it may say more after it.
    EXPECT_NE(error.find("/nonexistent/ondule.rsrc: cannot open the resource file"),
              std::string::npos)
        << error;
    std::string path = testing::TempDir() + "bad.rsrc";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(path) << "resource WPRF 16000\n byte 1\n";
    EXPECT_FALSE(toolbox::open_resource_file(path, &error));
    // For a file, the path as given takes the place of the source name in parse errors.
    EXPECT_EQ(error, path + ":1: resource has no 'end'");
    std::remove(path.c_str());
}

// The library's own file name is dropped and only its directory kept, so libondule.so and ondule
// lead to the same resource name. A relative directory stays relative.
TEST(ResourceManager, FileBesideTheLibrary) {
    EXPECT_EQ(toolbox::resource_file_beside("/opt/x/libondule.so"), "/opt/x/ondule.rsrc");
    EXPECT_EQ(toolbox::resource_file_beside("bin/ondule"), "bin/ondule.rsrc");
}
