#include "plugin_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "block_extent.h"
#include "cancellation.h"
#include "display_service.h"
#include "pixel_handles.h"
#include "resample_queue.h"
#include "toolbox_control/managers.h"

namespace ondule {

namespace {

// What the callbacks, which take no context, work on: one run at a time.
struct ActiveRun {
    const FilterJob* job;
    ResampleQueue* queue;
    ProgressSink* progress;
    const PixelHandles* source;  // what the plug-in is handed for the images' pixels
    const PixelHandles* output;
    bool alertShown = false;
    std::string fault;  // the first impossible request
};
ActiveRun* active = nullptr;

int32_t on_abort() { return cancellation::requested() || active->queue->source_failed() ? 1 : 0; }

// The plug-in counts a tile's rows as it maps them; they are done only once
// they are resampled.
void on_progress(int32_t done, int32_t total) {
    done = int32_t(std::min<int64_t>(done, active->queue->written_pixels()));
    active->progress->update(done, total);
    if (active->job->interaction) active->job->interaction->progress(done, total);
}

// Where the bytes base + extent lie against an image's handles. A block
// that reaches into an image at all must lie wholly in it, its base
// included; buffers of the plug-in's own are its business.
enum class Reach { Elsewhere, Inside, Across };

Reach reach_of(const PixelHandles& image, const uint8_t* base, BlockExtent extent) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(base);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(image.begin());
    const uintptr_t end = reinterpret_cast<uintptr_t>(image.end());
    const uintptr_t first = at + uintptr_t(extent.first), last = at + uintptr_t(extent.last);
    // An extent that wraps round the address space reaches everything.
    const bool wraps = (extent.first < 0) != (first < at) || (extent.last < 0) != (last < at);
    if (wraps) return Reach::Across;
    if (at >= begin && at < end && first >= begin && last < end) return Reach::Inside;
    return last < begin || first >= end ? Reach::Elsewhere : Reach::Across;
}

// The image a block's end lies in: null for the plug-in's own buffer, or
// false when it reaches where it may not (outside its image, or into the
// other image, whose handles stand for samples of another depth and which
// another part of the run reads or writes).
bool place_end(const PixelHandles& own, const PixelHandles& other, const uint8_t* base,
               BlockExtent extent, const PixelHandles** image) {
    if (reach_of(other, base, extent) != Reach::Elsewhere) return false;
    switch (reach_of(own, base, extent)) {
        case Reach::Elsewhere: *image = nullptr; return true;
        case Reach::Inside: *image = &own; return true;
        case Reach::Across: return false;
    }
    return false;
}

// Where a block reads and writes; refused (false) rather than read or
// written out of bounds.
struct BlockPlaces {
    const PixelHandles* source = nullptr;  // null: the plug-in's own buffer
    const PixelHandles* destination = nullptr;
};

bool place_block(const ResampleBlock& b, const ActiveRun& run, BlockPlaces* places) {
    if (b.boundsBottom <= b.boundsTop || b.boundsRight <= b.boundsLeft) return false;
    return place_end(*run.source, *run.output, b.srcBase, source_extent(b), &places->source) &&
           place_end(*run.output, *run.source, b.dstBase, destination_extent(b),
                     &places->destination);
}

// The block with the images' own addresses, strides in bytes, in place of
// the handles.
ResampleBlock with_samples(const ResampleBlock& block, const BlockPlaces& places,
                           SampleSizes* sizes) {
    ResampleBlock b = block;
    if (places.source) {
        sizes->source = places.source->sample_bytes();
        b.srcBase = places.source->sample_of(b.srcBase);
        b.srcRowStride *= sizes->source;
        b.srcColStride *= sizes->source;
    }
    if (places.destination) {
        sizes->destination = places.destination->sample_bytes();
        b.dstBase = places.destination->sample_of(b.dstBase);
        b.dstRowStride *= sizes->destination;
        b.dstColStride *= sizes->destination;
    }
    return b;
}

void resample(const ResampleBlock& block) {
    if (block.rows <= 0 || block.cols <= 0) return;
    BlockPlaces places;
    if (!place_block(block, *active, &places)) {
        if (active->fault.empty())
            active->fault = "the plug-in asked to resample outside the image";
        return;
    }
    SampleSizes sizes;
    const ResampleBlock resolved = with_samples(block, places, &sizes);
    active->queue->submit(resolved, sizes);
}

void on_service(int16_t selector, HostWord* word) {
    switch (selector) {
        case kHostServiceQuery: {
            const HostWord asked = *word;
            *word = (asked == kHostServiceInterpMethod || asked == kHostServiceResample ||
                     asked == kHostServiceDisplay)
                        ? 1
                        : 0;
            break;
        }
        case kHostServiceInterpMethod: *word = active->job->interpolation; break;
        case kHostServiceResample: resample(*reinterpret_cast<const ResampleBlock*>(*word)); break;
        case kHostServiceDisplay:
            // What it draws may come from queued work.
            active->queue->drain();
            *word = display_pixel_map(*reinterpret_cast<const DisplayBlock*>(*word));
            break;
        default: break;
    }
}

bool is_empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

bool inside(const Rect& r, const Image& image) {
    return r.top >= 0 && r.left >= 0 && r.bottom <= image.height && r.right <= image.width;
}

// Points the record's buffers at the rectangles the plug-in asked for;
// false when one lies outside the image.
bool deliver(HostRecord& record, const FilterJob& job, const ActiveRun& run) {
    if (!is_empty(record.srcRect)) {
        if (!inside(record.srcRect, *job.source)) return false;
        record.srcPixels = run.source->at(record.srcRect.top, record.srcRect.left);
        record.srcRowStride = run.source->row_stride();
    }
    if (!is_empty(record.dstRect)) {
        if (!inside(record.dstRect, *job.output)) return false;
        record.dstPixels = run.output->at(record.dstRect.top, record.dstRect.left);
        record.dstRowStride = run.output->row_stride();
    }
    if (job.mask && !is_empty(record.maskArea)) {
        if (!inside(record.maskArea, *job.mask)) return false;
        record.maskPixels =
            const_cast<uint8_t*>(job.mask->row(record.maskArea.top)) + record.maskArea.left;
        record.maskRowStride = int32_t(job.mask->stride());
    }
    return true;
}

// Tiles come band by band, left to right: once a new band starts, every row
// above it is final; once the rectangles are empty, all are.
// They go to the encoder once the queue has written them.
void publish_finished_rows(const HostRecord& record, const FilterJob& job, ResampleQueue& queue) {
    queue.seal();
    if (!job.rowsFinished) return;
    if (is_empty(record.dstRect))
        queue.publish_when_written(*job.rowsFinished, job.output->height);
    else if (record.dstRect.left == job.area.left)
        queue.publish_when_written(*job.rowsFinished, record.dstRect.top);
}

void write_settings(HostRecord& record, const FilterSettings& settings) {
    auto* block = reinterpret_cast<ParamBlock*>(*record.paramHandle);
    if (settings.amount) block->amount = *settings.amount;
    if (settings.ridges) block->ridges = *settings.ridges;
    if (settings.style) block->style = *settings.style;
}

// When the plug-in leaves the mask to the host, the host blends. Sample is
// the image's: uint8_t or uint16_t.
template <typename Sample>
void blend_by_mask(const FilterJob& job) {
    const Image& src = *job.source;
    const int planes = src.planes();
    for (int y = job.area.top; y < job.area.bottom; ++y) {
        const uint8_t* m = job.mask->row(y);
        const auto* s = reinterpret_cast<const Sample*>(src.row(y));
        auto* d = reinterpret_cast<Sample*>(job.output->row(y));
        for (int x = job.area.left; x < job.area.right; ++x)
            for (int p = 0; p < planes; ++p) {
                const size_t i = size_t(x) * planes + p;
                d[i] = Sample((uint32_t(s[i]) * (255 - m[x]) + uint32_t(d[i]) * m[x] + 127) / 255);
            }
    }
}

void apply_mask(const FilterJob& job) {
    if (job.source->sample_bytes() == 2)
        blend_by_mask<uint16_t>(job);
    else
        blend_by_mask<uint8_t>(job);
}

}  // namespace

