// WebP and GIF files written straight through libwebp and giflib, in the
// forms the command's own encoder never writes: animations, chunks as
// other writers lay them out, and GIF, which it does not write at all.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "image.h"

namespace ondule_test {

using ondule::Image;

// One frame of a GIF: where it stands on the logical screen, whether its
// rows are stored interlaced, and its transparent colour index (-1: none).
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparent = -1;
};

// A GIF of the frames, each of a pattern of the four colours of the
// screen's table; returns the first frame drawn onto the screen as the
// command reads it (RGBA, transparent where nothing is drawn, when the
// frame has a transparent index or leaves part of the screen bare).
Image write_gif(const std::string& path, int screenWidth, int screenHeight,
                const std::vector<GifFrame>& frames);

// An animation of `frames` lossless RGBA frames, each its own pattern;
// returns the first.
Image write_animated_webp(const std::string& path, int width, int height, int frames);

// A lossless WebP of the RGBA image with these chunks, each a four-letter
// name and the bytes it holds, exactly as given.
void write_webp_with_chunks(const Image& rgba, const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& chunks);

}  // namespace ondule_test
