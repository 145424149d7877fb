/*
 * Keeps one ParamBlock on disk between runs, as the raw bytes of the struct in a file under the
 * user's configuration folder. Loading and saving agree on the place through
 * saved_parameters_path. A loaded block is handed out only when its length is exact and its
 * amount, ridges and style lie within their limits, while saving writes the block as given.
 * Failures come back as a message in *why, which must not be null.
 */
#include "saved_parameters.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "atomic_output.h"
#include "ondule_parameters.h"

namespace ondule {

namespace fs = std::filesystem;

std::string saved_parameters_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // A relative XDG_CONFIG_HOME is ignored like an empty one, as it would make the place depend
    // on the working directory.
    if (config && *config && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".config";
    }
    return (base / "ondule" / "parameters").string();
}

std::optional<ParamBlock> load_saved_parameters(std::string* why) {
    const std::string path = saved_parameters_path();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that doesn't exist is no error: the result is empty and *why stays untouched,
        // which lets the caller tell it from a file that was refused.
        if (errno != ENOENT) *why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    ParamBlock block{};
    // gcount exposes a short file, and the peek a longer one, since a full read alone stops
    // happily before extra bytes.
    in.read(reinterpret_cast<char*>(&block), sizeof block);
    // A block of another size is not ours, or was cut short.
    if (in.gcount() != std::streamsize(sizeof block) || in.peek() != EOF) {
        *why = path + ": not " + std::to_string(sizeof block) + " bytes long";
        return std::nullopt;
    }
    // What the dialogs could never have confirmed is not ours either.
    const struct {
        const ParameterLimits& limits;
        int16_t value;
    } fields[] = {
        {kAmountLimits, block.amount}, {kRidgesLimits, block.ridges}, {kStyleLimits, block.style}};
    for (const auto& f : fields)
        if (f.value < f.limits.minimum || f.value > f.limits.maximum) {
            *why = path + ": " + f.limits.name + " " + std::to_string(f.value) +
                   " is out of range (" + std::to_string(f.limits.minimum) + " to " +
                   std::to_string(f.limits.maximum) + ")";
            return std::nullopt;
        }
    return block;
}

bool save_parameters(const ParamBlock& block, std::string* why) {
    const fs::path path = saved_parameters_path();
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        *why = path.parent_path().string() + ": " + error.message();
        return false;
    }
    try {
        // The bytes go to a temporary file, and commit puts it in place of any earlier one.
        AtomicOutput out(path.string(), /*noClobber=*/false);
        std::ofstream file(out.temporary_path(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(&block), sizeof block);
        // Closing before the test flushes the buffer, so a full disk shows up here and throws
        // before commit.
        file.close();
        if (!file) throw std::runtime_error(path.string() + ": cannot write");
        out.commit();
    } catch (const std::exception& e) {
        *why = e.what();
        return false;
    }
    return true;
}

}  // namespace ondule
