// Fixed-point mathematics.
#pragma once

#include "types.h"

extern "C" {

Fixed FixMul(Fixed a, Fixed b);
Fixed FixDiv(Fixed a, Fixed b);
Fixed FixRatio(int16_t numer, int16_t denom);
Fract FracMul(Fract a, Fract b);
Fract FracDiv(Fract a, Fract b);
// The angle is in 16.16 radians, the result 2.30: a sine of 1 is 0x40000000.
Fract FracSin(Fixed x);
Fract FracCos(Fixed x);

}  // extern "C"
