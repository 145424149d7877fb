#include "plugin_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "block_extent.h"
#include "cancellation.h"
#include "core_spread.h"
#include "display_service.h"
#include "pixel_handles.h"
#include "resample_queue.h"
#include "thread_start.h"
#include "tile_dealer.h"
#include "toolbox_control/managers.h"

namespace ondule {

namespace {

// One copy of the plug-in with its own record, for the same job as the
// others; its resampling runs inline, on the thread that runs the copy.
struct Instance {
    MainEntryProc entry = nullptr;
    HostRecord record{};
    std::unique_ptr<ResampleQueue> queue;
    TileDealer::Run tiles;           // those it has taken and not rendered
    bool prepared = false;           // Finish is due
    Rect asked{}, askedMask{};       // the source and mask Start asked for
    std::atomic<int32_t> mapped{0};  // pixels the plug-in counts as done
    std::string fault;               // its first impossible request
    bool outOfMemory = false;        // a resample could not be queued
};

// What the callbacks, which take no context, work on: one run at a time,
// and on each thread the instance it runs. Only the caller's thread shows
// progress and answers the windows; the others only count.
struct ActiveRun {
    const FilterJob* job = nullptr;
    ProgressSink* progress = nullptr;
    const PixelHandles* source = nullptr;  // what the plug-in is handed for the images' pixels
    const PixelHandles* output = nullptr;
    AlphaLayout alpha{};
    std::thread::id reporter;
    int reporterCore = -1;  // where the caller's thread ran as the run began
    std::vector<std::unique_ptr<Instance>> instances;  // all made before a helper starts
    TileDealer* dealer = nullptr;
    std::atomic<bool> alertShown{false};
    std::atomic<int32_t> total{0};                       // pixels, as the plug-in counts them
    std::chrono::steady_clock::time_point lastReport{};  // the reporter's own
    // The first failure of any instance, which stops them all.
    std::atomic<bool> stopping{false};
    std::mutex failureMutex;
    int16_t failureCode = 0;
    std::string failureFault;
};
ActiveRun* active = nullptr;
thread_local Instance* current = nullptr;

constexpr auto kReportInterval = std::chrono::milliseconds(5);

int32_t on_abort() {
    return cancellation::requested() || active->stopping.load(std::memory_order_relaxed) ||
                   current->outOfMemory || current->queue->source_failed()
               ? 1
               : 0;
}

// The plug-ins count rows as they map them; they are done only once they
// are resampled.
void report_progress() {
    int64_t mapped = 0, written = 0;
    for (const auto& instance : active->instances) {
        mapped += instance->mapped.load(std::memory_order_relaxed);
        written += instance->queue->written_pixels();
    }
    const int32_t done = int32_t(std::min(mapped, written)), total = active->total;
    if (total <= 0) return;
    active->progress->update(done, total);
    if (active->job->interaction) active->job->interaction->progress(done, total);
}

// Called for every row: what is shared is written only when it changes,
// and the others' counts are gathered only every few milliseconds, since
// each read of them takes their cache line from the thread that writes it.
void on_progress(int32_t done, int32_t total) {
    current->mapped.store(done, std::memory_order_relaxed);
    if (active->total.load(std::memory_order_relaxed) != total)
        active->total.store(total, std::memory_order_relaxed);
    if (std::this_thread::get_id() != active->reporter) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - active->lastReport < kReportInterval) return;
    active->lastReport = now;
    report_progress();
}

// Stops every instance; the first failure is the run's.
void fail(int16_t code, const std::string& fault) {
    std::lock_guard lock(active->failureMutex);
    if (active->stopping) return;
    active->failureCode = code;
    active->failureFault = fault;
    active->stopping = true;
    if (active->dealer) active->dealer->stop();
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
        if (current->fault.empty())
            current->fault = "the plug-in asked to resample outside the image";
        return;
    }
    SampleSizes sizes;
    const ResampleBlock resolved = with_samples(block, places, &sizes);
    current->queue->submit(resolved, sizes);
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
        // Nothing the host throws may pass through the plug-in's frames.
        case kHostServiceResample: try { resample(*reinterpret_cast<const ResampleBlock*>(*word));
            } catch (const std::bad_alloc&) {
                current->outOfMemory = true;
            }
            break;
        case kHostServiceDisplay:
            try {
                // What it draws may come from queued work.
                current->queue->drain();
                *word = display_pixel_map(*reinterpret_cast<const DisplayBlock*>(*word));
            } catch (const std::bad_alloc&) {
                *word = memFullErr;
            }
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

ParamBlock& parameters_of(const Instance& instance) {
    return *reinterpret_cast<ParamBlock*>(*instance.record.paramHandle);
}

Instance& add_instance(ActiveRun& run, MainEntryProc entry) {
    const FilterJob& job = *run.job;
    auto instance = std::make_unique<Instance>();
    instance->entry = entry;
    instance->record = make_record(job);
    instance->queue = std::make_unique<ResampleQueue>(1, job.edge, run.alpha, *job.output,
                                                      QueueSource{job.source, job.sourceRows});
    run.instances.push_back(std::move(instance));
    return *run.instances.back();
}

int16_t call(Instance& instance, int16_t selector) {
    current = &instance;
    int16_t code = 0;
    instance.entry(selector, &instance.record, nullptr, &code);
    return code;
}

// One phase on the caller's thread; keeps the first non-zero result.
bool call_phase(Instance& instance, int16_t selector, FilterResult& result) {
    const int16_t code = call(instance, selector);
    if (code != 0 && result.code == 0) result.code = code;
    return code == 0;
}

// Finish is due once Prepare has run, whichever way Start ends.
bool prepare_and_start(Instance& instance, FilterResult& result) {
    if (!call_phase(instance, kSelectorPrepare, result)) return false;
    instance.prepared = true;
    if (!call_phase(instance, kSelectorStart, result)) return false;
    instance.asked = instance.record.srcRect;
    instance.askedMask = instance.record.maskArea;
    return true;
}

// One Continue call on the tile the host chose, written out before the
// next; false when the run stops. The plug-in's own move to the next tile
// is overruled by the next tile dealt.
bool render_tile(Instance& instance, const Rect& tile) {
    HostRecord& record = instance.record;
    record.srcRect = instance.asked;
    record.maskArea = instance.askedMask;
    record.dstRect = tile;
    if (!deliver(record, *active->job, *active)) {
        fail(0, "the plug-in asked for pixels outside the image");
        return false;
    }
    const int16_t code = call(instance, kSelectorContinue);
    if (instance.outOfMemory) {
        fail(memFullErr, "");
        return false;
    }
    if (code != 0 || !instance.fault.empty()) {
        fail(code, instance.fault);
        return false;
    }
    if (!instance.queue->drain()) {
        fail(0, "");
        return false;
    }
    return true;
}

void render_tiles(Instance& instance, TileDealer& dealer) {
    Rect tile;
    size_t index;
    while (dealer.next(instance.tiles, &tile, &index) && render_tile(instance, tile))
        dealer.written(index);
}

// The instances beyond the first, each on a thread of its own, started
// from the values the first one was given (or, with a dialog, confirmed).
// With a dialog they are started one after another on the caller's
// thread, which owns the window. Without one they are loaded by a thread
// that then runs the last one, and each is prepared and started on its
// own thread: beside the first one's tiles once their number is known, or,
// on an area large enough to have a tile for every thread, beside the
// first one's own Prepare and Start, waiting for the tiles it chooses.
// Instance i's thread begins on the i-th core after the caller's.
class HelperInstances {
   public:
    HelperInstances(ActiveRun& run, const LoadedPlugin& plugin) : run_(run), plugin_(plugin) {}
    ~HelperInstances() {
        release(nullptr);
        join();
    }

