#include "single_run.h"

#include <sys/stat.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "atomic_output.h"
#include "background_encoder.h"
#include "cancellation.h"
#include "decode_limits.h"
#include "dialog_session.h"
#include "errors.h"
#include "image_formats.h"
#include "incremental_decode.h"
#include "message_prefix.h"
#include "metadata.h"
#include "ondule_dialog_items.h"
#include "pixel_conversions.h"
#include "plugin_loader.h"
#include "plugin_run.h"
#include "progress_bar.h"
#include "standard_streams.h"
#include "thread_start.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace ondule {

namespace {

struct RunContext {
    const LoadedPlugin* plugin;
    unsigned threads;  // for the pixel work of one image
    bool showProgress;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Standard output has no name to take an extension from: --format gives it.
FileFormat output_format(const Options& options, const std::string& output) {
    const std::optional<FileFormat> format = format_from_extension(
        names_standard_output(output) ? "standard-output." + options.format : output);
    if (!format)
        throw UsageError(output + ": unknown output format; use " + known_extensions_text());
    if (!is_writable(*format)) throw UsageError(output + ": " + read_only_reason(*format));
    return *format;
}

// Where the encoder writes, and how the finished file reaches the user:
// renamed into place, or copied to standard output.
class Destination {
   public:
    Destination(const std::string& output, bool noClobber) {
        if (names_standard_output(output))
            standardOutput_.emplace();
        else
            file_.emplace(output, noClobber);
    }
    const std::string& path() const {
        return file_ ? file_->temporary_path() : standardOutput_->path();
    }
    void commit() { file_ ? file_->commit() : standardOutput_->commit(); }

   private:
    std::optional<AtomicOutput> file_;
    std::optional<StandardOutputCopy> standardOutput_;
};

std::string shown_input(const std::string& input) {
    return names_standard_input(input) ? kStandardInputName : input;
}

std::string shown_output(const std::string& output) {
    return names_standard_output(output) ? kStandardOutputName : output;
}

// Refuses an OUTPUT that is INPUT, and one that exists under --no-clobber;
// stat() sees through links, so a link to an existing file exists.
void check_output_target(const std::string& input, const std::string& output, bool noClobber) {
    if (names_standard_output(output)) return;
    // Standard input is read whole before OUTPUT is written.
    if (!names_standard_input(input)) refuse_output_naming_input(input, output);
    struct stat out;
    if (stat(output.c_str(), &out) != 0) return;
    if (noClobber) throw Failure(output + ": exists (--no-clobber)");
    if (S_ISDIR(out.st_mode)) throw Failure(output + ": is a folder");
}

Rect area_of(const Options& options, const Image& image, const std::string& input) {
    if (!options.area) return Rect{0, 0, int16_t(image.height), int16_t(image.width)};
    const AreaOption& a = *options.area;
    if (int64_t(a.x) + a.width > image.width || int64_t(a.y) + a.height > image.height)
        throw Failure("--area " + std::to_string(a.x) + "," + std::to_string(a.y) + "," +
                      std::to_string(a.width) + "," + std::to_string(a.height) + ": outside the " +
                      std::to_string(image.width) + "x" + std::to_string(image.height) + " image " +
                      input);
    return Rect{int16_t(a.y), int16_t(a.x), int16_t(a.y + a.height), int16_t(a.x + a.width)};
}

Image load_mask(const std::string& path, const Image& image, const Notify& notify) {
    Image mask;
    try {
        mask = decode_image(path, notify);
    } catch (const Failure& e) {
        throw Failure(std::string("--mask ") + e.what());  // "--mask FILE: reason"
    }
    if (mask.kind != PixelKind::Gray)
        throw Failure("--mask " + path + ": not a greyscale image (it is " + name_of(mask.kind) +
                      ")");
    // The plug-in reads the mask itself, a byte a pixel.
    if (mask.depth == 16) mask = reduced_to_8_bits(mask);
    if (mask.width != image.width || mask.height != image.height)
        throw Failure("--mask " + path + ": " + std::to_string(mask.width) + "x" +
                      std::to_string(mask.height) + ", not the image's size " +
                      std::to_string(image.width) + "x" + std::to_string(image.height));
    return mask;
}

// The output starts as the input outside the area; inside it, every pixel
// comes from the plug-in's tiles.
Image make_output(const Image& source, const Rect& area) {
    Image output = Image::allocate(source.width, source.height, source.kind, source.depth);
    output.icc = source.icc;
    output.notes = source.notes;
    const size_t bpp = source.pixel_bytes();
    for (int y = 0; y < source.height; ++y) {
        if (y < area.top || y >= area.bottom) {
            std::memcpy(output.row(y), source.row(y), source.stride());
            continue;
        }
        std::memcpy(output.row(y), source.row(y), size_t(area.left) * bpp);
        std::memcpy(output.row(y) + area.right * bpp, source.row(y) + area.right * bpp,
                    (size_t(source.width) - area.right) * bpp);
    }
    return output;
}

bool covers(const Rect& area, const Image& image) {
    return area.top == 0 && area.left == 0 && area.bottom == image.height &&
           area.right == image.width;
}

FilterJob make_job(const Options& options, const Image& source, Image& output, const Image* mask,
                   const Rect& area) {
    FilterJob job;
    job.source = &source;
    job.output = &output;
    job.mask = mask;
    job.area = area;
    job.settings = options.settings;
    job.interpolation = options.interpolation;
    job.edge = options.edge;
    return job;
}

// Decoding and encoding overlap the filter, which may wait for decoded
// rows: what is left of encoding after the filter is reported.
void report_timing(const std::string& output, double decode, double filter, double encode) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s: decode %.3f s, filter %.3f s, encode %.3f s after the filter",
                  output.c_str(), decode, filter, encode);
    report(line);
}

