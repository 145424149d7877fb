#include "ripple_values.h"

#include <libgimp/gimp.h>

#include <array>

namespace ondule_gimp {

namespace {

using ondule::EdgePolicy;
using ondule::FilterParameter;

struct Choice {
    int32_t value;
    const char* name;
    const char* what;  // "" when the name says it all
};

const Choice kInterpolations[] = {
    {kInterpNearest, "nearest", ""},
    {kInterpBilinear, "bilinear", ""},
    {kInterpBicubic, "bicubic", ""},
};

const Choice kEdges[] = {
    {int32_t(EdgePolicy::Clamp), "clamp", "the nearest edge pixel"},
    {int32_t(EdgePolicy::Mirror), "mirror", "the image mirrored"},
    {int32_t(EdgePolicy::Wrap), "wrap", "the image repeated"},
};

// Numbered choices, written the way the help lists them.
std::string numbered(const Choice (&choices)[3]) {
    std::string text;
    for (const Choice& c : choices) {
        if (!text.empty()) text += ", ";
        text += std::to_string(c.value) + " " + c.name;
        if (*c.what) text += std::string(" (") + c.what + ")";
    }
    return text;
}

std::string with_default(std::string text, int32_t value, const Choice* choices, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (choices[i].value == value) return text + "; default " + choices[i].name;
    return text;
}

ArgumentInfo parameter_info(const FilterParameter& p, std::string description) {
    return ArgumentInfo{p.name, p.minimum, p.maximum, std::move(description)};
}

std::array<ArgumentInfo, 5> make_infos() {
    using namespace ondule;
    std::string styles;
    for (const StyleEntry& s : kStyleEntries) {
        if (!styles.empty()) styles += ", ";
        styles += std::to_string(s.value) + " " + s.name + " (" + s.effect + ")";
    }
    auto range = [](const FilterParameter& p) {
        return " (" + std::to_string(p.minimum) + "..." + std::to_string(p.maximum) + ", default " +
               std::to_string(p.defaultValue) + ")";
    };
    return {
        parameter_info(kAmountParameter, kAmountParameter.description + range(kAmountParameter)),
        parameter_info(kRidgesParameter, kRidgesParameter.description + range(kRidgesParameter)),
        parameter_info(kStyleParameter, std::string(kStyleParameter.description) + ": " + styles),
        ArgumentInfo{
            "interpolation", kInterpNearest, kInterpBicubic,
            with_default("how a point between pixels is sampled: " + numbered(kInterpolations),
                         kDefaultInterpolation, kInterpolations, 3)},
        ArgumentInfo{"edge", int32_t(EdgePolicy::Clamp), int32_t(EdgePolicy::Wrap),
                     with_default("how a point outside the layer is sampled: " + numbered(kEdges),
                                  int32_t(kDefaultEdge), kEdges, 3)},
    };
}

const std::array<ArgumentInfo, 5>& infos() {
    static const std::array<ArgumentInfo, 5> table = make_infos();
    return table;
}

std::array<int32_t, 5> fields(const RippleValues& v) {
    return {v.amount, v.ridges, v.style, v.interpolation, v.edge};
}

}  // namespace

const ArgumentInfo* argument_infos(int* count) {
    *count = int(infos().size());
    return infos().data();
}

std::string out_of_range(const RippleValues& values) {
    const std::array<int32_t, 5> given = fields(values);
    for (size_t i = 0; i < given.size(); ++i) {
        const ArgumentInfo& a = infos()[i];
        if (given[i] < a.minimum || given[i] > a.maximum)
            return std::string(a.name) + " " + std::to_string(given[i]) + ": out of range " +
                   std::to_string(a.minimum) + "..." + std::to_string(a.maximum);
    }
    return "";
}

RippleValues last_values() {
    RippleValues values;
    if (gimp_get_data_size(kProcedureName) != sizeof values) return values;
    RippleValues stored;
    if (!gimp_get_data(kProcedureName, &stored) || !out_of_range(stored).empty()) return values;
    return stored;
}

void remember(const RippleValues& values) { gimp_set_data(kProcedureName, &values, sizeof values); }

}  // namespace ondule_gimp
