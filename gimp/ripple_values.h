// The procedure's values beyond the run mode, image and drawable: the
// filter's three parameters and how the host samples for it. Checked
// against the plug-in's own table; remembered between runs under the
// procedure's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "filter_parameters.h"

namespace ondule_gimp {

inline constexpr char kProcedureName[] = "plug-in-ondule-ripple";

// Plain 32-bit fields: what gimp_set_data stores, byte for byte.
struct RippleValues {
    int32_t amount = ondule::kAmountParameter.defaultValue;
    int32_t ridges = ondule::kRidgesParameter.defaultValue;
    int32_t style = ondule::kStyleParameter.defaultValue;
    int32_t interpolation = ondule::kDefaultInterpolation;
    int32_t edge = int32_t(ondule::kDefaultEdge);
};

// An argument by its PDB name, with its range and what it does.
struct ArgumentInfo {
    const char* name;
    int32_t minimum;
    int32_t maximum;
    std::string description;
};

// amount, ridges, style, interpolation, edge: the order of the arguments.
std::span<const ArgumentInfo> argument_infos();

// "amount 300: out of range -100...100", naming the first argument out
// of range; empty when all are in range.
std::string out_of_range(const RippleValues& values);

// The values of the last run, or the defaults when there was none (or
// what was stored is no longer in range).
RippleValues last_values();
void remember(const RippleValues& values);

}  // namespace ondule_gimp
