// The plug-in's resource file: a readable text form of typed resources.
//
//   # a comment
//   resource WPRF 16000 "preview preference"
//       byte 0
//   end
//
// Between `resource TYPE ID ["name"]` and `end`, each line adds bytes in the
// platform's in-memory layout, fields in order, in native byte order:
//   byte N...       one byte each (0..255 or -128..127)
//   int16 N...      two bytes each
//   int32 N...      four bytes each
//   rect T L B R    four int16: top, left, bottom, right
//   pstring "text"  a length byte, then the text
//   chars "text"    the text alone
//   align N         zero bytes up to a multiple of N from the start
// Numbers are decimal or 0x-hexadecimal; strings take \" \\ and \n.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "toolbox/types.h"

namespace toolbox {

struct ResourceData {
    std::string name;
    std::vector<uint8_t> bytes;
};

using ResourceMap = std::map<std::pair<ResType, int16_t>, ResourceData>;

// Parses the text; on a fault returns false with "FILE:LINE: reason".
bool parse_resource_text(const std::string& text, const std::string& fileName, ResourceMap* out,
                         std::string* error);

}  // namespace toolbox