bool succeeded(const FilterResult& result) { return result.ok() && !cancellation::requested(); }

void check_result(const FilterResult& result, const std::string& input, const std::string& output,
                  bool withDialog, const std::string& pluginPath) {
    if (cancellation::requested()) throw Cancelled();
    if (!result.hostFault.empty()) throw Failure(input + ": " + result.hostFault);
    if (result.code == 0) return;
    // The plug-in refused a dialog template of its resource file.
    if (DialogFault fault; DecodeDialogFault(result.code, &fault))
        throw Failure(toolbox::resource_file_beside(pluginPath) + ": " +
                      DescribeDialogFault(fault, toolbox::last_dialog_error()));
    if (withDialog && result.code == kResultStopped && !result.alertShown)
        throw Failure(input + ": cancelled; " + output + " not written");
    if (result.alertShown)
        throw Failure(input + ": the plug-in refused to run (it showed its alert " +
                      std::to_string(toolbox::last_alert()) + ")");
    throw Failure(input + ": the filter failed: " + describe_result(result.code));
}

}  // namespace

void refuse_output_naming_input(const std::string& input, const std::string& output) {
    const std::optional<std::string> file = file_of_input(input);
    struct stat out, in;
    if (!file || stat(output.c_str(), &out) != 0 || stat(file->c_str(), &in) != 0) return;
    if (!S_ISDIR(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw UsageError(output + ": is the input file; the input is never overwritten");
}

void report(const std::string& message) { write_line_over_progress(kMessagePrefix + message); }

namespace {

// Filters the file at input, which the checks of filter_file have passed;
// shownInput is its name for the user, output where the user asked for
// the result. Throws Failure, UsageError or Cancelled.
void filter_checked(const Options& options, const std::string& input, const std::string& shownInput,
                    const std::string& output, FileFormat format, const Notify& notify,
                    const RunContext& context) {
    const bool withDialog = options.dialog != DialogKind::None;
    const std::string shownOutput = shown_output(output);
    // The filter starts on the first rows while the decoder reads the rest.
    IncrementalDecode decoding(input, notify, context.threads);
    Image& source = decoding.image();
    if (options.strip) {
        // The sampling is how the pixels were coded, not metadata.
        ImageNotes kept;
        kept.jpegSampling = source.notes.jpegSampling;
        source.icc.clear();
        source.notes = kept;
    }
    const Rect area = area_of(options, source, input);
    const Image mask = options.mask.empty() ? Image() : load_mask(options.mask, source, notify);
    if (cancellation::requested()) throw Cancelled();

    Destination target(output, options.noClobber);
    // The window shows the whole picture, and the pixels outside the area
    // are copied as they are: both need every row.
    if (withDialog || !covers(area, source)) decoding.finish();
    Image result = make_output(source, area);
    if (!options.strip) metadata_for_encoder(input, format, &result.notes, notify);
    FilterJob job = make_job(options, source, result, options.mask.empty() ? nullptr : &mask, area);
    job.threads = context.threads;
    job.sourceRows = &decoding.rows();
    EncodeSettings encoding = options.encoding;
    encoding.threads = context.threads;
    // Only the window shows the result after it is written.
    encoding.forgetEncodedRows = !withDialog;
    std::unique_ptr<DialogSession> session;
    if (withDialog)
        session = std::make_unique<DialogSession>(source, shownInput, options.dialog, notify);
    job.interaction = session.get();
    ProgressBar progress(context.showProgress, "ondule");

    // The encoder writes rows as the filter finishes them. Not with a mask:
    // the plug-in may leave it for the host to blend after the run.
    std::optional<BackgroundEncoder> encoder;
    if (!job.mask) {
        encoder.emplace(result, format, target.path(), shownOutput, encoding, notify, area.top);
        job.rowsFinished = &encoder->rows();
    }
    const FilterResult filtered = run_plugin(*context.plugin, job, progress);
    const auto stage = Clock::now();
    // A decoder that failed half-way says why, as it would have alone.
    std::exception_ptr decodeError;
    try {
        decoding.finish();
    } catch (...) {
        decodeError = std::current_exception();
    }
    if (encoder) encoder->finish(succeeded(filtered) && !decodeError);
    if (decodeError) std::rethrow_exception(decodeError);
    check_result(filtered, input, shownOutput, withDialog, context.plugin->path);
    if (!encoder) encode_image(result, format, target.path(), shownOutput, encoding, notify);
    if (!options.strip)
        copy_metadata(input, format, target.path(), shownOutput, source.notes, notify);
    if (cancellation::requested()) throw Cancelled();
    target.commit();
    if (options.timing)
        report_timing(shownOutput, decoding.seconds(), filtered.seconds, seconds_since(stage));
    if (session) session->show_result(result);
}

// Standard input is read whole first, into a memory file that the codecs
// open by its /proc path; their messages then name it as the user does.
// Throws Failure, UsageError or Cancelled.
void filter_file(const Options& options, const std::string& input, const std::string& output,
                 const RunContext& context) {
    const FileFormat format = output_format(options, output);
    check_output_target(input, output, options.noClobber);
    std::string noDisplay;
    if (options.dialog != DialogKind::None && !DialogSession::display_available(&noDisplay))
        throw UsageError("--dialog: " + noDisplay);
    std::optional<StandardInputCopy> standardInput;
    if (names_standard_input(input)) standardInput.emplace(memory_budget());
    const std::string copied = standardInput ? standardInput->path() : "";
    const auto shown = [&](const std::string& m) {
        return with_shown_name(m, copied, kStandardInputName);
    };
    const Notify notify = [&](const std::string& m) {
        if (!options.quiet) report(shown(m));
    };
    try {
        filter_checked(options, standardInput ? copied : input, shown_input(input), output, format,
                       notify, context);
    } catch (const Failure& e) {
        throw Failure(shown(e.what()));
    } catch (const UsageError& e) {
        throw UsageError(shown(e.what()));
    }
}

int filter_image_reporting(const Options& options, const std::string& input,
                           const std::string& output, const RunContext& context) {
    try {
        filter_file(options, input, output, context);
        return kExitSuccess;
    } catch (const UsageError& e) {
        report(e.what());
        return kExitUsage;
    } catch (const Cancelled&) {
        report(shown_input(input) + ": " + cancellation::describe() + "; " + shown_output(output) +
               " not written");
        return cancellation::exit_status();
    } catch (const Failure& e) {
        report(e.what());
    } catch (const std::bad_alloc&) {
        report(shown_input(input) + ": out of memory");
    } catch (const std::exception& e) {
        report(shown_input(input) + ": " + e.what());
    }
    return kExitFailure;
}

}  // namespace

unsigned threads_per_image(const Options& options, unsigned imagesAtOnce) {
    if (options.threads) return options.threads;
    return std::max(1u, core_count() / std::max(1u, imagesAtOnce));
}

int run_one_image(const Options& options, const std::string& input, const std::string& output,
                  unsigned threads, bool showProgress) {
    LoadedPlugin plugin;
    try {
        check_standard_streams(input, output);
        plugin = load_plugin(options.plugin);
    } catch (const UsageError& e) {
        report(e.what());
        return kExitUsage;
    } catch (const Failure& e) {
        report(e.what());
        return kExitFailure;
    }
    return filter_image_reporting(options, input, output,
                                  RunContext{&plugin, threads, showProgress});
}

}  // namespace ondule
