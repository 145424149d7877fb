// The fuzzer's bytes as a file, for the targets that read what the command
// reads: one file per process in $TMPDIR, rewritten for every input and
// removed at exit. Its name is kept in a plain array: a string could be
// destroyed before the exit handler runs.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz_input_file {

inline char gPath[4096];

inline void remove_file() { unlink(gPath); }

inline const char* path(const char* stem) {
    static const bool made = [stem] {
        const char* folder = std::getenv("TMPDIR");
        std::snprintf(gPath, sizeof gPath, "%s/%s-XXXXXX", folder && *folder ? folder : "/tmp",
                      stem);
        const int fd = mkstemp(gPath);
        if (fd < 0) std::abort();
        close(fd);
        std::atexit(remove_file);
        return true;
    }();
    (void)made;
    return gPath;
}

// The bytes written to the file, whose path is returned.
inline const char* holding(const char* stem, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path(stem), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return gPath;
}

}  // namespace fuzz_input_file
