// Reads the fuzzer's bytes as a sequence of small fields; past the end,
// every field is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
   public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int16_t int16() { return int16_t(uint16_t(byte()) | uint16_t(byte()) << 8); }
    // A value from lo to hi, both included.
    int in_range(int lo, int hi) { return lo + int(byte() % unsigned(hi - lo + 1)); }
    bool flag() { return byte() & 1; }
    std::string rest() {
        std::string text(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
        at_ = size_;
        return text;
    }

   private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
