// Numbers to Pascal strings and back.
#include <string>

#include "toolbox/text.h"

extern "C" {

void NumToString(int32_t number, Str255 text) {
    std::string digits = std::to_string(number);
    text[0] = uint8_t(digits.size());
    for (size_t i = 0; i < digits.size(); ++i) text[i + 1] = uint8_t(digits[i]);
}

// As the platform: digits are taken by their low bits, without checks, and
// the sum wraps at 32 bits.
void StringToNum(ConstStr255Param text, int32_t* number) {
    int n = text[0];
    int i = 1;
    bool negative = false;
    if (n > 0 && (text[1] == '-' || text[1] == '+')) {
        negative = text[1] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i <= n; ++i) value = value * 10u + uint32_t(text[i] - '0');
    *number = int32_t(negative ? 0u - value : value);
}

}  // extern "C"
