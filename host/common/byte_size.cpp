/*
 * Turns size text into bytes and bytes back into short text, both by way of double and one row of
 * unit letters whose position gives the power of 1024.
 */
#include "byte_size.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ondule {

namespace {

// K is 1024, M 1024 K, and so on.
constexpr char kUnits[] = "KMGT";

}  // namespace

// A plain decimal whole number, as every number of the command is.
std::optional<uint64_t> parse_byte_size(const std::string& text) {
    const size_t digitsEnd = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digitsEnd == 0) return std::nullopt;
    const std::string unit = text.substr(digitsEnd);
    double scale = 1;
    if (!unit.empty()) {
        const size_t power = unit.size() == 1
                                 ? std::string(kUnits).find(char(std::toupper(unsigned(unit[0]))))
                                 : std::string::npos;
        if (power == std::string::npos) return std::nullopt;
        // The letter's index is one less than its power: G is at 2, so three rounds make 2G 2 *
        // 1024^3 = 2147483648.
        for (size_t i = 0; i <= power; ++i) scale *= 1024;
    }
    if (digitsEnd > 15) return std::nullopt;  // beyond any machine's memory
    const double bytes = std::stod(text.substr(0, digitsEnd)) * scale;
    // The upper bound lies just under 2^64, about 1.845e19, so that the cast below cannot
    // overflow.
    if (bytes < 1 || bytes >= 1.8e19) return std::nullopt;
    return uint64_t(bytes);
}

std::string describe_bytes(uint64_t bytes) {
    if (bytes < 10240) return std::to_string(bytes) + " bytes";
    double value = double(bytes);
    int unit = -1;
    // value is at least 10240 here, so unit ends at 0 or more and can index kUnits: 1610612736
    // stops at 1.5 with unit 2, "1.5G".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value == double(uint64_t(value)) ? "%.0f%c" : "%.1f%c", value,
                  kUnits[unit]);
    return text;
}

}  // namespace ondule
