// Sizes in bytes as the command reads and writes them: digits with K, M, G
// or T for powers of 1024, as --max-memory takes them and the decode limits
// print them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ondule {

// "800M", "2G", "4096": bytes; nothing for anything else or for 0.
std::optional<uint64_t> parse_byte_size(const std::string& text);

// "1.5G", "600M", "812 bytes".
std::string describe_bytes(uint64_t bytes);

}  // namespace ondule
