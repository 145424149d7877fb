// FILE* with ownership, and the errors of opening and closing named.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"

namespace ondule {

class StdioFile {
   public:
    // Messages name shownName: the user's file rather than a temporary one.
    StdioFile(const std::string& path, const char* mode, const std::string& shownName = "")
        : path_(shownName.empty() ? path : shownName), file_(std::fopen(path.c_str(), mode)) {
        if (!file_) throw Failure(path_ + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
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
        if (failed) throw Failure(path_ + ": cannot write: " + std::strerror(savedErrno));
    }

   private:
    std::string path_;
    FILE* file_;
};

}  // namespace ondule
