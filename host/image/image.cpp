/*
 * Allocates pixel memory, describes the pixel kinds and converts resolutions between units. Blocks
 * of 8 MB or more are mapped on huge pages with a guard behind them, and smaller ones, or those
 * whose mapping fails, come from new[]. The deleter stored with the pointer remembers which way
 * was used, and both the release and the early return of finished rows depend on it. A view shares
 * the pixels but has no storage, so it frees nothing.
 */
#include "image.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "host_record.h"

namespace ondule {

namespace {

constexpr size_t kReadSlack = 64;
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMapAtLeast = 4 * kHugePage;

// Rounds up to a multiple of unit: 5 with a unit of 4 gives 8, and 8 stays 8.
size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Anonymous memory aligned to huge pages, or null when it cannot be mapped.
// The pages from the first after bytes to the end of the mapping, one at
// least, cannot be touched: an overrun faults there instead of going
// unseen into the rest of the last huge page, where no sanitizer looks.
uint8_t* map_huge(size_t bytes, size_t* mapped) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // For 9,000,000 bytes and 4096-byte pages, guarded is 9,003,008 and total is 10,489,856;
    // everything between the two is made untouchable.
    const size_t guarded = round_up(bytes, page);
    // The extra page keeps a guard even when bytes exactly fills its huge pages.
    const size_t total = round_up(bytes, kHugePage) + page;
    // Room to align the start to a huge page.
    const size_t span = total + kHugePage;
    void* base = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    // mmap promises only ordinary page alignment, so the start moves up to the next 2 MB boundary
    // and the unused ends are unmapped.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
    const size_t head = start - reinterpret_cast<uintptr_t>(base);
    if (head) munmap(base, head);
    if (span - head > total) munmap(reinterpret_cast<void*>(start + total), span - head - total);
    auto* pixels = reinterpret_cast<uint8_t*>(start);
    if (mprotect(pixels + guarded, total - guarded, PROT_NONE) != 0) {
        // The head and tail are already gone, so total is all that is left to unmap.
        munmap(pixels, total);
        return nullptr;
    }
    // Only a hint: if it is refused, the mapping still works with ordinary pages, so the result is
    // not checked.
    madvise(pixels, guarded, MADV_HUGEPAGE);
    *mapped = total;
    return pixels;
}

}  // namespace

// The two kinds of memory must not be mixed: munmap needs the exact mapped length, and new[]
// memory must go back through delete[].
void PixelRelease::operator()(uint8_t* p) const {
    if (mappedBytes)
        munmap(p, mappedBytes);
    else
        delete[] p;
}

int planes_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return 1;
        case PixelKind::GrayAlpha: return 2;
        case PixelKind::RGB: return 3;
        case PixelKind::RGBA: return 4;
        case PixelKind::CMYK: return 4;
    }
    return 0;
}

bool has_alpha(PixelKind kind) { return kind == PixelKind::GrayAlpha || kind == PixelKind::RGBA; }

int alpha_plane_of(PixelKind kind) { return has_alpha(kind) ? planes_of(kind) - 1 : -1; }

int16_t color_mode_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return kColorModeGray;
        case PixelKind::GrayAlpha: return kColorModeGrayAlpha;
        case PixelKind::RGB: return kColorModeRGB;
        case PixelKind::RGBA: return kColorModeRGBA;
        case PixelKind::CMYK: return kColorModeCMYK;
    }
    return kColorModeRGB;
}

const char* name_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return "greyscale";
        case PixelKind::GrayAlpha: return "greyscale with alpha";
        case PixelKind::RGB: return "RGB";
        case PixelKind::RGBA: return "RGB with alpha";
        case PixelKind::CMYK: return "CMYK";
    }
    return "?";
}

Image Image::allocate(int width, int height, PixelKind kind, int depth) {
    Image image;
    image.width = width;
    image.height = height;
    image.kind = kind;
    image.depth = depth;
    const size_t bytes = image.byte_count() + kReadSlack;
    size_t mapped = 0;
    // mapped is set only when map_huge succeeds, so after a failure it is still 0 and the deleter
    // picks delete[].
    uint8_t* pixels = bytes >= kMapAtLeast ? map_huge(bytes, &mapped) : nullptr;
    if (!pixels) pixels = new (std::nothrow) uint8_t[bytes];
    if (!pixels) throw std::bad_alloc();
    image.storage_ = std::unique_ptr<uint8_t[], PixelRelease>(
        pixels, PixelRelease{mapped, mapped ? pixels : nullptr});
    image.pixels_ = image.storage_.get();
    // The slack is read, never used: keep it defined.
    for (size_t i = 0; i < kReadSlack; ++i) image.pixels_[image.byte_count() + i] = 0;
    return image;
}

void Image::forget_rows_before(int rows) const {
    const PixelRelease& mapping = storage_.get_deleter();
    // A view has no storage and returns here, so only the owner can give memory back.
    if (!storage_ || !mapping.mappedBytes || rows <= 0) return;
    const size_t end = std::min(size_t(rows), size_t(height)) * stride();
    // Rounded down, so rows still in use are never dropped: 1000 rows of 12,000 bytes end inside
    // the sixth huge page, and only the first five go.
    const size_t whole = end / kHugePage * kHugePage;  // the mapping starts on a huge page
    if (whole) madvise(mapping.mapped, whole, MADV_DONTNEED);
}

// The profile and notes are copied, but the pixels are shared, so rows the owner fills later show
// through the view.
Image Image::view() const {
    Image image;
    image.width = width;
    image.height = height;
    image.kind = kind;
    image.depth = depth;
    image.icc = icc;
    image.notes = notes;
    image.pixels_ = pixels_;
    return image;
}

}  // namespace ondule

namespace ondule {

namespace {
constexpr double kMetresPerInch = 0.0254;
// 300 per inch becomes about 11,811 per metre, as does 118.11 per centimetre. A bare ratio passes
// unchanged. in_unit is the inverse.
double per_metre(double value, Resolution::Unit unit) {
    switch (unit) {
        case Resolution::Unit::Inch: return value / kMetresPerInch;
        case Resolution::Unit::Centimetre: return value * 100;
        case Resolution::Unit::AspectOnly: return value;
    }
    return value;
}
double in_unit(double perMetre, Resolution::Unit unit) {
    switch (unit) {
        case Resolution::Unit::Inch: return perMetre * kMetresPerInch;
        case Resolution::Unit::Centimetre: return perMetre / 100;
        case Resolution::Unit::AspectOnly: return perMetre;
    }
    return perMetre;
}
}  // namespace

double Resolution::x_in_unit() const { return in_unit(xPerMetre, unit); }
double Resolution::y_in_unit() const { return in_unit(yPerMetre, unit); }

Resolution Resolution::from_unit(double x, double y, Unit unit) {
    Resolution r;
    r.unit = unit;
    // Unless both values are positive, both stay 0 and known() is false; the unit is kept all the
    // same.
    if (x > 0 && y > 0) {
        r.xPerMetre = per_metre(x, unit);
        r.yPerMetre = per_metre(y, unit);
    }
    return r;
}

}  // namespace ondule