std::string describe_result(int16_t code) {
    switch (code) {
        case 0: return "no error";
        case memFullErr: return "out of memory";
        case kResultStopped: return "stopped";
        case kErrBadSelector: return "the plug-in does not know a phase it was asked to run";
        default: return "error " + std::to_string(code);
    }
}

namespace {

HostRecord make_record(const FilterJob& job) {
    HostRecord record{};
    record.abortCallback = on_abort;
    record.progressCallback = on_progress;
    record.hostService = on_service;
    record.eventCallback = nullptr;  // no dialog, no windows of our own
    record.planeCount = int16_t(job.source->planes());
    record.colorMode = color_mode_of(job.source->kind);
    record.areaRect = job.area;
    record.maskPresent = job.mask ? 1 : 0;
    record.hostMasks = job.mask ? 1 : 0;
    return record;
}

// One phase; keeps the first non-zero result.
bool call_phase(const LoadedPlugin& plugin, int16_t selector, HostRecord& record,
                FilterResult& result) {
    int16_t code = 0;
    plugin.entry(selector, &record, nullptr, &code);
    if (code != 0 && result.code == 0) result.code = code;
    return code == 0;
}

// Prepare, Start, Continue for as long as the plug-in asks for data, and
// Finish, which releases what Start took whichever way Start ended. The
// queue is written out (or, after a failure, stopped) before Finish.
void drive_phases(const LoadedPlugin& plugin, HostRecord& record, const FilterJob& job,
                  ResampleQueue& queue, FilterResult& result) {
    if (!call_phase(plugin, kSelectorPrepare, record, result)) return;
    bool ok = call_phase(plugin, kSelectorStart, record, result);
    while (ok && ContinueWanted(record, kResultOK)) {
        if (!deliver(record, job, *active)) {
            result.hostFault = "the plug-in asked for pixels outside the image";
            ok = false;
            break;
        }
        ok = call_phase(plugin, kSelectorContinue, record, result);
        if (ok) publish_finished_rows(record, job, queue);
    }
    if (!ok || !active->fault.empty() || !queue.drain()) queue.cancel();
    call_phase(plugin, kSelectorFinish, record, result);
}

// The Parameters phase, with the host's windows handed the events the
// dialog does not take; false when the user cancelled (or it failed).
bool ask_parameters(const LoadedPlugin& plugin, HostRecord& record, const FilterJob& job,
                    FilterResult& result) {
    record.eventCallback = job.interaction->event_routine();
    return call_phase(plugin, kSelectorParameters, record, result);
}

// An amount of 0 moves no pixel, so the area needs no filtering: its rows
// are the input's, copied as they are decoded and handed on to the encoder
// as the filter's would be. (The plug-in's fixed-point stretch of an area
// to a square and back does not bring every pixel back onto itself.)
FilterResult copy_unfiltered(const FilterJob& job, ProgressSink& progress) {
    const auto start = std::chrono::steady_clock::now();
    const Rect& area = job.area;
    const size_t offset = size_t(area.left) * job.source->pixel_bytes();
    const size_t bytes = size_t(area.right - area.left) * job.source->pixel_bytes();
    for (int y = area.top; y < area.bottom && !cancellation::requested(); ++y) {
        if (job.sourceRows && !job.sourceRows->wait_for(y + 1)) break;  // the decoder says why
        std::memcpy(job.output->row(y) + offset, job.source->row(y) + offset, bytes);
        if (job.rowsFinished) job.rowsFinished->publish(y + 1);
        progress.update(y + 1 - area.top, area.bottom - area.top);
    }
    progress.clear();
    FilterResult result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace

FilterResult run_plugin(const LoadedPlugin& plugin, const FilterJob& job, ProgressSink& progress) {
    // With a dialog, the amount confirmed there decides (0 is a cancel there).
    if (job.settings.amount == 0 && !job.interaction) return copy_unfiltered(job, progress);
    const AlphaLayout alpha{job.source->data(), job.source->data() + job.source->byte_count(),
                            job.source->planes(), alpha_plane_of(job.source->kind),
                            job.source->sample_bytes()};
    ResampleQueue queue(job.threads, job.edge, alpha, *job.output,
                        QueueSource{job.source, job.sourceRows});
    const PixelHandles sourceHandles(*job.source), outputHandles(*job.output);
    ActiveRun run{&job, &queue, &progress, &sourceHandles, &outputHandles, false, {}};
    active = &run;
    toolbox::set_alert_handler([](int16_t) {
        active->alertShown = true;
        return int16_t(1);
    });

    HostRecord record = make_record(job);
    FilterResult result;
    // About makes the plug-in create its parameter block, so the chosen
    // values can go in before the run.
    if (call_phase(plugin, kSelectorAbout, record, result)) {
        if (job.interaction)
            job.interaction->seed(*reinterpret_cast<ParamBlock*>(*record.paramHandle));
        write_settings(record, job.settings);
        if (!job.interaction || ask_parameters(plugin, record, job, result)) {
            const auto start = std::chrono::steady_clock::now();
            drive_phases(plugin, record, job, queue, result);
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    queue.cancel();  // a dialog cancelled before any tile leaves nothing behind either
    if (result.hostFault.empty()) result.hostFault = run.fault;
    result.sourceFailed = queue.source_failed();
    if (job.interaction && result.ok())
        job.interaction->confirmed(*reinterpret_cast<ParamBlock*>(*record.paramHandle));
    if (result.ok() && job.mask && record.hostMasks &&
        (!job.sourceRows || job.sourceRows->wait_for(job.area.bottom)))
        apply_mask(job);
    if (record.paramHandle) DisposHandle(record.paramHandle);
    progress.clear();
    result.alertShown = run.alertShown;
    toolbox::set_alert_handler(nullptr);
    active = nullptr;
    return result;
}

}  // namespace ondule
