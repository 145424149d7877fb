// FILE* with ownership, and the errors of opening and closing named.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"

namespace ondule {

// Why a write failed, in the words the user expects: a full disk, a file
// size limit (with SIGXFSZ ignored, the write fails with EFBIG).
inline std::string describe_write_error(int error) {
    if (error == EFBIG) return "file size limit exceeded";
    if (error == ENOSPC) return "no space left on device";
    if (error == EDQUOT) return "disk quota exceeded";
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    return text;
}

class StdioFile {
   public:
    // Messages name shownName: the user's file rather than a temporary one.
    StdioFile(const std::string& path, const char* mode, const std::string& shownName = "")
        : path_(shownName.empty() ? path : shownName), file_(std::fopen(path.c_str(), mode)) {
        if (!file_)
            throw Failure(path_ + ": " +
                          (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
    }
    ~StdioFile() {
        if (file_) std::fclose(file_);
    }
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    FILE* get() const { return file_; }

    // Flushes and closes; a write that failed on the way (a full disk) is
    // reported here.
    void close_after_writing() {
        bool failed = std::ferror(file_) != 0;
        int savedErrno = errno;
        if (std::fflush(file_) != 0) {
            failed = true;
            savedErrno = errno;
        }
        if (std::fclose(file_) != 0 && !failed) {
            failed = true;
            savedErrno = errno;
        }
        file_ = nullptr;
        if (failed) throw Failure(path_ + ": cannot write: " + describe_write_error(savedErrno));
    }

   private:
    std::string path_;
    FILE* file_;
};

}  // namespace ondule
