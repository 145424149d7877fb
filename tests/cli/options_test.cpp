// The command line: help and version, and usage errors with status 2.
#include <gtest/gtest.h>

#include "byte_size.h"
#include "cli_options.h"
#include "command_runner.h"
#include "filter_parameters.h"
#include "test_images.h"

namespace ondule_test {
namespace {

// Runs the command with good and bad arguments and checks its exit status, its text on stdout and
// stderr, and whether an output file appears. Usage errors are tested twice: the kUsage table
// looks for the option's name in the message, and a second table compares the whole of stderr.
// Other tests run two spellings of the same options and expect identical files, which shows how
// values are read without knowing the right pixels. Memory sizes are the exception, as they go
// straight to the parsing function.
TEST(Options, HelpShowsEveryParameterWithItsRangeAndDefault) {
    const CommandResult r = run_ondule({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Walks the command's own parameter table, so a parameter added there must also turn up in the
    // help.
    for (const ondule::FilterParameter* p : ondule::kFilterParameters) {
        EXPECT_NE(r.out.find(std::string("--") + p->name), std::string::npos) << p->name;
        EXPECT_NE(r.out.find("default"), std::string::npos);
    }
    EXPECT_NE(r.out.find("(-100 to 100, default 10)"), std::string::npos) << r.out;
    for (const StyleEntry& s : kStyleEntries) EXPECT_NE(r.out.find(s.name), std::string::npos);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
    // Each choice option names its choices, taken from its table.
    for (const char* shown :
         {"--edge clamp|mirror|wrap", "--dialog plain|preview", "--format png|jpg|tif"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
}

TEST(Options, VersionGoesToStdout) {
    const CommandResult r = run_ondule({"--version"});
    EXPECT_EQ(r.status, 0);
    // The version macro is joined to the text around it at compile time, so it must be a string
    // literal. The comparison is exact: one line and nothing more.
    EXPECT_EQ(r.out, "ondule " ONDULE_VERSION "\n");
}

// A command line that must be refused. The message is a part of the expected stderr text, not the
// whole of it.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // IN and OUT are appended
    const char* message;
};

// Several values lie just past a limit, such as 101 for the amount or 10 for the compression. In
// the last row the extra name and the two appended files make three. Names become test names, so
// they must be unique and without spaces or hyphens.
const UsageCase kUsage[] = {
    {"amount_out_of_range", {"--amount", "101"}, "--amount"},
    {"amount_not_a_number", {"--amount", "ten"}, "--amount"},
    {"ridges_out_of_range", {"--ridges", "0"}, "--ridges"},
    {"unknown_style", {"--style", "wavy"}, "--style"},
    {"unknown_interpolation", {"--interpolation", "cubic"}, "--interpolation"},
    {"unknown_edge", {"--edge", "bounce"}, "--edge"},
    {"area_of_three_numbers", {"--area", "1,2,3"}, "--area"},
    {"area_of_no_width", {"--area", "0,0,0,5"}, "--area"},
    {"quality_out_of_range", {"--quality", "0"}, "--quality"},
    {"compression_out_of_range", {"--compression", "10"}, "--compression"},
    {"max_memory_without_a_number", {"--max-memory", "lots"}, "--max-memory"},
    {"max_memory_of_an_unknown_unit", {"--max-memory", "2X"}, "--max-memory"},
    {"max_memory_of_nothing", {"--max-memory", "0"}, "--max-memory"},
    {"jobs_without_output_dir", {"--jobs", "2"}, "--jobs"},
    {"unknown_option", {"--bogus"}, "--bogus"},
    {"three_files", {"extra.png"}, "expected INPUT OUTPUT"},
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitWithStatus2AndNameTheOption) {
    TempFolder dir;
    // The input is a valid image, so the arguments from the table are what the command has to
    // object to.
    write_image(pattern_image(20, 20, PixelKind::RGB), dir.file("in.png"));
    std::vector<std::string> args = GetParam().args;
    args.push_back(dir.file("in.png"));
    args.push_back(dir.file("out.png"));
    const CommandResult r = run_ondule(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // A usage error must be found before anything is written.
    EXPECT_FALSE(file_exists(dir.file("out.png")));
}

INSTANTIATE_TEST_SUITE_P(Options, UsageErrors, ::testing::ValuesIn(kUsage),
                         [](const auto& info) { return std::string(info.param.name); });

// Every numeric option, and every number of --area, is a plain decimal
// whole number, range-checked before anything narrows it; the message is
// the command's own, on one line.
TEST(Options, MalformedNumbersAreRefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Some numbers would look valid if cut to 32 bits: 4294967306 is 2^32 + 10, 4294967297 is 2^32
    // + 1 and 4294967396 is 2^32 + 100. The one with 23 digits does not fit 64 bits either, yet
    // must be called out of range, not malformed. Values are quoted back as typed, including the
    // sign of +21.
    const Case cases[] = {
        {{"--amount", "abc"}, "ondule: --amount: \"abc\" is not a whole number\n"},
        {{"--amount", "0x10"}, "ondule: --amount: \"0x10\" is not a whole number\n"},
        {{"--amount", "1e2"}, "ondule: --amount: \"1e2\" is not a whole number\n"},
        {{"--amount", " 5"}, "ondule: --amount: \" 5\" is not a whole number\n"},
        {{"--amount", "5.0"}, "ondule: --amount: \"5.0\" is not a whole number\n"},
        {{"--amount", "-"}, "ondule: --amount: \"-\" is not a whole number\n"},
        {{"--amount", "101"}, "ondule: --amount: 101 is out of range (-100 to 100)\n"},
        {{"--amount", "4294967306"},
         "ondule: --amount: 4294967306 is out of range (-100 to 100)\n"},
        {{"--amount", "-99999999999999999999999"},
         "ondule: --amount: -99999999999999999999999 is out of range (-100 to 100)\n"},
        {{"--ridges", "0"}, "ondule: --ridges: 0 is out of range (1 to 20)\n"},
        {{"--ridges", "+21"}, "ondule: --ridges: +21 is out of range (1 to 20)\n"},
        {{"--quality", "0"}, "ondule: --quality: 0 is out of range (1 to 100)\n"},
        {{"--compression", "ten"}, "ondule: --compression: \"ten\" is not a whole number\n"},
        {{"--threads", "0"}, "ondule: --threads: 0 is out of range (1 to 1024)\n"},
        {{"--area", "0,0,4294967297,1"},
         "ondule: --area 0,0,4294967297,1: W: 4294967297 is out of range (1 to 32767)\n"},
        {{"--area", "4294967396,0,100,100"},
         "ondule: --area 4294967396,0,100,100: X: 4294967396 is out of range (0 to 32767)\n"},
        {{"--area", "1,2,3"}, "ondule: --area 1,2,3: not X,Y,W,H (four whole numbers)\n"},
        {{"--area", "1,2,3,0x4"}, "ondule: --area 1,2,3,0x4: H: \"0x4\" is not a whole number\n"},
        {{"--area", "1,,3,4"}, "ondule: --area 1,,3,4: Y: \"\" is not a whole number\n"},
        {{"--style", "wavy"},
         "ondule: --style: \"wavy\" is not one of angular, radial, diagonal, 0, 1, 2\n"},
        {{"--edge", "bounce"}, "ondule: --edge: \"bounce\" is not one of clamp, mirror, wrap\n"},
        {{"--sampling", "411"}, "ondule: --sampling: \"411\" is not one of 444, 422, 420\n"},
        {{"--bogus"}, "ondule: unknown option --bogus\n"},
        {{"--version", "--bogus"}, "ondule: unknown option --bogus\n"},
        {{"--amount"}, "ondule: --amount needs a value\n"},
        {{"--max-memory", "1.5G"},
         "ondule: --max-memory: \"1.5G\" is not a whole number of bytes, with K, M, G or T for "
         "powers of 1024 (800M, 4G)\n"},
        {{"--jobs", "2"}, "ondule: --jobs goes with --output-dir\n"},
        {{"--format", "png"},
         "ondule: --format goes with --output-dir or OUTPUT - (standard output)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A case that ends in --amount tests a missing value, so nothing may follow it: testcard:
        // would be taken as the value.
        if (args.back() != "--amount") {
            args.push_back("testcard:");
            args.push_back("never-written.png");
        }
        const CommandResult r = run_ondule(args);
        EXPECT_EQ(r.status, 2) << c.message;
        // The full text is compared, so a second line or a usage summary would fail. The next
        // check keeps stdout empty, even for --version followed by an unknown option.
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists("never-written.png"));
    }
}

// The last of a repeated option wins, as in other commands.
TEST(Options, ARepeatedOptionTakesItsLastValue) {
    TempFolder dir;
    write_image(pattern_image(64, 48, PixelKind::RGB), dir.file("in.png"));
    struct Case {
        std::vector<std::string> repeated, last;
    };
    // Options are also interleaved here, so a later value must replace the earlier one of its own
    // option and leave the others alone.
    const Case cases[] = {
        {{"--amount", "10", "--amount", "-20"}, {"--amount", "-20"}},
        {{"--style", "radial", "--ridges", "3", "--style", "angular", "--ridges", "7"},
         {"--style", "angular", "--ridges", "7"}},
        {{"--area", "0,0,10,10", "--interpolation", "nearest", "--area", "4,4,40,30",
          "--interpolation", "bilinear"},
         {"--area", "4,4,40,30", "--interpolation", "bilinear"}},
        {{"--compression", "0", "--compression", "9"}, {"--compression", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeated[0]);
        std::vector<std::string> repeated = c.repeated, last = c.last;
        // Both command lines get the same input and differ afterwards in nothing but the repeated
        // options and the output name.
        for (auto* args : {&repeated, &last})
            args->insert(args->end(), {"--quiet", dir.file("in.png")});
        repeated.push_back(dir.file("repeated.png"));
        last.push_back(dir.file("last.png"));
        const CommandResult r = run_ondule(repeated);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(run_ondule(last).status, 0);
        // Equality is tested inside EXPECT_TRUE, so a failure does not print two binary files.
        EXPECT_TRUE(read_file(dir.file("repeated.png")) == read_file(dir.file("last.png")));
    }
}

TEST(Options, LeadingZerosMeanNothing) {
    // 010 is ten, not eight; 08 is eight.
    TempFolder dir;
    for (const char* amount : {"010", "08", "-007", "+9"}) {
        // std::stoi reads base 10, so 010 gives 10, 08 gives 8, -007 gives -7 and +9 gives 9. Read
        // as octal, 010 would be 8 and the two files would come from different amounts.
        const std::string plain = std::to_string(std::stoi(amount));
        ASSERT_EQ(
            run_ondule({"--quiet", "--amount", amount, "testcard:", dir.file("a.png")}).status, 0)
            << amount;
        ASSERT_EQ(run_ondule({"--quiet", "--amount", plain, "testcard:", dir.file("b.png")}).status,
                  0)
            << plain;
        EXPECT_TRUE(read_file(dir.file("a.png")) == read_file(dir.file("b.png"))) << amount;
    }
}

struct SizeCase {
    const char* text;
    uint64_t bytes;  // 0: refused
};

TEST(Options, MemorySizesAreBytesOrPowersOf1024) {
    // The suffix is a single letter, and 64k shows that a small one will do. Fractions, spaces,
    // hexadecimal and a leading plus are refused. 99999999999T is about 1.1 * 10^23 bytes, past
    // the 64-bit limit of about 1.8 * 10^19, so it must be refused and not wrap. 012M is 12 *
    // 2^20, not octal.
    const SizeCase cases[] = {
        {"4096", 4096},
        {"800M", 800ull << 20},
        {"4G", 4ull << 30},
        {"1.5G", 0},
        {"2.0M", 0},
        {"64k", 64ull << 10},
        {"1T", 1ull << 40},
        {"0", 0},
        {"-1G", 0},
        {"G", 0},
        {"12 M", 0},
        {"2MB", 0},
        {"", 0},
        {"99999999999T", 0},
        {"nan", 0},
        {"0.0001", 0},
        {"0x10", 0},
        {"1e3", 0},
        {"1.", 0},
        {"+4G", 0},
        {"012M", 12ull << 20},
    };
    for (const SizeCase& c : cases) {
        const std::optional<uint64_t> parsed = ondule::parse_byte_size(c.text);
        // A refused size has no value and counts as 0 here, which is why the table writes 0 for
        // it.
        EXPECT_EQ(parsed.value_or(0), c.bytes) << c.text;
    }
}

TEST(Options, DoubleDashEndsTheOptions) {
    TempFolder dir;
    write_image(pattern_image(20, 20, PixelKind::RGB), dir.file("-in.png"));
    // Had the -- been counted as a file name, there would be three files and a usage error with
    // status 2.
    const CommandResult r =
        run_ondule({"--amount", "5", "--", dir.file("-in.png"), dir.file("-out.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(dir.file("-out.png")));
}

TEST(Options, TestCardIsBuiltIn) {
    TempFolder dir;
    const CommandResult r = run_ondule({"--quiet", "testcard:", dir.file("card.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Reading the output back shows that testcard: needs no file on disk and has a fixed size and
    // kind. Other tests here use it as their input.
    const Image card = read_image(dir.file("card.png"));
    EXPECT_EQ(card.width, 1024);
    EXPECT_EQ(card.height, 768);
    EXPECT_EQ(card.kind, PixelKind::RGB);
}

TEST(Options, TimingReportsTheStages) {
    TempFolder dir;
    const CommandResult r = run_ondule({"--timing", "testcard:", dir.file("card.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The report is expected on stderr. The checks look for the stage names alone, since the times
    // differ from run to run.
    EXPECT_NE(r.err.find("decode"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("filter"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("encode"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ondule_test