    // Instances 1 ... count - 1 are made already, not loaded.
    void start_here(size_t count, TileDealer& dealer) {
        take_parameters();
        release(&dealer);
        for (size_t i = 1; i < count; ++i)
            if (!start_one(i) || !spawn(i, &HelperInstances::work)) return;
    }

    // A starter that cannot start leaves the first instance alone.
    void start_beside(size_t count, TileDealer& dealer) {
        release(&dealer);
        start_starter(count);
    }

    // Before the first instance is prepared; release() hands them the
    // tiles.
    void start_early(size_t count) { start_starter(count); }

    // The tiles for the instances started early, or none when the first
    // one did not get as far as its tiles. Once only.
    void release(TileDealer* dealer) {
        std::lock_guard lock(mutex_);
        if (released_) return;
        dealer_ = dealer;
        released_ = true;
        changed_.notify_all();
    }

    // Until every helper is out of tiles, showing their progress meanwhile.
    void wait() {
        std::unique_lock lock(mutex_);
        while (working_ > 0) {
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            report_progress();
            lock.lock();
        }
    }

    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

   private:
    // The first instance's values, before a helper starts.
    void take_parameters() { parameters_ = parameters_of(*run_.instances.front()); }

    void start_starter(size_t count) {
        if (count < 2) return;
        take_parameters();
        std::lock_guard lock(mutex_);
        ++working_;
        if (!add_thread(threads_, [this, count] { guarded([&] { starter(count); }); })) --working_;
    }

