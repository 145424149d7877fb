// The command's side of the codec modules: each format's functions in the
// table forward to its module, loaded once, on first use; a build without
// the library, or a module that cannot be loaded, says so naming the file.
#include "codec_modules.h"

#include <dlfcn.h>

#include <mutex>

#include "errors.h"
#include "executable_folder.h"
#include "metadata.h"
#include "quiet_stderr.h"
#include "whole_file.h"

namespace ondule {
namespace {

[[noreturn, maybe_unused]] void lacking(const std::string& file, const char* format,
                                        const char* library) {
    throw Failure(file + ": " + format + " support needs " + library + ", which this build lacks");
}

// The module's table, or the reason it cannot be had.
struct Loaded {
    const void* table = nullptr;
    std::string failure;
};

Loaded load_module(const char* file, const char* entry) {
    Loaded loaded;
    std::string path;
    try {
        path = beside_or_installed(file);
    } catch (const Failure& e) {
        loaded.failure = e.what();
        return loaded;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = const void* (*)();
    const Entry get = module ? reinterpret_cast<Entry>(dlsym(module, entry)) : nullptr;
    if (get) loaded.table = get();
    if (!loaded.table) {
        const char* error = dlerror();
        std::string why = error ? error : "no entry " + std::string(entry);
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);  // named already
        loaded.failure = "cannot load " + path + ": " + why;
    }
    return loaded;
}

template <typename Table>
const Table& module_table(const char* file, const char* entry, const std::string& shownFile) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [&] { loaded = load_module(file, entry); });
    if (!loaded.table) throw Failure(shownFile + ": " + loaded.failure);
    return *static_cast<const Table*>(loaded.table);
}

// A file's brands do not tell AVIF from HEIF when they are only the general
// ones; its extension does in practice.
const char* heif_kind(const std::string& path) {
    return format_from_extension(path) == FileFormat::AVIF ? "AVIF" : "HEIF";
}

[[maybe_unused]] const HeifModule& heif(const std::string& file, const char* format) {
#ifdef ONDULE_HAVE_LIBHEIF
    (void)format;
    return module_table<HeifModule>("libondule_heif.so", "ondule_heif_codecs", file);
#else
    lacking(file, format, "libheif");
#endif
}

[[maybe_unused]] const JxlModule& jxl(const std::string& file) {
#ifdef ONDULE_HAVE_LIBJXL
    return module_table<JxlModule>("libondule_jxl.so", "ondule_jxl_codecs", file);
#else
    lacking(file, "JPEG XL", "libjxl");
#endif
}

const JpegModule& jpeg(const std::string& file) {
    return module_table<JpegModule>("libondule_jpeg.so", "ondule_jpeg_codecs", file);
}

#ifdef ONDULE_TIFF_MODULE
const TiffModule& tiff(const std::string& file) {
    return module_table<TiffModule>("libondule_tiff.so", "ondule_tiff_codecs", file);
}
#endif

#ifdef ONDULE_WEBP_MODULE
const WebpModule& webp(const std::string& file) {
    return module_table<WebpModule>("libondule_webp.so", "ondule_webp_codecs", file);
}
#endif

#ifdef ONDULE_GIF_MODULE
const GifModule& gif(const std::string& file) {
    return module_table<GifModule>("libondule_gif.so", "ondule_gif_codecs", file);
}
#endif

const MetadataModule& metadata_module(const std::string& file) {
    return module_table<MetadataModule>("libondule_metadata.so", "ondule_metadata_codecs", file);
}

// A PNG read whole whose notes hold all its metadata, for a PNG output:
// nothing to carry that the encoder does not write from the notes, and
// nothing lost.
bool nothing_for_the_metadata_reader(const std::string& input, FileFormat format,
                                     const ImageNotes& notes) {
    return !file_of_input(input) || (format == FileFormat::PNG && notes.pngWithoutExifOrXmp);
}

// The host routines that only the modules call, called here so that every
// command with the codecs links them, and so exports them; never run.
[[gnu::used]] void routines_only_the_modules_call(const Image& image) {
    const QuietStderr quiet;
    whole_file("");
    (void)image.view();
}

}  // namespace

const CmykModule& cmyk_module(const std::string& file) {
    return module_table<CmykModule>("libondule_cmyk.so", "ondule_cmyk_codecs", file);
}

Image decode_jpeg(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    return jpeg(path).decode(path, notify, progress);
}

void encode_jpeg(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    jpeg(shownName).encode(image, path, shownName, settings, notify);
}

Image decode_heif(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    return heif(path, heif_kind(path)).decode(path, notify, progress);
}

ImageNotes read_heif_metadata(const std::string& path) {
    return heif(path, heif_kind(path)).metadata(path);
}

void encode_avif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    heif(shownName, "AVIF").encodeAvif(image, path, shownName, settings, notify);
}

void encode_heif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    heif(shownName, "HEIF").encodeHeif(image, path, shownName, settings, notify);
}

Image decode_jxl(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    return jxl(path).decode(path, notify, progress);
}

ImageNotes read_jxl_metadata(const std::string& path) { return jxl(path).metadata(path); }

void encode_jxl(const Image& image, const std::string& path, const std::string& shownName,
                const EncodeSettings& settings, const Notify& notify) {
    jxl(shownName).encode(image, path, shownName, settings, notify);
}

#ifdef ONDULE_TIFF_MODULE
Image decode_tiff(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    return tiff(path).decode(path, notify, progress);
}

void encode_tiff(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    tiff(shownName).encode(image, path, shownName, settings, notify);
}
#endif

#ifdef ONDULE_WEBP_MODULE
Image decode_webp(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    return webp(path).decode(path, notify, progress);
}

void encode_webp(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    webp(shownName).encode(image, path, shownName, settings, notify);
}
#endif

#ifdef ONDULE_GIF_MODULE
Image decode_gif(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    return gif(path).decode(path, notify, progress);
}
#endif

void copy_metadata(const std::string& input, FileFormat format, const std::string& to,
                   const std::string& shownName, const ImageNotes& notes, const Notify& notify) {
    if (nothing_for_the_metadata_reader(input, format, notes)) return;
    metadata_module(shownName).copy(input, format, to, shownName, notes, notify);
}

void metadata_for_encoder(const std::string& input, FileFormat format, ImageNotes* notes,
                          const Notify& notify) {
    if (nothing_for_the_metadata_reader(input, format, *notes)) return;
    metadata_module(input).forEncoder(input, format, notes, notify);
}

}  // namespace ondule

#if defined(__SANITIZE_ADDRESS__) && defined(ONDULE_HAVE_LIBHEIF)
// x265 3.5 keeps copies of its parameters, and a few buffers, past the
// closing of every encoder, and dav1d through libheif 1.15 a picture of a
// damaged AV1 stream: their own leaks, which a leak check of the command
// would otherwise take for the command's. Here, not in the module: the
// leak checker asks the command for them when it starts.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\nleak:libdav1d.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
