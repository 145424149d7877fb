// The MD5 digest, which names an extended XMP packet in a JPEG.
#pragma once

#include <string>

namespace ondule {

// The digest of bytes as 32 hexadecimal digits in capitals.
std::string md5_hex(const std::string& bytes);

}  // namespace ondule
