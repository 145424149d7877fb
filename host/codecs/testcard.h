// The built-in input `testcard:`: an image on which every style's effect is
// plain to see.
#pragma once

#include <string>

#include "image.h"

namespace ondule {

constexpr const char* kTestCardName = "testcard:";
constexpr int kTestCardWidth = 1024;
constexpr int kTestCardHeight = 768;

// 1024 x 768 RGB: a colour grid with black lines every 64 pixels, rings
// round the centre every 32 pixels, and labels.
Image make_test_card();

}  // namespace ondule
