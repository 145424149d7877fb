// Runs a fuzz target on the files given (or the files in the folders given),
// once each, as libFuzzer replays a corpus: for the regression tests of the
// ordinary build, which has no libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::string> files_in(const std::string& path) {
    std::vector<std::string> files;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path().string());
    } else {
        files.push_back(path);
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    size_t count = 0;
    for (int i = 1; i < argc; ++i)
        for (const std::string& file : files_in(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "%s: cannot read\n", file.c_str());
                return 1;
            }
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
            // libFuzzer never passes a null pointer, not even for no bytes.
            static const uint8_t kNothing = 0;
            LLVMFuzzerTestOneInput(
                bytes.empty() ? &kNothing : reinterpret_cast<const uint8_t*>(bytes.data()),
                bytes.size());
            ++count;
        }
    std::fprintf(stderr, "replayed %zu inputs\n", count);
    return 0;
}
