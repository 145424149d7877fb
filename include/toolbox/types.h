// The platform's basic types.
#pragma once

#include <cstdint>

extern "C" {

typedef uint8_t Boolean;  // tested on its low 8 bits
typedef int16_t OSErr;
typedef int32_t Size;
typedef char* Ptr;
typedef Ptr* Handle;
typedef int32_t Fixed;              // signed 16.16
typedef int32_t Fract;              // signed 2.30
typedef uint32_t ResType;           // four characters, first in the high byte
typedef unsigned char Str255[256];  // Pascal string: length byte first
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStr255Param;

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct Point {
    int16_t v;
    int16_t h;
};

enum : OSErr { noErr = 0, memFullErr = -108 };

}  // extern "C"

// 'WPRF' and the like, without multi-character literals.
constexpr ResType FourCC(const char (&code)[5]) {
    return (ResType(uint8_t(code[0])) << 24) | (ResType(uint8_t(code[1])) << 16) |
           (ResType(uint8_t(code[2])) << 8) | ResType(uint8_t(code[3]));
}
