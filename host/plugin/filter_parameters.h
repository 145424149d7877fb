// The filter's parameters as the command presents them: the names, ranges
// and defaults of the plug-in's own table, with the words of the help text;
// and how the host samples for the filter unless told otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "edge_policy.h"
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
// The styles themselves are kStyleEntries.
inline constexpr FilterParameter kStyleParameter = described(kStyleLimits, "how a point is moved");

inline constexpr std::array<const FilterParameter*, 3> kFilterParameters = {
    &kAmountParameter, &kRidgesParameter, &kStyleParameter};

// The values a run writes into the plug-in's parameter block; an empty one
// keeps the plug-in's own value.
struct FilterSettings {
    std::optional<int16_t> amount;
    std::optional<int16_t> ridges;
    std::optional<int16_t> style;
};

inline constexpr int16_t kDefaultInterpolation = kInterpBicubic;  // as service 2 answers it
inline constexpr EdgePolicy kDefaultEdge = EdgePolicy::Clamp;

// How the host samples, as every host names it.
template <typename T>
struct SamplingChoice {
    T value;
    const char* name;
    const char* effect;  // "" when the name says it
};

inline constexpr std::array<SamplingChoice<int16_t>, 3> kInterpolationChoices = {{
    {kInterpNearest, "nearest", ""},
    {kInterpBilinear, "bilinear", ""},
    {kInterpBicubic, "bicubic", ""},
}};

inline constexpr std::array<SamplingChoice<EdgePolicy>, 3> kEdgeChoices = {{
    {EdgePolicy::Clamp, "clamp", "the nearest edge pixel"},
    {EdgePolicy::Mirror, "mirror", "the image mirrored"},
    {EdgePolicy::Wrap, "wrap", "the image repeated"},
}};

}  // namespace ondule
