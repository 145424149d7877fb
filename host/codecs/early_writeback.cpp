#include "early_writeback.h"

#include <fcntl.h>

namespace ondule {

namespace {
constexpr size_t kEvery = size_t(8) << 20;
}

void EarlyWriteback::wrote(size_t bytes) {
    pending_ += bytes;
    if (pending_ < kEvery) return;
    pending_ = 0;
    if (file_) std::fflush(file_);
    // Asynchronous: starts writing the dirty pages, waits for none. A file
    // system that cannot is no worse off than without it.
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace ondule
