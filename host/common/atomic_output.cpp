#include "atomic_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "cancellation.h"
#include "errors.h"
#include "stdio_file.h"

namespace ondule {

namespace {

std::string folder_of(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

mode_t usual_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A file that replaces another takes its permissions: a private output
// stays private.
mode_t mode_for(const std::string& target) {
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return usual_file_mode();
}

// Where a write to path lands: through any symbolic links to the file they
// end at, as other tools write through them, so that a link stays a link.
// A dangling link gives the path it points to; its folder must exist.
std::string resolved_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link;
        if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        std::string pointee(size_t(link.st_size > 0 ? link.st_size : PATH_MAX), '\0');
        const ssize_t n = readlink(at.c_str(), pointee.data(), pointee.size());
        if (n <= 0) break;
        pointee.resize(size_t(n));
        at = pointee[0] == '/' ? pointee : folder_of(at) + "/" + pointee;
    }
    // The real path, so that the temporary file is beside the file itself.
    char real[PATH_MAX];
    if (realpath(at.c_str(), real)) return real;
    if (realpath(folder_of(at).c_str(), real)) return std::string(real) + "/" + name_of(at);
    return at;
}

// Six letters or digits, as mkstemp would choose.
std::string random_suffix(std::random_device& random) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

AtomicOutput::AtomicOutput(std::string target, bool noClobber)
    : target_(std::move(target)), written_(resolved_target(target_)), noClobber_(noClobber) {
    // Each name is handed to the signal handler before the file exists, so
    // that a signal at any moment finds the file to remove.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        temporary_ =
            folder_of(written_) + "/." + name_of(written_) + ".ondule-" + random_suffix(random);
        cancellation::set_temporary_file(temporary_.c_str());
        const int fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return;
        }
        const int error = errno;
        cancellation::clear_temporary_file();
        if (error != EEXIST || attempt == 100)
            throw Failure(target_ + ": cannot create a file in " + folder_of(written_) + ": " +
                          std::strerror(error));
    }
}

AtomicOutput::~AtomicOutput() {
    if (!committed_) unlink(temporary_.c_str());
    cancellation::clear_temporary_file();
}

void AtomicOutput::commit() {
    const int fd = open(temporary_.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) close(fd);
        throw Failure(target_ + ": cannot write: " + describe_write_error(error));
    }
    close(fd);
    chmod(temporary_.c_str(), mode_for(written_));
    if (noClobber_) {
        // link() fails when the target exists: no window in which a file
        // that appeared meanwhile is replaced.
        if (link(temporary_.c_str(), written_.c_str()) != 0) {
            if (errno == EEXIST) throw Failure(target_ + ": exists (--no-clobber)");
            throw Failure(target_ + ": cannot write: " + std::strerror(errno));
        }
        unlink(temporary_.c_str());
    } else if (rename(temporary_.c_str(), written_.c_str()) != 0) {
        throw Failure(target_ + ": cannot write: " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace ondule
