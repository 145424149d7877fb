/*
 * Lets code that opens files by name work on the standard streams. The check comes first; the
 * input copy is then filled in its constructor, the encoder writes to the output copy's path, and
 * commit sends that file on to standard output. Each copy owns its descriptor, and its path is
 * good only while the copy lives. Offsets are passed explicitly to pread and pwrite, so the
 * position of the copy's own descriptor plays no part.
 */
#include "standard_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "byte_size.h"
#include "cancellation.h"
#include "errors.h"
#include "stdio_file.h"

namespace ondule {

namespace {

constexpr size_t kChunk = size_t(1) << 16;

// The file lies in no folder, so its memory is freed once the last descriptor and mapping are
// gone.
int memory_file(const char* name, const char* shownName) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        throw Failure(std::string(shownName) +
                      ": cannot make a memory file: " + std::strerror(errno));
    return fd;
}

// On Linux, opening this path gives a new open file with its own position, not a duplicate of fd.
std::string path_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Writes all of bytes at offset, as a full disk or a quota may cut a write
// short.
bool write_whole(int fd, const char* bytes, size_t n, off_t at) {
    while (n > 0) {
        // A short write goes on from where it stopped: of 65536 bytes with 40000 taken, 25536 are
        // left for offset at + 40000.
        const ssize_t written = pwrite(fd, bytes, n, at);
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 counts as a failure too, or the loop might never end.
        if (written <= 0) return false;
        bytes += written;
        n -= size_t(written);
        at += written;
    }
    return true;
}

// A read or write interrupted by Ctrl-C ends the run; any other signal is
// no reason to stop.
void stop_if_cancelled() {
    if (cancellation::requested()) throw Cancelled();
}

}  // namespace

bool names_standard_input(const std::string& input) {
    return input == "-" || input == "/dev/stdin";
}

bool names_standard_output(const std::string& output) {
    return output == "-" || output == "/dev/stdout";
}

std::string with_shown_name(std::string message, const std::string& path,
                            const std::string& shownName) {
    // An empty path matches everywhere, so the loop below would insert names without end.
    if (path.empty()) return message;
    // Moving past the inserted name keeps a shownName that contains path from being replaced
    // again.
    for (size_t at = 0; (at = message.find(path, at)) != std::string::npos; at += shownName.size())
        message.replace(at, path.size(), shownName);
    return message;
}

void check_standard_streams(const std::string& input, const std::string& output) {
    if (names_standard_input(input)) {
        // Asked before isatty, which also says no for a closed descriptor and would let it pass.
        if (fcntl(STDIN_FILENO, F_GETFD) < 0)
            throw Failure(std::string(kStandardInputName) + ": closed");
        if (isatty(STDIN_FILENO))
            throw UsageError(std::string(kStandardInputName) +
                             " is a terminal; pipe an image into it, or name a file");
    }
    if (names_standard_output(output)) {
        if (fcntl(STDOUT_FILENO, F_GETFD) < 0)
            throw Failure(std::string(kStandardOutputName) + ": closed");
        if (isatty(STDOUT_FILENO))
            throw UsageError(std::string(kStandardOutputName) +
                             " is a terminal; an image is not written there (redirect it to a "
                             "file or a pipe)");
    }
}

StandardInputCopy::StandardInputCopy(uint64_t budget) {
    fd_ = memory_file("ondule-input", kStandardInputName);
    path_ = path_of(fd_);
    std::vector<char> chunk(kChunk);
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0 && errno == EINTR) {
            stop_if_cancelled();
            continue;
        }
        if (n < 0)
            throw Failure(std::string(kStandardInputName) +
                          ": cannot read: " + std::strerror(errno));
        total += uint64_t(n);
        // Checked as the bytes come, so that an endless stream stops at the budget.
        if (total > budget)
            throw Failure(std::string(kStandardInputName) + ": more than " +
                          describe_bytes(budget) + " (--max-memory)");
        // total already counts this chunk, so the chunk starts at total - n: after 65536 bytes, a
        // read of 1000 makes total 66536 and is written at 65536.
        if (!write_whole(fd_, chunk.data(), size_t(n), off_t(total - uint64_t(n))))
            throw Failure(std::string(kStandardInputName) +
                          ": cannot keep it in memory: " + describe_write_error(errno));
    }
}

StandardInputCopy::~StandardInputCopy() {
    if (fd_ >= 0) close(fd_);
}

StandardOutputCopy::StandardOutputCopy() {
    fd_ = memory_file("ondule-output", kStandardOutputName);
    path_ = path_of(fd_);
}

StandardOutputCopy::~StandardOutputCopy() {
    if (fd_ >= 0) close(fd_);
}

// Each call starts at offset 0, so a second one would send the image again; bytes sent before a
// failure stay sent.
void StandardOutputCopy::commit() {
    // A reader that has gone is an error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<char> chunk(kChunk);
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw Failure(std::string(kStandardOutputName) +
                          ": cannot read the encoded image: " + std::strerror(errno));
        if (n == 0) return;
        // A pipe may take only part of a chunk: from moves on by what was taken, and at by the
        // whole chunk once all of it is out.
        for (const char* from = chunk.data(); from < chunk.data() + n;) {
            const ssize_t written = write(STDOUT_FILENO, from, size_t(chunk.data() + n - from));
            if (written < 0 && errno == EINTR) {
                stop_if_cancelled();
                continue;
            }
            if (written < 0 && errno == EPIPE)
                throw Failure(std::string(kStandardOutputName) + ": the reader closed the pipe");
            if (written <= 0)
                throw Failure(std::string(kStandardOutputName) +
                              ": cannot write: " + describe_write_error(errno));
            from += written;
        }
        at += n;
    }
}

}  // namespace ondule
