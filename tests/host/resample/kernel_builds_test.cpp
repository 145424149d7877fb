// The resampling kernel's builds against what the kernel reports of the
// processor, read here from /proc/cpuinfo rather than the compiler's
// feature test that the dispatch itself uses: a misspelt or missing
// feature would quietly fall back to a slower build.
#include <gtest/gtest.h>
#include <hwy/detect_targets.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resample_kernels.h"

namespace ondule {
namespace {

std::set<std::string> processor_flags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;) flags.insert(word);
        return flags;
    }
    return {};
}

bool has_all(const std::set<std::string>& flags, std::initializer_list<const char*> wanted) {
    for (const char* flag : wanted)
        if (!flags.count(flag)) return false;
    return true;
}

TEST(KernelBuilds, ListEveryBuildTheProcessorRunsBestFirst) {
    const std::set<std::string> flags = processor_flags();
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags here";
    std::vector<std::string> expected;
    if ((HWY_TARGETS & HWY_AVX3) &&
        has_all(flags, {"avx512f", "avx512vl", "avx512dq", "avx512bw", "avx2", "bmi2", "fma"}))
        expected.push_back("AVX3");
    if ((HWY_TARGETS & HWY_AVX2) && has_all(flags, {"avx2", "bmi1", "bmi2", "fma", "f16c"}))
        expected.push_back("AVX2");
    if ((HWY_TARGETS & HWY_SSE4) && has_all(flags, {"sse4_2", "pclmulqdq", "aes"}))
        expected.push_back("SSE4");
    if ((HWY_TARGETS & HWY_SSSE3) && has_all(flags, {"ssse3"})) expected.push_back("SSSE3");
    expected.push_back("portable");
    std::vector<std::string> listed;
    for (const KernelBuild& build : runnable_kernel_builds()) listed.push_back(build.name);
    EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace ondule
