// Text utilities: numbers to Pascal strings and back.
#pragma once

#include "types.h"

extern "C" {

void NumToString(int32_t number, Str255 text);
// Decimal digits with an optional leading sign; an empty string or a lone
// sign is 0.
void StringToNum(ConstStr255Param text, int32_t* number);

}  // extern "C"
