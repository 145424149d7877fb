// `-` for INPUT and OUTPUT: standard input read whole into an anonymous
// memory file, and the output written to one and copied to standard output
// once complete. The codecs and the metadata library open files by name, so
// each memory file is handed to them as its /proc/self/fd path.
#pragma once

#include <cstdint>
#include <string>

namespace ondule {

inline constexpr char kStandardInputName[] = "standard input";
inline constexpr char kStandardOutputName[] = "standard output";

// "-" or /dev/stdin.
bool names_standard_input(const std::string& input);
// "-" or /dev/stdout.
bool names_standard_output(const std::string& output);

// message with every mention of path replaced by shownName: what a codec
// said of a memory file, in the user's words.
std::string with_shown_name(std::string message, const std::string& path,
                            const std::string& shownName);

// Throws UsageError when a stream that input or output names is a
// terminal (an image there is noise on the screen, and nobody types one),
// Failure when it is closed. To be called before any file is opened, since
// a file would take a closed stream's number.
void check_standard_streams(const std::string& input, const std::string& output);

class StandardInputCopy {
   public:
    // Reads standard input to its end; throws Failure when it cannot be
    // read or holds more than budget bytes.
    explicit StandardInputCopy(uint64_t budget);
    ~StandardInputCopy();
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;

    const std::string& path() const { return path_; }

   private:
    int fd_ = -1;
    std::string path_;
};

class StandardOutputCopy {
   public:
    StandardOutputCopy();
    ~StandardOutputCopy();
    StandardOutputCopy(const StandardOutputCopy&) = delete;
    StandardOutputCopy& operator=(const StandardOutputCopy&) = delete;

    // Where the encoder writes.
    const std::string& path() const { return path_; }
    // Copies the finished file to standard output; throws Failure naming
    // standard output when the reader has gone or the write fails.
    void commit();

   private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace ondule
