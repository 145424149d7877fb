// The text and time chunks of a PNG (tEXt, zTXt, iTXt, tIME), read from
// wherever they stand in the file, before the pixels or after them.
#pragma once

#include <optional>

#include "image_notes.h"
#include "png_chunks.h"

namespace ondule {

// Nothing for a chunk of another type, or one damaged or malformed, which
// is left out as libpng leaves it out.
std::optional<TextNote> text_of_chunk(const PngChunk& chunk);
std::optional<ModifiedTime> time_of_chunk(const PngChunk& chunk);

}  // namespace ondule