    // Loads, prepares and starts one; false when the run cannot go on, no
    // tile is left for it or no more copies can be loaded.
    bool start_one(size_t index) { return load_one(index) && start_loaded(*run_.instances[index]); }

    // False when no tile is left for it or no more copies can be loaded.
    bool load_one(size_t index) {
        if (tiles_gone()) return false;  // the others were quicker
        Instance& instance = *run_.instances[index];
        instance.entry = plugin_.instance(index);
        return instance.entry != nullptr;  // else the system's limits: with fewer
    }

    bool tiles_gone() {
        std::lock_guard lock(mutex_);
        return released_ && (!dealer_ || dealer_->exhausted());
    }

    bool start_loaded(Instance& instance) {
        FilterResult result;
        if (call_phase(instance, kSelectorAbout, result)) {
            parameters_of(instance) = parameters_;
            if (prepare_and_start(instance, result)) return true;
        }
        fail(result.code, "");
        return false;
    }

    bool spawn(size_t index, void (HelperInstances::*body)(size_t)) {
        std::lock_guard lock(mutex_);
        ++working_;
        if (add_thread(threads_, [this, index, body] { guarded([&] { (this->*body)(index); }); }))
            return true;
        --working_;
        return false;
    }

    // Every helper thread's body, which ends here once whatever it meets:
    // memory that runs out in a copy's start or in its tiles stops the run.
    // Taken as it is: wrapping it in a std::function could allocate, and
    // throw, before the handler is reached.
    template <class Body>
    void guarded(const Body& body) {
        try {
            body();
        } catch (const std::bad_alloc&) {
            fail(memFullErr, "");
        }
        ended();
    }

    // Loads the copies one after another, and each is prepared and started
    // on its own thread beside the others: building the plug-in's tables is
    // most of an instance's start, and without a window the routines that
    // Prepare and Start call (memory, the cursor) keep their own locks.
    void starter(size_t count) {
        size_t last = 0;
        for (size_t i = 1; i < count && load_one(i); ++i) {
            // Too few threads: this one starts and renders the last loaded.
            if (i + 1 == count || !spawn(i, &HelperInstances::start_and_work)) {
                last = i;
                break;
            }
        }
        if (last > 0) start_and_work(last);
    }

    void start_and_work(size_t index) {
        move_to_core_after(run_.reporterCore, unsigned(index));
        if (start_loaded(*run_.instances[index])) render(index);
    }

    void work(size_t index) {
        move_to_core_after(run_.reporterCore, unsigned(index));
        render(index);
    }

    // Once the tiles are there.
    void render(size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return released_; });
        TileDealer* dealer = dealer_;
        lock.unlock();
        if (dealer) render_tiles(*run_.instances[index], *dealer);
    }

    void ended() {
        std::lock_guard lock(mutex_);
        --working_;
        changed_.notify_all();
    }

    ActiveRun& run_;
    const LoadedPlugin& plugin_;
    ParamBlock parameters_{};
    std::mutex mutex_;  // over threads_, working_, released_ and dealer_
    std::vector<std::thread> threads_;
    std::condition_variable changed_;
    int working_ = 0;
    bool released_ = false;
    TileDealer* dealer_ = nullptr;
};

// With a dialog, the first Continue call runs on the first instance alone:
// the plug-in may hold its dialog back until then. Whether it rendered the
// tile instead shows in what it wrote. False when the run ends here.
bool run_first_call(Instance& first, TileDealer& dealer,
                    std::optional<std::pair<Rect, size_t>>* held) {
    Rect tile;
    size_t index;
    if (!dealer.next(first.tiles, &tile, &index) || !render_tile(first, tile)) return false;
    if (first.queue->written_pixels() > 0) {
        dealer.written(index);
        return true;
    }
    if (!ContinueWanted(first.record, kResultOK)) return false;  // nothing to do after all
    *held = std::pair{tile, index};
    return true;
}

// False when the system gave no memory for them.
bool add_instances(ActiveRun& run, size_t count) {
    try {
        while (run.instances.size() < count) add_instance(run, nullptr);
        return true;
    } catch (const std::bad_alloc&) {
        fail(memFullErr, "");
        return false;
    }
}

