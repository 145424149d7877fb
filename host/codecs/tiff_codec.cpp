// TIFF through libtiff: the first page, 8-bit or 16-bit samples. Kinds read
// directly, at their depth: grey, grey + alpha, RGB, RGBA and CMYK in one
// plane of interleaved strips; any other layout libtiff can decode (tiles,
// planes, YCbCr, 1-bit, palettes) comes through its RGBA reader at 8 bits,
// as grey when it is grey.
// BigTIFF is read as any TIFF; the output is classic TIFF.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_size.h"
#include "cmyk_conversion.h"
#include "decode_limits.h"
#include "encode_outcome.h"
#include "errors.h"
#include "image_formats.h"
#include "parallel_tiff_strips.h"
#include "pixel_conversions.h"
#include "stdio_file.h"

namespace ondule {

namespace {

// The Deflate compression code that every TIFF reader knows.
constexpr uint16_t kDeflateCompression = 8;
// The code Deflate had before it got 8; readers still meet it.
constexpr uint16_t kOldDeflateCompression = 32946;

// Plain bytes: a thread_local with a destructor registers it on first use,
// and glibc ends the process when it has no memory for that.
thread_local char lastTiffError[512];

void on_tiff_error(const char*, const char* format, va_list args) {
    std::vsnprintf(lastTiffError, sizeof lastTiffError, format, args);
}

void on_tiff_warning(const char*, const char*, va_list) {}

void install_tiff_handlers() {
    TIFFSetErrorHandler(on_tiff_error);
    TIFFSetWarningHandler(on_tiff_warning);
}

struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser() {
        if (tiff) TIFFClose(tiff);
    }
};

std::string tiff_reason(const char* fallback) {
    return lastTiffError[0] ? std::string(lastTiffError) : std::string(fallback);
}

// libtiff's messages for a failed write name the row, not the cause.
std::string write_reason() {
    return errno ? describe_write_error(errno) : tiff_reason("write failed");
}

struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
    uint16_t extraCount = 0, compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    bool tiled = false;
};

TiffLayout read_layout(TIFF* tiff) {
    TiffLayout l;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &l.inkset);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &l.extraCount, &extraTypes);
    l.tiled = TIFFIsTiled(tiff);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    return l;
}

// The kind read scanline by scanline, or nothing when the layout needs the
// RGBA reader.
std::optional<PixelKind> direct_kind(const TiffLayout& l) {
    if ((l.bits != 8 && l.bits != 16) || l.sampleFormat != SAMPLEFORMAT_UINT ||
        l.planar != PLANARCONFIG_CONTIG || l.tiled)
        return std::nullopt;
    const bool grey =
        l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    if (grey && l.samples == 1) return PixelKind::Gray;
    if (grey && l.samples == 2 && l.extraCount == 1) return PixelKind::GrayAlpha;
    if (l.photometric == PHOTOMETRIC_RGB && l.samples == 3) return PixelKind::RGB;
    if (l.photometric == PHOTOMETRIC_RGB && l.samples == 4 && l.extraCount == 1)
        return PixelKind::RGBA;
    if (l.photometric == PHOTOMETRIC_SEPARATED && l.inkset == INKSET_CMYK && l.samples == 4 &&
        l.extraCount == 0)
        return PixelKind::CMYK;
    return std::nullopt;
}

// How many stored bytes one byte of compressed data can at most become;
// 0 for the methods with no such bound.
uint64_t largest_expansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case kDeflateCompression:
        case kOldDeflateCompression: return 1032;
        case COMPRESSION_LZW: return 4096;
        default: return 0;
    }
}

uint64_t strile_count(TIFF* tiff, bool tiled) {
    return tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
}

// Why the strips or tiles cannot all be in the file, or nothing; the
// largest one's stored size in *largest.
std::optional<std::string> striles_beyond_file(TIFF* tiff, const TiffLayout& l, uint64_t fileBytes,
                                               uint64_t* largest) {
    *largest = 0;
    const char* kind = l.tiled ? "tile" : "strip";
    const uint64_t count = strile_count(tiff, l.tiled);
    // Each one takes at least an offset and a byte count of two bytes each.
    if (count > fileBytes / 4)
        return std::to_string(count) + " " + kind + "s declared, more than " +
               describe_bytes(fileBytes) + " can list";
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, uint32_t(i));
        const uint64_t bytes = TIFFGetStrileByteCount(tiff, uint32_t(i));
        *largest = std::max(*largest, bytes);
        if (offset > fileBytes || bytes > fileBytes - offset)
            return std::string(kind) + " " + std::to_string(i) +
                   " lies past the end of the file (" + describe_bytes(fileBytes) + ")";
    }
    return std::nullopt;
}

