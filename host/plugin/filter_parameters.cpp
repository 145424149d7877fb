/*
 * Looks styles up in kStyleNames both ways; text may be the exact name or the value in decimal.
 */
#include "filter_parameters.h"

namespace ondule {

const char* style_name(int16_t value) {
    for (const StyleName& s : kStyleNames)
        if (s.value == value) return s.name;
    return "?";
}

std::optional<int16_t> parse_style(const std::string& text) {
    for (const StyleName& s : kStyleNames)
        if (text == s.name || text == std::to_string(s.value)) return s.value;
    return std::nullopt;
}

}  // namespace ondule
