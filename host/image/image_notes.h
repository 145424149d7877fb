// What a file says about itself beside its pixels and its colour profile:
// kept from the input to the output in whatever form the output's format
// has for it, and dropped with --strip.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondule {

// Pixels per metre on each axis. Without a unit only the ratio of the two
// means anything (PNG pHYs unit 0, JFIF unit 0, TIFF ResolutionUnit 1).
struct Resolution {
    enum class Unit { AspectOnly, Inch, Centimetre };
    double xPerMetre = 0;
    double yPerMetre = 0;
    Unit unit = Unit::Inch;  // the unit the file counted in

    bool known() const { return xPerMetre > 0 && yPerMetre > 0; }
    // In the file's own unit (inch or centimetre); the raw ratio without one.
    double x_in_unit() const;
    double y_in_unit() const;
    static Resolution from_unit(double x, double y, Unit unit);
};

// A JPEG's chroma sampling: the colour planes at full size (4:4:4), half
// as wide (4:2:2), or half as wide and half as high (4:2:0).
enum class ChromaSampling { Full444, Half422, Quarter420 };

// Text in UTF-8 under a keyword; an international one may name its
// language and give the keyword in it.
struct TextNote {
    std::string key;
    std::string text;
    std::string language;
    std::string translatedKey;
};

// When the picture was last changed (PNG tIME), in UTC.
struct ModifiedTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct ImageNotes {
    Resolution resolution;
    // PNG colour chunks: sRGB's rendering intent, gAMA's file gamma, cHRM's
    // white point then red, green and blue, each as x, y.
    std::optional<int> srgbIntent;
    std::optional<double> gamma;
    std::optional<std::array<double, 8>> chromaticities;
    // bKGD in 8-bit samples of the image's kind: one for grey, three for RGB.
    std::vector<uint16_t> background;
    // PNG text chunks, but for those that carry EXIF or XMP, which travel
    // with the other metadata.
    std::vector<TextNote> text;
    std::optional<ModifiedTime> modified;
    // The input's EXIF and XMP for a PNG output's eXIf chunk and XMP text
    // chunk, written with the others: the other formats get theirs after
    // encoding, through exiv2, which would turn a PNG's eXIf into text.
    // WebP's are written by its encoder too, and read by its decoder (EXIF
    // from its TIFF header on) for where exiv2 cannot read them.
    std::vector<uint8_t> exif;
    std::string xmp;
    // A YCbCr JPEG's sampling, for a JPEG output to keep; none for other
    // inputs and for samplings it has no name for.
    std::optional<ChromaSampling> jpegSampling;
    // A PNG whose chunks were all seen, with no eXIf chunk and no text
    // chunk carrying EXIF or XMP: these notes are all its metadata, and a
    // PNG output needs no metadata reader to carry it.
    bool pngWithoutExifOrXmp = false;
};

}  // namespace ondule
