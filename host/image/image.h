// A decoded image: interleaved planes of 8-bit or 16-bit samples (in the
// machine's byte order), row after row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_notes.h"

namespace ondule {

enum class PixelKind { Gray, GrayAlpha, RGB, RGBA, CMYK };

int planes_of(PixelKind kind);
bool has_alpha(PixelKind kind);
// The last plane, or -1 when the kind has no alpha.
int alpha_plane_of(PixelKind kind);
int16_t color_mode_of(PixelKind kind);
const char* name_of(PixelKind kind);

// Large images are mapped in huge pages where the system allows: a
// photograph's 70 MB would otherwise cost tens of thousands of page faults
// on first touch, as much as a quarter of decoding it.
struct PixelRelease {
    size_t mappedBytes = 0;  // 0: from new[]
    uint8_t* mapped = nullptr;
    void operator()(uint8_t* p) const;
};

// Images wider or higher than this do not fit the host record's rectangles.
constexpr int kMaxImageSide = 32767;

struct Image {
    int width = 0;
    int height = 0;
    PixelKind kind = PixelKind::RGB;
    int depth = 8;             // bits per sample: 8 or 16
    std::vector<uint8_t> icc;  // the colour profile, empty when there is none
    ImageNotes notes;

    int planes() const { return planes_of(kind); }
    int sample_bytes() const { return depth / 8; }
    size_t pixel_bytes() const { return size_t(planes()) * size_t(sample_bytes()); }
    size_t stride() const { return size_t(width) * pixel_bytes(); }
    size_t byte_count() const { return stride() * size_t(height); }
    uint8_t* row(int y) { return pixels_ + size_t(y) * stride(); }
    const uint8_t* row(int y) const { return pixels_ + size_t(y) * stride(); }
    uint8_t* data() { return pixels_; }
    const uint8_t* data() const { return pixels_; }
    uint16_t* row16(int y) { return reinterpret_cast<uint16_t*>(row(y)); }
    const uint16_t* row16(int y) const { return reinterpret_cast<const uint16_t*>(row(y)); }

    // Uninitialised pixels: every caller fills them all.
    static Image allocate(int width, int height, PixelKind kind, int depth = 8);
    // The same pixels, not owned: for readers while the owner still fills
    // them. The owner must outlive the view.
    Image view() const;
    // Gives the memory of rows 0 ... rows - 1 back to the system once they
    // are written out and read no more: they read as zeros afterwards. Only
    // a large image's whole huge pages go; for others this does nothing.
    void forget_rows_before(int rows) const;

   private:
    // A few bytes of slack after the last pixel let the vectorised resampler
    // read whole words at the last byte.
    std::unique_ptr<uint8_t[], PixelRelease> storage_;
    uint8_t* pixels_ = nullptr;
};

}  // namespace ondule
