/*
 * Builds one table of the five arguments, with their ranges and descriptions, and checks values
 * against it. The table is made on first use from the filter's own constants, and argument_infos()
 * hands out a view of it. out_of_range() walks it alongside the values laid out by fields(), so
 * both must keep the same order. last_values() puts what GIMP stored through the same check before
 * returning it, and remember() stores the raw bytes that it reads back.
 */
#include "ripple_values.h"

#include <libgimp/gimp.h>

#include <array>
#include <vector>

namespace ondule_gimp {

namespace {

using ondule::EdgePolicy;
using ondule::FilterParameter;

struct Choice {
    int32_t value;
    const char* name;
    const char* what;  // "" when the name says it all
};

// The procedure takes the choices by number.
template <typename T, size_t N>
std::vector<Choice> numbered(const std::array<ondule::SamplingChoice<T>, N>& choices) {
    std::vector<Choice> list;
    for (const auto& c : choices) list.push_back({int32_t(c.value), c.name, c.effect});
    return list;
}

// "how ...: 0 clamp (the nearest edge pixel), ...; default clamp".
std::string listed(const std::string& what, std::span<const Choice> choices, int32_t byDefault) {
    // defaultName is picked up while the choices are listed, and stays empty when none of them has
    // the value byDefault.
    std::string text = what + ": ", defaultName;
    for (const Choice& c : choices) {
        // Comparing addresses puts a comma before each choice but the first; this works because
        // the loop takes the elements by reference.
        if (&c != choices.data()) text += ", ";
        text += std::to_string(c.value) + " " + c.name;
        if (*c.what) text += std::string(" (") + c.what + ")";
        if (c.value == byDefault) defaultName = c.name;
    }
    return text + "; default " + defaultName;
}

std::string with_range(const FilterParameter& p) {
    return std::string(p.description) + " (" + std::to_string(p.minimum) + "..." +
           std::to_string(p.maximum) + ", default " + std::to_string(p.defaultValue) + ")";
}

// The interpolation and edge ranges are bounded by the enumerators named here, so a choice added
// above kInterpBicubic or EdgePolicy::Wrap is refused by out_of_range() until its bound is moved.
std::array<ArgumentInfo, 5> make_infos() {
    using namespace ondule;
    std::vector<Choice> styles;
    for (const StyleEntry& s : kStyleEntries) styles.push_back({s.value, s.name, s.effect});
    auto parameter = [](const FilterParameter& p, std::string description) {
        return ArgumentInfo{p.name, p.minimum, p.maximum, std::move(description)};
    };
    return {
        parameter(kAmountParameter, with_range(kAmountParameter)),
        parameter(kRidgesParameter, with_range(kRidgesParameter)),
        parameter(kStyleParameter,
                  listed(kStyleParameter.description, styles, kStyleParameter.defaultValue)),
        ArgumentInfo{"interpolation", kInterpNearest, kInterpBicubic,
                     listed("how a point between pixels is sampled",
                            numbered(ondule::kInterpolationChoices), kDefaultInterpolation)},
        ArgumentInfo{"edge", int32_t(EdgePolicy::Clamp), int32_t(EdgePolicy::Wrap),
                     listed("how a point outside the layer is sampled",
                            numbered(ondule::kEdgeChoices), int32_t(kDefaultEdge))},
    };
}

const std::array<ArgumentInfo, 5>& infos() {
    // Static, so that spans and pointers taken from the table stay valid after the call.
    static const std::array<ArgumentInfo, 5> table = make_infos();
    return table;
}

std::array<int32_t, 5> fields(const RippleValues& v) {
    return {v.amount, v.ridges, v.style, v.interpolation, v.edge};
}

}  // namespace

std::span<const ArgumentInfo> argument_infos() { return infos(); }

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
    // The size is compared before the copy because gimp_get_data() writes as many bytes as were
    // stored, and there is room for exactly one RippleValues. With nothing stored the size is 0
    // and the defaults are returned.
    if (gimp_get_data_size(kProcedureName) != sizeof values) return values;
    RippleValues stored;
    if (!gimp_get_data(kProcedureName, &stored) || !out_of_range(stored).empty()) return values;
    return stored;
}

void remember(const RippleValues& values) { gimp_set_data(kProcedureName, &values, sizeof values); }

}  // namespace ondule_gimp