// Deals the tiles out to as many instances as the job has threads, no more
// than there are tiles, each rendering the tiles it takes; or to those
// started early. The instances are all made before any thread starts, so
// that the caller's thread can add up their progress while the others are
// loaded.
void deal_tiles(ActiveRun& run, HelperInstances& helpers, bool startedEarly, TileDealer& dealer) {
    Instance& first = *run.instances.front();
    std::optional<std::pair<Rect, size_t>> held;
    if (run.job->interaction && !run_first_call(first, dealer, &held)) return;
    if (startedEarly) {
        helpers.release(&dealer);
    } else {
        const size_t count = std::min<size_t>(std::max(1u, run.job->threads), dealer.count());
        if (!add_instances(run, count)) return;
        if (run.job->interaction)
            helpers.start_here(count, dealer);
        else
            helpers.start_beside(count, dealer);
    }
    current = &first;
    if (!held || render_tile(first, held->first)) {
        if (held) dealer.written(held->second);
        render_tiles(first, dealer);
    }
}

// Below this many pixels of the area a thread, the helpers wait for the
// first instance's tiles before they start: a tile of 256 x 256 has as
// many, and smaller tiles only make more of them, so that above it every
// helper started early has tiles to render.
constexpr int64_t kAreaPixelsPerEarlyHelper = 256 * 256;

bool start_helpers_early(const FilterJob& job) {
    const int64_t pixels =
        int64_t(job.area.bottom - job.area.top) * int64_t(job.area.right - job.area.left);
    return !job.interaction && job.threads > 1 &&
           pixels >= int64_t(job.threads) * kAreaPixelsPerEarlyHelper;
}

// Prepare and Start, the tiles, and Finish on every instance that was
// prepared; the queues are written out (or, after a failure, stopped)
// before Finish.
void drive_instances(const LoadedPlugin& plugin, ActiveRun& run, FilterResult& result) {
    Instance& first = *run.instances.front();
    const FilterJob& job = *run.job;
    {
        HelperInstances helpers(run, plugin);
        const bool early = start_helpers_early(job) && add_instances(run, job.threads);
        if (early) helpers.start_early(job.threads);
        if (prepare_and_start(first, result) && ContinueWanted(first.record, kResultOK)) {
            TileDealer dealer(job.area, first.record.dstRect, job.threads, job.rowsFinished,
                              job.output->height);
            run.dealer = &dealer;
            deal_tiles(run, helpers, early, dealer);
            helpers.wait();
            helpers.join();
            run.dealer = nullptr;
        }
    }
    if (result.code == 0) result.code = run.failureCode;
    if (result.hostFault.empty()) result.hostFault = run.failureFault;
    for (const auto& instance : run.instances) {
        if (run.stopping || !instance->fault.empty() || !instance->queue->drain())
            instance->queue->cancel();
        if (instance->prepared) call_phase(*instance, kSelectorFinish, result);
    }
}

// The Parameters phase, with the host's windows handed the events the
// dialog does not take; false when the user cancelled (or it failed).
bool ask_parameters(Instance& first, const FilterJob& job, FilterResult& result) {
    first.record.eventCallback = job.interaction->event_routine();
    return call_phase(first, kSelectorParameters, result);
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
    const PixelHandles sourceHandles(*job.source), outputHandles(*job.output);
    ActiveRun run;
    run.job = &job;
    run.progress = &progress;
    run.source = &sourceHandles;
    run.output = &outputHandles;
    run.alpha = AlphaLayout{job.source->data(), job.source->data() + job.source->byte_count(),
                            job.source->planes(), alpha_plane_of(job.source->kind),
                            job.source->sample_bytes()};
    run.reporter = std::this_thread::get_id();
    run.reporterCore = current_core();
    active = &run;
    toolbox::set_alert_handler([](int16_t) {
        active->alertShown = true;
        return int16_t(1);
    });

    Instance& first = add_instance(run, plugin.entry);
    FilterResult result;
    // About makes the plug-in create its parameter block, so the chosen
    // values can go in before the run.
    if (call_phase(first, kSelectorAbout, result)) {
        if (job.interaction) job.interaction->seed(parameters_of(first));
        write_settings(first.record, job.settings);
        if (!job.interaction || ask_parameters(first, job, result)) {
            const auto start = std::chrono::steady_clock::now();
            drive_instances(plugin, run, result);
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    // A dialog cancelled before any tile leaves nothing behind either.
    for (const auto& instance : run.instances) {
        instance->queue->cancel();
        result.sourceFailed = result.sourceFailed || instance->queue->source_failed();
    }
    if (job.interaction && result.ok()) job.interaction->confirmed(parameters_of(first));
    if (result.ok() && job.mask && first.record.hostMasks &&
        (!job.sourceRows || job.sourceRows->wait_for(job.area.bottom)))
        apply_mask(job);
    for (const auto& instance : run.instances)
        if (instance->record.paramHandle) DisposHandle(instance->record.paramHandle);
    progress.clear();
    result.alertShown = run.alertShown;
    toolbox::set_alert_handler(nullptr);
    active = nullptr;
    current = nullptr;
    return result;
}

}  // namespace ondule
