#include "saved_parameters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    if (config && *config && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".config";
    }
    return (base / "ondule" / "parameters").string();
}

namespace {

// The block's bytes from a regular file; anything else there (a FIFO, a
// folder, a device) is no saved block, and is never waited on: the file is
// opened without blocking and looked at before it is read.
bool read_block(const std::string& path, ParamBlock* block, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) *why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        *why = path + ": not a regular file";
        close(fd);
        return false;
    }
    // One byte more than a block, to find a file that is longer.
    char bytes[sizeof(ParamBlock) + 1];
    size_t got = 0;
    for (ssize_t n; got < sizeof bytes && (n = read(fd, bytes + got, sizeof bytes - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        got += size_t(n);
    }
    close(fd);
    // A block of another size is not ours, or was cut short.
    if (got != sizeof *block) {
        *why = path + ": not " + std::to_string(sizeof *block) + " bytes long";
        return false;
    }
    std::memcpy(block, bytes, sizeof *block);
    return true;
}

}  // namespace

std::optional<ParamBlock> load_saved_parameters(std::string* why) {
    const std::string path = saved_parameters_path();
    ParamBlock block{};
    if (!read_block(path, &block, why)) return std::nullopt;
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
        AtomicOutput out(path.string(), /*noClobber=*/false);
        std::ofstream file(out.temporary_path(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(&block), sizeof block);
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
