// AVIF, HEIF and JPEG XL are read and written by modules loaded on the
// first file of their formats: a run of other formats never loads their
// libraries, and a command without its module says so in one line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "command_runner.h"

namespace ondule_test {
namespace {

namespace fs = std::filesystem;

// The libraries the dynamic loader reports opening, on stderr.
CommandResult run_telling_libraries(const std::vector<std::string>& args) {
    setenv("LD_DEBUG", "libs", 1);
    const CommandResult r = run_ondule(args);
    unsetenv("LD_DEBUG");
    return r;
}

TEST(CodecModules, OnlyARunOfTheirFormatsLoadsThem) {
    TempFolder d;
    const CommandResult png = run_telling_libraries({"--quiet", "testcard:", d.file("card.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    for (const char* library : {"libondule_heif.so", "libondule_jxl.so", "libheif", "libjxl"})
        EXPECT_EQ(png.err.find(library), std::string::npos) << library;
    const CommandResult avif = run_telling_libraries({"--quiet", "testcard:", d.file("card.avif")});
    ASSERT_EQ(avif.status, 0);
    EXPECT_NE(avif.err.find("libondule_heif.so"), std::string::npos);
    EXPECT_NE(avif.err.find("libheif"), std::string::npos);
}

TEST(CodecModules, AMissingModuleIsOneLineNamingTheFileAndWritesNothing) {
    TempFolder d;
    const fs::path built = fs::path(ONDULE_COMMAND).parent_path();
    const fs::path bin = fs::path(d.path()) / "bin";
    fs::create_directory(bin);
    for (const char* file : {"ondule", "libondule.so", "libtoolbox.so", "ondule.rsrc"})
        fs::copy(built / file, bin / file);
    const std::string out = d.file("card.jxl"), err = d.file("err.txt");
    const int status = std::system(
        ((bin / "ondule").string() + " --quiet testcard: " + out + " 2> " + err + " < /dev/null")
            .c_str());
    // Neither beside the command nor where an installed one looks.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(read_file(err), "ondule: " + out + ": cannot load " +
                                  (bin / "../lib/ondule/libondule_jxl.so").string() +
                                  ": cannot open shared object file: No such file or directory\n");
    EXPECT_FALSE(file_exists(out));
}

}  // namespace
}  // namespace ondule_test
