// The codecs whose libraries are heavy to load live in modules of their
// own, beside the plug-in, loaded on the first file of their formats: a run
// that meets none never loads libheif or libjxl, nor what they bring (the
// encoders of AV1 and HEVC, and a vector library whose start alone takes
// some 3 ms), nor libtiff, libwebp, giflib or exiv2, which together cost
// a start more than the rest of the command, nor Little CMS (libjpeg,
// which the JPEG module calls, comes with the command for its thread-local
// block: see host/CMakeLists.txt). The modules leave the host's own
// routines undefined, so that they share the command's state (its budget,
// its stop request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_formats.h"

namespace ondule {

using ModuleDecode = Image (*)(const std::string& path, const Notify& notify,
                               const DecodeProgress* progress);
using ModuleMetadata = ImageNotes (*)(const std::string& path);
using ModuleEncode = void (*)(const Image& image, const std::string& path,
                              const std::string& shownName, const EncodeSettings& settings,
                              const Notify& notify);

// What libondule_heif.so's ondule_heif_codecs() points to.
struct HeifModule {
    ModuleDecode decode;
    ModuleMetadata metadata;
    ModuleEncode encodeAvif;
    ModuleEncode encodeHeif;
};

// What libondule_jxl.so's ondule_jxl_codecs() points to.
struct JxlModule {
    ModuleDecode decode;
    ModuleMetadata metadata;
    ModuleEncode encode;
};

// What the entries of libondule_jpeg.so, libondule_tiff.so,
// libondule_webp.so and libondule_gif.so point to: the functions of
// image_formats.h, which those modules build with hidden symbols, so that
// their own calls never reach the command's forwarders of the same names.
struct JpegModule {
    ModuleDecode decode;
    ModuleEncode encode;
};
struct TiffModule {
    ModuleDecode decode;
    ModuleEncode encode;
};
struct WebpModule {
    ModuleDecode decode;
    ModuleEncode encode;
};
struct GifModule {
    ModuleDecode decode;
};

// What libondule_metadata.so's ondule_metadata_codecs() points to: the
// functions of metadata.h, with hidden symbols too.
struct MetadataModule {
    void (*copy)(const std::string& input, FileFormat format, const std::string& to,
                 const std::string& shownName, const ImageNotes& notes, const Notify& notify);
    void (*forEncoder)(const std::string& input, FileFormat format, ImageNotes* notes,
                       const Notify& notify);
};

// What libondule_cmyk.so's ondule_cmyk_codecs() points to: Little CMS's
// part of cmyk_conversion.h, which the JPEG and TIFF modules reach through
// cmyk_module().
struct CmykModule {
    // A transform of CMYK at `depth` bits to sRGB, and the profile's own
    // name for itself; nothing, with the reason in *why, for a profile that
    // cannot serve.
    void* (*open)(const std::vector<uint8_t>& icc, int depth, std::string* description,
                  std::string* why);
    void (*convert)(const void* transform, const uint8_t* cmyk, uint8_t* rgb, size_t pixels);
    void (*close)(void* transform);
    const std::vector<uint8_t>& (*srgbProfile)();
};

// libondule_cmyk.so's table, loaded on the first call for the image file
// named, which a failure to load it names. The command holds the loader;
// the codec modules call it.
const CmykModule& cmyk_module(const std::string& file);

// The module's functions, inside it; they are reached only through the
// tables above, so that they never meet the forwarders of the same use in
// the command.
namespace in_module {
Image decode_heif(const std::string& path, const Notify& notify, const DecodeProgress* progress);
ImageNotes read_heif_metadata(const std::string& path);
void encode_avif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify);
void encode_heif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify);
Image decode_jxl(const std::string& path, const Notify& notify, const DecodeProgress* progress);
ImageNotes read_jxl_metadata(const std::string& path);
void encode_jxl(const Image& image, const std::string& path, const std::string& shownName,
                const EncodeSettings& settings, const Notify& notify);
void* open_cmyk_transform(const std::vector<uint8_t>& icc, int depth, std::string* description,
                          std::string* why);
void convert_cmyk(const void* transform, const uint8_t* cmyk, uint8_t* rgb, size_t pixels);
void close_cmyk_transform(void* transform);
const std::vector<uint8_t>& srgb_profile_bytes();
}  // namespace in_module

}  // namespace ondule