// What the file declares and what decoding it will allocate: the image,
// the RGBA reader's raster and a decoded strip or tile, the raw data of one.
DeclaredImage declared_tiff(TIFF* tiff, const TiffLayout& l, bool direct, bool alpha,
                            uint64_t fileBytes, uint64_t largestStrile) {
    DeclaredImage d;
    d.width = l.width;
    d.height = l.height;
    d.samplesPerPixel = l.samples;
    d.bitsPerSample = l.bits;
    d.fileBytes = fileBytes;
    if (l.samples < 1 || l.samples > kMaxSamplesPerPixel || l.bits < 1 || l.bits > 64) return d;
    d.decodedPlanes = direct ? l.samples : alpha ? 4 : 3;
    d.decodedSampleBytes = direct && l.bits == 16 ? 2 : 1;
    const uint64_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    const uint64_t decodedStrile = l.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    d.workingBytes = largestStrile + (direct ? TIFFScanlineSize64(tiff)
                                             : d.width * d.height * 4 + decodedStrile * planes);
    if (const uint64_t expansion = largest_expansion(l.compression))
        d.leastDataBytes = d.height * TIFFScanlineSize64(tiff) * planes / expansion;
    return d;
}

void check_declared_tiff(TIFF* tiff, const std::string& path, const TiffLayout& l) {
    const uint64_t fileBytes = file_size_of(TIFFFileno(tiff));
    // The header's own fields first: they bound how many strips there are.
    DeclaredImage header;
    header.width = l.width;
    header.height = l.height;
    header.samplesPerPixel = l.samples;
    header.bitsPerSample = l.bits;
    check_declared_image(path, header);
    uint64_t largest = 0;
    if (const std::optional<std::string> beyond = striles_beyond_file(tiff, l, fileBytes, &largest))
        throw Failure(path + ": truncated file: " + *beyond);
    const std::optional<PixelKind> kind = direct_kind(l);
    check_declared_image(
        path, declared_tiff(tiff, l, kind.has_value(), l.extraCount > 0, fileBytes, largest));
}

// White-is-zero grey made black-is-zero; an alpha plane keeps its sense.
template <typename Sample>
void invert_grey(Sample* row, int width, int planes, Sample white) {
    for (int x = 0; x < width; ++x) row[x * planes] = Sample(white - row[x * planes]);
}

// Each row is read into a band of the conversion instead when there is one.
void read_scanlines(TIFF* tiff, const std::string& path, Image& image, bool minIsWhite,
                    BandConversion* conversion, const DecodeProgress* progress) {
    const size_t inkStride = size_t(image.width) * 4 * image.sample_bytes();
    for (int y = 0; y < image.height; ++y) {
        const int band = y - y % kCmykBandRows;
        uint8_t* row =
            conversion ? conversion->band(band) + size_t(y - band) * inkStride : image.row(y);
        if (TIFFReadScanline(tiff, row, uint32_t(y), 0) < 0)
            throw Failure(path + ": truncated or damaged file (" + tiff_reason("cannot read row") +
                          ")");
        if (conversion && (y + 1 - band == kCmykBandRows || y + 1 == image.height))
            conversion->hand_over(band, y + 1 - band);
        if (minIsWhite && image.depth == 16)
            invert_grey(image.row16(y), image.width, image.planes(), uint16_t(65535));
        else if (minIsWhite)
            invert_grey(image.row(y), image.width, image.planes(), uint8_t(255));
        if ((y % 16 == 15 || y + 1 == image.height) &&
            !rows_decoded(progress, conversion ? conversion->converted_rows() : y + 1))
            throw Cancelled();
    }
    if (conversion && !rows_decoded(progress, conversion->finish())) throw Cancelled();
}

// The conversion of CMYK through its profile, said; nothing for other
// kinds, for CMYK without a profile, and for one whose profile cannot serve
// (said too).
std::unique_ptr<CmykToSrgb> cmyk_conversion(PixelKind kind, const std::vector<uint8_t>& icc,
                                            int depth, const std::string& path,
                                            const Notify& notify) {
    if (kind != PixelKind::CMYK || icc.empty()) return nullptr;
    std::string why;
    std::unique_ptr<CmykToSrgb> toSrgb = CmykToSrgb::from_profile(icc, depth, path, &why);
    notify(toSrgb ? converted_cmyk_notice(path, *toSrgb) : plain_cmyk_notice(path, why));
    return toSrgb;
}

