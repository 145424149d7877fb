// The filter's parameters, declared once: the command line, its help text
// and the dialogs read their names, ranges and defaults from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ondule {

struct FilterParameter {
    const char* name;
    int16_t defaultValue;  // the plug-in's own default
    int16_t minimum;
    int16_t maximum;
    const char* description;
};

inline constexpr FilterParameter kAmountParameter{
    "amount", 10, -100, 100, "strength of the ripples; negative turns them the other way, 0 leaves the image as it is"};
inline constexpr FilterParameter kRidgesParameter{
    "ridges", 5, 1, 20, "number of ripples between the centre and the edge of the effect"};
inline constexpr FilterParameter kStyleParameter{
    "style", 2, 0, 2, "how a point is moved: angular (0), radial (1) or diagonal (2)"};

inline constexpr std::array<const FilterParameter*, 3> kFilterParameters = {
    &kAmountParameter, &kRidgesParameter, &kStyleParameter};

struct StyleName {
    const char* name;
    int16_t value;
    const char* effect;
};

inline constexpr std::array<StyleName, 3> kStyleNames = {{
    {"angular", 0, "turns each point about the centre"},
    {"radial", 1, "moves each point along its radius"},
    {"diagonal", 2, "shifts each point's row and column by the same amount"},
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
