// INPUT - and OUTPUT -: the same bytes as through files, nothing but the
// image on standard output, and every fault one line naming the stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include "command_runner.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// A bash pipeline, with $ONDULE the command and pipefail set, run in
// folder d: its status and what it wrote.
CommandResult run_pipeline(const TempFolder& d, const std::string& script) {
    setenv("ONDULE", ONDULE_COMMAND, 1);
    const std::string out = d.file("pipeline.out"), err = d.file("pipeline.err");
    const int status = std::system(
        ("bash -c 'set -o pipefail; " + script + "' > " + out + " 2> " + err + " < /dev/null")
            .c_str());
    CommandResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// For every format: standard input to a file and a file to standard
// output give the bytes the file-to-file run gives.
TEST(StandardStreams, SameBytesAsThroughFilesInEveryFormat) {
    TempFolder d;
    for (const std::string& ext : every_format_extension()) {
        SCOPED_TRACE(ext);
        const std::string in = d.file("in." + ext), out = d.file("out." + ext);
        write_image(pattern_image(90, 70, PixelKind::RGB), in);
        ASSERT_EQ(run_ondule({"--quiet", "--amount", "20", in, out}).status, 0);
        const std::string expected = read_file(out);

        const CommandResult fromInput = run_ondule_with_streams(
            {"--quiet", "--amount", "20", "-", d.file("piped." + ext)}, {.input = read_file(in)});
        EXPECT_EQ(fromInput.status, 0) << fromInput.err;
        EXPECT_EQ(fromInput.out, "");
        EXPECT_TRUE(read_file(d.file("piped." + ext)) == expected);

        for (const char* name : {"-", "/dev/stdout"}) {
            const CommandResult toOutput =
                run_ondule({"--quiet", "--amount", "20", "--format", ext.c_str(), in, name});
            EXPECT_EQ(toOutput.status, 0) << name << ": " << toOutput.err;
            EXPECT_TRUE(toOutput.out == expected) << name;
        }
    }
}

// Notices and --timing go to stderr, naming standard output; stdout holds
// the image alone, as a pipeline of two commands reads it.
TEST(StandardStreams, PipelineCarriesOnlyTheImage) {
    TempFolder d;
    write_png16(d.file("in.png"), 64, 48);
    ASSERT_EQ(run_ondule({"--quiet", "--amount", "15", d.file("in.png"), d.file("mid.jpg")}).status,
              0);
    ASSERT_EQ(run_ondule({"--quiet", "--amount", "0", d.file("mid.jpg"), d.file("end.tif")}).status,
              0);
    const CommandResult piped =
        run_pipeline(d, "\"$ONDULE\" --timing --amount 15 --format jpg " + d.file("in.png") +
                            " - | \"$ONDULE\" --amount 0 --format tif /dev/stdin -");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == read_file(d.file("end.tif")));
    EXPECT_NE(piped.err.find("ondule: standard output: JPEG holds 8 bits a sample"),
              std::string::npos)
        << piped.err;
    EXPECT_NE(piped.err.find("ondule: standard output: decode "), std::string::npos) << piped.err;
}

// EXIF read from standard input is carried into a file, and into what
// standard output gets when the metadata is written after encoding.
TEST(StandardStreams, MetadataCarriedFromStandardInput) {
    TempFolder d;
    write_jpeg_with_exif(pattern_image(40, 30, PixelKind::RGB), d.file("in.jpg"), "Jo Bloggs");
    const std::string bytes = read_file(d.file("in.jpg"));
    const CommandResult toFile =
        run_ondule_with_streams({"--quiet", "-", d.file("out.png")}, {.input = bytes});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(exif_artist(d.file("out.png")), "Jo Bloggs");
    const CommandResult toOutput =
        run_ondule_with_streams({"--quiet", "--format", "jpg", "-", "-"}, {.input = bytes});
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    write_file(d.file("out.jpg"), toOutput.out);
    EXPECT_EQ(exif_artist(d.file("out.jpg")), "Jo Bloggs");
}