// A palette whose every entry is grey makes a grey image.
bool palette_is_grey(TIFF* tiff, const TiffLayout& l) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (l.bits > 16 || !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
    for (uint32_t i = 0; i < (1u << l.bits); ++i)
        if (red[i] != green[i] || green[i] != blue[i]) return false;
    return true;
}

// The kind that keeps what a layout needs the RGBA reader for: grey stays
// grey at any depth, and so does a palette of greys.
PixelKind general_kind(TIFF* tiff, const TiffLayout& l) {
    const bool alpha = l.extraCount > 0;
    const bool grey =
        l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    if ((grey && l.samples == 1 + l.extraCount) ||
        (l.photometric == PHOTOMETRIC_PALETTE && palette_is_grey(tiff, l)))
        return alpha ? PixelKind::GrayAlpha : PixelKind::Gray;
    return alpha ? PixelKind::RGBA : PixelKind::RGB;
}

// What was read as something else, in words; empty when nothing was.
std::string conversion_notice(const TiffLayout& l, PixelKind kind) {
    if (l.photometric == PHOTOMETRIC_PALETTE)
        return std::to_string(l.bits) + "-bit palette read as 8-bit " + name_of(kind);
    if (l.bits == 1) return std::string("1-bit image read as 8-bit ") + name_of(kind);
    if (l.bits != 8) return std::to_string(l.bits) + "-bit samples read as 8 bits";
    return "";
}

// libtiff's general reader: 8-bit RGBA, top row first; a grey kind takes
// the red sample.
void read_through_rgba(TIFF* tiff, const std::string& path, Image& image) {
    std::vector<uint32_t> rgba(size_t(image.width) * size_t(image.height));
    if (!TIFFReadRGBAImageOriented(tiff, uint32_t(image.width), uint32_t(image.height), rgba.data(),
                                   ORIENTATION_TOPLEFT, 0)) {
        const std::string reason = tiff_reason("cannot decode");
        if (reason.find("Read error") != std::string::npos)
            throw Failure(path + ": truncated or damaged file (" + reason + ")");
        throw Failure(path + ": unsupported TIFF (" + reason + ")");
    }
    const int planes = image.planes();
    const int alpha = alpha_plane_of(image.kind);
    const bool colour = planes >= 3;
    for (int y = 0; y < image.height; ++y) {
        uint8_t* out = image.row(y);
        const uint32_t* in = rgba.data() + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width; ++x, out += planes) {
            out[0] = uint8_t(TIFFGetR(in[x]));
            if (colour) {
                out[1] = uint8_t(TIFFGetG(in[x]));
                out[2] = uint8_t(TIFFGetB(in[x]));
            }
            if (alpha >= 0) out[alpha] = uint8_t(TIFFGetA(in[x]));
        }
    }
}

Resolution::Unit unit_of(uint16_t resolutionUnit) {
    switch (resolutionUnit) {
        case RESUNIT_INCH: return Resolution::Unit::Inch;
        case RESUNIT_CENTIMETER: return Resolution::Unit::Centimetre;
        default: return Resolution::Unit::AspectOnly;
    }
}

Resolution resolution_of(TIFF* tiff) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) ||
        !TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y))
        return {};
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    return Resolution::from_unit(x, y, unit_of(unit));
}

// WhitePoint and PrimaryChromaticities, which say what the colours mean
// as a PNG's cHRM does: kept only when the file has both.
std::optional<std::array<double, 8>> chromaticities_of(TIFF* tiff) {
    float* white = nullptr;
    float* primaries = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_WHITEPOINT, &white) ||
        !TIFFGetField(tiff, TIFFTAG_PRIMARYCHROMATICITIES, &primaries))
        return std::nullopt;
    return std::array<double, 8>{white[0],     white[1],     primaries[0], primaries[1],
                                 primaries[2], primaries[3], primaries[4], primaries[5]};
}

