// The filter's parameters as the command presents them: the names, ranges
// and defaults of the plug-in's own table, with the words of the help text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ondule_parameters.h"

namespace ondule {

struct FilterParameter {
    const char* name;
    int16_t defaultValue;  // the plug-in's own default
    int16_t minimum;
    int16_t maximum;
    const char* description;
};

constexpr FilterParameter described(const ParameterLimits& limits, const char* description) {
    return FilterParameter{limits.name, limits.defaultValue, limits.minimum, limits.maximum,
                           description};
}

inline constexpr FilterParameter kAmountParameter = described(
    kAmountLimits,
    "strength of the ripples; negative turns them the other way, 0 leaves the image as it is");
inline constexpr FilterParameter kRidgesParameter =
    described(kRidgesLimits, "number of ripples between the centre and the edge of the effect");
inline constexpr FilterParameter kStyleParameter =
    described(kStyleLimits, "how a point is moved: angular (0), radial (1) or diagonal (2)");

inline constexpr std::array<const FilterParameter*, 3> kFilterParameters = {
    &kAmountParameter, &kRidgesParameter, &kStyleParameter};

struct StyleName {
    const char* name;
    int16_t value;
    const char* effect;
};

inline constexpr std::array<StyleName, 3> kStyleNames = {{
    {kStyleEntries[0].name, kStyleEntries[0].value, "turns each point about the centre"},
    {kStyleEntries[1].name, kStyleEntries[1].value, "moves each point along its radius"},
    {kStyleEntries[2].name, kStyleEntries[2].value,
     "shifts each point's row and column by the same amount"},
}};

const char* style_name(int16_t value);
// "angular", "radial", "diagonal" or 0, 1, 2.
std::optional<int16_t> parse_style(const std::string& text);

// The values a run writes into the plug-in's parameter block; an empty one
// keeps the plug-in's own value.
struct FilterSettings {
    std::optional<int16_t> amount;
    std::optional<int16_t> ridges;
    std::optional<int16_t> style;
};

}  // namespace ondule