// A pipe whose reader has gone is one line and status 1, not a death by
// SIGPIPE. Larger than a pipe holds, so that the write meets the fault.
TEST(StandardStreams, ClosedPipeIsOneLine) {
    TempFolder d;
    write_image(pattern_image(400, 300, PixelKind::RGB), d.file("in.png"));
    const CommandResult r = run_ondule_with_streams(
        {"--quiet", "--compression", "0", "--format", "png", d.file("in.png"), "-"},
        {.input = {}, .outputReaderGone = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ondule: standard output: the reader closed the pipe\n");
}

struct StreamFault {
    const char* name;
    std::vector<std::string> args;  // "IN" is a valid PNG in the test's folder
    std::optional<std::string> input;
    int status;
    const char* message;
};

// Every fault: its line, its status, and nothing on standard output.
TEST(StandardStreams, FaultsWriteNothingOnStandardOutput) {
    TempFolder d;
    write_image(pattern_image(200, 150, PixelKind::RGB), d.file("in.png"));
    const std::string png = read_file(d.file("in.png"));
    const StreamFault faults[] = {
        {"no_format", {"IN", "-"}, {}, 2, "ondule: -: standard output needs --format png|"},
        {"no_format_dev",
         {"IN", "/dev/stdout"},
         {},
         2,
         "ondule: /dev/stdout: standard output needs --format png|"},
        {"format_for_a_file",
         {"--format", "png", "IN", "out.png"},
         {},
         2,
         "ondule: --format goes with --output-dir or OUTPUT - (standard output)\n"},
        {"not_an_image",
         {"--format", "png", "-", "-"},
         "plain text\n",
         1,
         "ondule: standard input: not an image (PNG, JPEG, TIFF"},
        {"empty_input",
         {"--format", "png", "-", "-"},
         "",
         1,
         "ondule: standard input: empty file\n"},
        {"cut_short",
         {"--format", "png", "-", "-"},
         png.substr(0, png.size() / 2),
         1,
         "ondule: standard input: truncated"},
        {"over_the_budget",
         {"--max-memory", "1K", "--format", "png", "-", "-"},
         png,
         1,
         "ondule: standard input: more than 1024 bytes (--max-memory)\n"},
        {"output_dir_stdout",
         {"--output-dir", "-", "IN"},
         {},
         2,
         "ondule: --output-dir -: standard output holds one image, not a batch\n"},
        {"stdin_in_a_batch",
         {"--output-dir", ".", "IN", "-"},
         png,
         2,
         "ondule: -: standard input is one image, not part of a batch\n"},
    };
    for (const StreamFault& f : faults) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> args = {"--quiet"};
        for (const std::string& a : f.args)
            args.push_back(a == "IN" ? d.file("in.png") : a == "out.png" ? d.file(a) : a);
        const CommandResult r = run_ondule_with_streams(args, {.input = f.input});
        EXPECT_EQ(r.status, f.status);
        EXPECT_EQ(r.err.rfind(f.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out.size(), 0u);
    }
    EXPECT_FALSE(file_exists(d.file("out.png")));
}

// An image is never written to a terminal, nor read from one.
TEST(StandardStreams, TerminalRefused) {
    TempFolder d;
    write_image(pattern_image(20, 10, PixelKind::RGB), d.file("in.png"));
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    const CommandResult r =
        run_ondule_with_streams({"--format", "png", d.file("in.png"), "-"},
                                {.input = {}, .outputReaderGone = false, .outputFd = screen});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "ondule: standard output is a terminal; an image is not written there (redirect it "
              "to a file or a pipe)\n");
    close(screen);
    close(terminal);

    const CommandResult fromTerminal =
        run_pipeline(d, "script -qec \"\\\"$ONDULE\\\" - " + d.file("out.png") + "\" /dev/null");
    EXPECT_EQ(fromTerminal.status, 2);
    EXPECT_NE(fromTerminal.out.find("ondule: standard input is a terminal"), std::string::npos)
        << fromTerminal.out;
}

// A closed stream is refused before any file could take its number and be
// read or written in its place.
TEST(StandardStreams, ClosedStreamRefused) {
    TempFolder d;
    write_image(pattern_image(20, 10, PixelKind::RGB), d.file("in.png"));
    const std::pair<std::string, std::string> cases[] = {
        {"\"$ONDULE\" --format png " + d.file("in.png") + " - >&-",
         "ondule: standard output: closed\n"},
        {"\"$ONDULE\" - " + d.file("out.png") + " <&-", "ondule: standard input: closed\n"},
    };
    for (const auto& [script, message] : cases) {
        const CommandResult r = run_pipeline(d, script);
        EXPECT_EQ(r.status, 1) << script;
        EXPECT_EQ(r.err, message);
    }
    EXPECT_FALSE(file_exists(d.file("out.png")));
}

}  // namespace
}  // namespace ondule_test
