// The per-pixel mapping's pieces shared by its portable loops (ondule.cpp)
// and its AVX2 build (ondule_map_avx2.cpp), which compute the same integers.
#pragma once

#include "toolbox.h"

// The geometry of one area row, shared by every pixel of the row.
struct RowContext {
    int32_t y;
    Fixed dy;          // stretched vertical offset
    double tySquared;  // its radius index squared, exact in a double
};

// Rows are mapped in runs of columns small enough for buffers on the stack.
constexpr int32_t kRunLength = 256;

// Which offset the longer side's stretch applies to.
enum { kStretchNone, kStretchRows, kStretchCols };

// Maps a run of columns x0, x0 + step, ... of one row, appending (row,
// column) pairs to out; mask holds the run's mask bytes side by side.
typedef void (*RunMapper)(const RowContext& row, int32_t x0, int32_t step, int32_t count,
                          const uint8_t* mask, Fixed* out);

// Whether this processor runs the AVX2 mapping and the environment does not
// ask for the portable one (ONDULE_SCALAR_MAPPING set to anything).
bool Avx2MappingWanted();

// The AVX2 mapper of a style, mask use and stretch; null for a style it does
// not know.
RunMapper ChooseAvx2RunMapper(int16_t style, bool masked, int stretch);