void set_chromaticities(TIFF* tiff, const std::optional<std::array<double, 8>>& c) {
    if (!c) return;
    float white[2] = {float((*c)[0]), float((*c)[1])};
    float primaries[6];
    for (int i = 0; i < 6; ++i) primaries[i] = float((*c)[size_t(i) + 2]);
    TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
    TIFFSetField(tiff, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
}

void set_resolution(TIFF* tiff, const Resolution& resolution) {
    if (!resolution.known()) return;
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(resolution.x_in_unit()));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(resolution.y_in_unit()));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT,
                 resolution.unit == Resolution::Unit::Inch         ? RESUNIT_INCH
                 : resolution.unit == Resolution::Unit::Centimetre ? RESUNIT_CENTIMETER
                                                                   : RESUNIT_NONE);
}

}  // namespace

Image decode_tiff(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    install_tiff_handlers();
    lastTiffError[0] = 0;
    TiffCloser tiff{TIFFOpen(path.c_str(), "r")};
    if (!tiff.tiff)
        throw Failure(path + ": truncated or damaged TIFF (" + tiff_reason("no directory") + ")");
    const TiffLayout layout = read_layout(tiff.tiff);
    if (layout.width == 0 || layout.height == 0) throw Failure(path + ": TIFF without pixels");
    check_declared_tiff(tiff.tiff, path, layout);
    if (TIFFNumberOfDirectories(tiff.tiff) > 1) notify(path + ": only the first page is read");

    // The profile before the pixels, so that the image is whole but for its
    // rows when decoding starts.
    std::vector<uint8_t> icc;
    uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff.tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile) {
        const auto* bytes = static_cast<const uint8_t*>(profile);
        icc.assign(bytes, bytes + profileLength);
    }
    Image image;
    if (const std::optional<PixelKind> kind = direct_kind(layout)) {
        const std::unique_ptr<CmykToSrgb> toSrgb =
            cmyk_conversion(*kind, icc, layout.bits, path, notify);
        image = Image::allocate(int(layout.width), int(layout.height),
                                toSrgb ? PixelKind::RGB : *kind, layout.bits);
        image.icc = toSrgb ? toSrgb->srgb_profile() : std::move(icc);
        image.notes.resolution = resolution_of(tiff.tiff);
        image.notes.chromaticities = chromaticities_of(tiff.tiff);
        std::unique_ptr<BandConversion> conversion;
        if (toSrgb)
            conversion = std::make_unique<BandConversion>(*toSrgb, image, kCmykBandRows,
                                                          progress ? progress->threads : 1);
        decoding_started(progress, image);
        read_scanlines(tiff.tiff, path, image, layout.photometric == PHOTOMETRIC_MINISWHITE,
                       conversion.get(), progress);
    } else {
        image =
            Image::allocate(int(layout.width), int(layout.height), general_kind(tiff.tiff, layout));
        // libtiff's reader makes inks RGB its own plain way; the inks'
        // profile describes none of its colours.
        const bool inkProfile = layout.photometric == PHOTOMETRIC_SEPARATED && !icc.empty();
        if (inkProfile)
            notify(path +
                   ": CMYK in this layout is read as RGB the plain way, without its colour "
                   "profile");
        else
            image.icc = std::move(icc);
        image.notes.resolution = resolution_of(tiff.tiff);
        image.notes.chromaticities = chromaticities_of(tiff.tiff);
        decoding_started(progress, image);
        read_through_rgba(tiff.tiff, path, image);
        if (!rows_decoded(progress, image.height)) throw Cancelled();
        const std::string notice = conversion_notice(layout, image.kind);
        if (!notice.empty()) notify(path + ": " + notice);
    }
    return image;
}

void encode_tiff(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify&) {
    install_tiff_handlers();
    lastTiffError[0] = 0;
    errno = 0;
    TiffCloser tiff{TIFFOpen(path.c_str(), "w")};
    if (!tiff.tiff) throw write_failure(shownName, write_reason());
    TIFF* t = tiff.tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.planes()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(image.depth));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    switch (image.kind) {
        case PixelKind::Gray:
        case PixelKind::GrayAlpha:
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            break;
        case PixelKind::RGB:
        case PixelKind::RGBA: TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB); break;
        case PixelKind::CMYK:
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
            TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
            break;
    }
    if (has_alpha(image.kind)) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    if (settings.compression > 0) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, kDeflateCompression);
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, settings.compression);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, tiff_rows_per_strip(image));
    set_resolution(t, image.notes.resolution);
    set_chromaticities(t, image.notes.chromaticities);
    if (!image.icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(image.icc.size()), image.icc.data());
    check_outcome(write_tiff_strips(t, image, settings), shownName, write_reason);
    errno = 0;
    if (!TIFFFlush(t)) throw write_failure(shownName, write_reason());
}

}  // namespace ondule
