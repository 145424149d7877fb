// The filter's mapping worked out pixel by pixel, straight from its
// formulas, with no tables and no hoisting: the oracle for the engine tests.
// Areas up to 5792 pixels on a side follow the 16-bit rules to the letter;
// larger ones the widened rules.
#pragma once

#include <cstdint>

#include "toolbox.h"

struct RefGeometry {
    int32_t cols, rows;
    int16_t xcent, ycent;
    int32_t side, maxrad;
    Fixed squeeze, unsqueeze;
};

struct RefParams {
    int16_t amount, ridges, style;
};

struct RefPoint {
    Fixed row, col;
};

RefGeometry ref_geometry(int32_t cols, int32_t rows);

// t and w of the profile at radius index r.
void ref_profile(const RefGeometry& g, int16_t ridges, int32_t r, Fract* t, Fract* w);

// The table entry for radius index r: the angle index in style 0, the
// factor in style 1, the shift in style 2.
int32_t ref_entry(const RefGeometry& g, const RefParams& p, int32_t r);

// The angle step of style 0.
Fixed ref_step(int16_t amount);

// The source point of pixel (y, x) of the area; mask < 0 means no mask.
RefPoint ref_map(const RefGeometry& g, const RefParams& p, int32_t y, int32_t x, int mask);
