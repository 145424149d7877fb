// Starts the kernel writing an output file to disk while it is still being
// written, so that the flush before the rename (AtomicOutput::commit) waits
// for the last few megabytes only, not for the whole file.
#pragma once

#include <cstddef>
#include <cstdio>

namespace ondule {

class EarlyWriteback {
   public:
    // file: flushed first when given (its buffer is not the kernel's yet).
    EarlyWriteback(int fd, FILE* file = nullptr) : fd_(fd), file_(file) {}
    // bytes more were written; every few megabytes, writeback starts.
    void wrote(size_t bytes);

   private:
    int fd_;
    FILE* file_;
    size_t pending_ = 0;
};

}  // namespace ondule
