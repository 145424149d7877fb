// --output-dir: every input in its own worker; one bad file fails only itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// These tests run the ondule command with --output-dir and judge it by its exit status, its error
// text and the files left in the output folder. Each test builds its inputs in its own TempFolder
// and makes the folders it needs before the run. Status 0 means that every input succeeded, 1 that
// an input failed while the others were still written, and 2 that the command line was refused as
// a whole. Where outputs are compared with expected pixels, they are read back from disk.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character past each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Batch, FiltersTheGoodFilesAndFailsTheBadOne) {
    TempFolder dir;
    write_image(pattern_image(120, 80, PixelKind::RGB), dir.file("a.png"));
    write_image(pattern_image(90, 70, PixelKind::Gray), dir.file("b.jpg"));
    write_image(pattern_image(70, 90, PixelKind::RGBA), dir.file("c.tif"));
    write_file(dir.file("bad.png"), "not an image");
    mkdir(dir.file("out").c_str(), 0755);
    // The bad file stands second, so b.jpg and c.tif also show that inputs listed after a failure
    // are still processed.
    const CommandResult r =
        run_ondule({"--output-dir", dir.file("out"), "--jobs", "2", "--amount", "30",
                    dir.file("a.png"), dir.file("bad.png"), dir.file("b.jpg"), dir.file("c.tif")});
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> written = list_folder(dir.file("out"));
    // Sorting keeps the comparison independent of the order in which the folder is listed.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.png", "b.jpg", "c.tif"}));
    EXPECT_NE(r.err.find("bad.png: not an image"), std::string::npos) << r.err;
    // Four inputs give the total in "/4] ", but only the three good ones add such a line.
    EXPECT_EQ(count_of(r.err, "/4] "), 3u) << r.err;

    // A batch's output is what a single run makes of the same file.
    ASSERT_EQ(run_ondule({"--amount", "30", dir.file("c.tif"), dir.file("single.tif")}).status, 0);
    EXPECT_TRUE(same_pixels(read_image(dir.file("out/c.tif")), read_image(dir.file("single.tif"))));
}

TEST(Batch, AFolderAmongTheInputsAndAMissingOutputFolderAreNamed) {
    TempFolder dir;
    mkdir(dir.file("photos").c_str(), 0755);
    mkdir(dir.file("out").c_str(), 0755);
    write_image(pattern_image(30, 20, PixelKind::RGB), dir.file("a.png"));
    const CommandResult r = run_ondule(
        {"--quiet", "--output-dir", dir.file("out"), dir.file("photos"), dir.file("a.png")});
    EXPECT_EQ(r.status, 1) << r.err;
    // Comparing the whole text shows that --quiet still lets the error through and adds nothing
    // else.
    EXPECT_EQ(r.err, "ondule: " + dir.file("photos") + ": a folder, not an image file\n");
    EXPECT_EQ(list_folder(dir.file("out")), std::vector<std::string>{"a.png"});

    const CommandResult missing =
        run_ondule({"--output-dir", dir.file("nowhere"), dir.file("a.png")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "ondule: --output-dir " + dir.file("nowhere") + ": no such folder\n");
    // Here a.png is both the input and the output folder: the path exists, so the message must
    // differ from the one for a missing folder.
    const CommandResult file = run_ondule({"--output-dir", dir.file("a.png"), dir.file("a.png")});
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err, "ondule: --output-dir " + dir.file("a.png") + ": not a folder\n");
}

TEST(Batch, FormatChangesTheExtensionAndAllSucceed) {
    TempFolder dir;
    write_image(pattern_image(60, 40, PixelKind::RGB), dir.file("a.jpg"));
    write_image(pattern_image(60, 40, PixelKind::RGB), dir.file("b.tif"));
    mkdir(dir.file("out").c_str(), 0755);
    // Each output takes its input's stem, so the stems must differ: a.jpg and a.tif would both
    // become a.png. The input testcard: has no file, and its output is named without the colon.
    const CommandResult r =
        run_ondule({"--output-dir", dir.file("out"), "--format", "png", "--quiet",
                    dir.file("a.jpg"), dir.file("b.tif"), "testcard:"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> written = list_folder(dir.file("out"));
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.png", "b.png", "testcard.png"}));
}

// A batch at amount 0 gives back every sample too, at 16 bits on an image
// that is not square, where the plug-in's stretch would not.
TEST(Batch, AmountZeroGivesBackEverySample) {
    TempFolder dir;
    const Image input = pattern_image16(301, 173, PixelKind::RGB);
    // PNG and TIFF both hold 16-bit samples without loss here, so the outputs can be compared
    // exactly.
    write_image(input, dir.file("a.png"));
    write_image(input, dir.file("b.tif"));
    mkdir(dir.file("out").c_str(), 0755);
    const CommandResult r = run_ondule({"--quiet", "--amount", "0", "--output-dir", dir.file("out"),
                                        dir.file("a.png"), dir.file("b.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"out/a.png", "out/b.tif"})
        EXPECT_TRUE(same_pixels(read_image(dir.file(name)), input)) << name;
}

// OUTPUT naming INPUT is a usage error in a batch as in a single run,
// found before any image is written.
TEST(Batch, AnOutputFolderThatIsTheInputsFolderIsAUsageError) {
    TempFolder dir;
    mkdir(dir.file("elsewhere").c_str(), 0755);
    write_image(pattern_image(60, 40, PixelKind::RGB), dir.file("elsewhere/b.png"));
    write_image(pattern_image(60, 40, PixelKind::RGB), dir.file("a.png"));
    const std::string before = read_file(dir.file("a.png"));
    // With one job and b.png listed first, a check made only on reaching a.png would come after
    // b.png was written.
    const CommandResult r = run_ondule({"--output-dir", dir.path(), "--jobs", "1",
                                        dir.file("elsewhere/b.png"), dir.file("a.png")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "ondule: " + dir.file("a.png") +
                         ": is the input file; the input is never overwritten\n");
    EXPECT_EQ(read_file(dir.file("a.png")), before);
    // The source b.png lies in elsewhere, so a b.png directly in dir could only be an output.
    EXPECT_FALSE(file_exists(dir.file("b.png"))) << "written before the error was found";
}

}  // namespace
}  // namespace ondule_test
