// The codecs of a build configured without their library: the formats stay
// in the table, so that their files are still known, and say what is missing.
#include "errors.h"
#include "image_formats.h"

namespace ondule {

namespace {

[[noreturn, maybe_unused]] void lacking(const std::string& file, const char* format,
                                        const char* library) {
    throw Failure(file + ": " + format + " support needs " + library + ", which this build lacks");
}

}  // namespace

#ifndef ONDULE_HAVE_LIBHEIF
// A file's brands do not tell AVIF from HEIF when they are only the general
// ones; its extension does in practice.
Image decode_heif(const std::string& path, const Notify&, const DecodeProgress*) {
    const std::optional<FileFormat> format = format_from_extension(path);
    lacking(path, format == FileFormat::AVIF ? "AVIF" : "HEIF", "libheif");
}
ImageNotes read_heif_metadata(const std::string&) { return {}; }
void encode_avif(const Image&, const std::string&, const std::string& shownName,
                 const EncodeSettings&, const Notify&) {
    lacking(shownName, "AVIF", "libheif");
}
void encode_heif(const Image&, const std::string&, const std::string& shownName,
                 const EncodeSettings&, const Notify&) {
    lacking(shownName, "HEIF", "libheif");
}
#endif

#ifndef ONDULE_HAVE_LIBJXL
Image decode_jxl(const std::string& path, const Notify&, const DecodeProgress*) {
    lacking(path, "JPEG XL", "libjxl");
}
ImageNotes read_jxl_metadata(const std::string&) { return {}; }
void encode_jxl(const Image&, const std::string&, const std::string& shownName,
                const EncodeSettings&, const Notify&) {
    lacking(shownName, "JPEG XL", "libjxl");
}
#endif

}  // namespace ondule
