// The filter's parameters and the plug-in's resource numbers, declared once
// for the plug-in (its defaults and its dialogs' limits) and the host (its
// options, help text and saved-parameter checks). Constants only: nothing
// here adds a symbol to the plug-in.
#pragma once

#include <cstdint>

#include "host_record.h"

struct ParameterLimits {
    const char* name;
    int16_t defaultValue;
    int16_t minimum;
    int16_t maximum;
};

inline constexpr ParameterLimits kAmountLimits{"amount", 10, -100, 100};
inline constexpr ParameterLimits kRidgesLimits{"ridges", 5, 1, 20};
inline constexpr ParameterLimits kStyleLimits{"style", kStyleDiagonalShift, kStyleAngular,
                                              kStyleDiagonalShift};

// Each style by its name, and what it does in the host's help text.
struct StyleEntry {
    int16_t value;
    const char* name;
    const char* effect;
};

inline constexpr StyleEntry kStyleEntries[] = {
    {kStyleAngular, "angular", "turns each point about the centre"},
    {kStyleRadialScale, "radial", "moves each point along its radius"},
    {kStyleDiagonalShift, "diagonal", "shifts each point's row and column by the same amount"},
};

// The plug-in's resources.
inline constexpr int16_t kAlertCannotRunID = 16008;  // ALRT: the filter cannot run
inline constexpr int16_t kPreviewDialogID = 16251;   // DLOG and DITL with a live preview
inline constexpr int16_t kPlainDialogID = 16252;     // DLOG and DITL without
inline constexpr int16_t kPreferenceID = 16000;      // WPRF: non-zero asks for the preview
