// libjpeg reports errors by longjmp, so each libjpeg call sequence sits in a
// function whose locals have no destructors.
#include "parallel_jpeg_decode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "decode_limits.h"
#include "jpeg_band_stream.h"
#include "jpeg_entropy_scan.h"
#include "jpeg_restart_intervals.h"
#include "pixel_conversions.h"
#include "thread_start.h"

static_assert(ondule::kBandFileSpare >= ondule::kScanSlack);

namespace ondule {

namespace {

struct BandError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool strict = true;  // a warning fails too
};

[[noreturn]] void on_band_error(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<BandError*>(cinfo->err);
    cinfo->err->format_message(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// A band's warnings about its data would be the whole file's; the header's
// harmless ones came from the whole file already.
void on_band_message(j_common_ptr cinfo, int level) {
    auto* error = reinterpret_cast<BandError*>(cinfo->err);
    if (level >= 0 || !error->strict) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
    cinfo->err->format_message(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

void install(BandError* error, jpeg_decompress_struct* cinfo) {
    cinfo->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = on_band_error;
    error->manager.emit_message = on_band_message;
}

// What the bands are cut along.
struct Layout {
    int width = 0, height = 0, planes = 0;
    HuffmanTable dc[kMaxScanComponents], ac[kMaxScanComponents];
    ScanShape shape;
    std::unique_ptr<BandCoding> coding;  // once the shape is known
    HuffmanTable bandDc[4];              // by table slot
    const HuffmanTable* bandDcSlots[4] = {};
    int mcuPixelRows = 8;
    // Colour planes interpolated between rows of samples need a row of MCUs
    // above and below a band for its edge rows to come out as inside the
    // whole image.
    int overlap = 0;
    // MCUs of a restart interval, 0 without: a whole number of MCU rows, or
    // a divisor of one.
    int restartMcus = 0;
};

void copy_table(const JHUFF_TBL& from, HuffmanTable* to) {
    std::memcpy(to->counts, from.bits, sizeof to->counts);
    std::memcpy(to->symbols, from.huffval, sizeof to->symbols);
}

bool fill_layout(const jpeg_decompress_struct& cinfo, Layout* layout) {
    if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 ||
        cinfo.comps_in_scan != cinfo.num_components || cinfo.num_components > kMaxScanComponents)
        return false;
    layout->width = int(cinfo.image_width);
    layout->height = int(cinfo.image_height);
    ScanShape& shape = layout->shape;
    shape.components = cinfo.comps_in_scan;
    int maxH = 1, maxV = 1;
    for (int c = 0; c < cinfo.num_components; ++c) {
        maxH = std::max(maxH, cinfo.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, cinfo.comp_info[c].v_samp_factor);
    }
    shape.blocksPerMcu = 0;
    for (int c = 0; c < shape.components; ++c) {
        const jpeg_component_info& component = *cinfo.cur_comp_info[c];
        const JHUFF_TBL* dc = cinfo.dc_huff_tbl_ptrs[component.dc_tbl_no];
        const JHUFF_TBL* ac = cinfo.ac_huff_tbl_ptrs[component.ac_tbl_no];
        if (!dc || !ac) return false;  // the standard tables, which a band would not name
        copy_table(*dc, &layout->dc[c]);
        copy_table(*ac, &layout->ac[c]);
        layout->bandDc[component.dc_tbl_no] = with_every_dc_size(layout->dc[c]);
        layout->bandDcSlots[component.dc_tbl_no] = &layout->bandDc[component.dc_tbl_no];
        shape.dcTable[c] = &layout->dc[c];
        shape.acTable[c] = &layout->ac[c];
        const int blocks =
            shape.components == 1 ? 1 : component.h_samp_factor * component.v_samp_factor;
        for (int b = 0; b < blocks; ++b) {
            if (shape.blocksPerMcu == kMaxBlocksPerMcu) return false;
            shape.blockComponent[shape.blocksPerMcu++] = c;
        }
        if (shape.components > 1 && component.v_samp_factor < maxV) layout->overlap = 1;
    }
    // One component is coded block by block, whatever its sampling.
    const int mcuWidth = shape.components == 1 ? 8 : 8 * maxH;
    layout->mcuPixelRows = shape.components == 1 ? 8 : 8 * maxV;
    shape.mcusPerRow = (layout->width + mcuWidth - 1) / mcuWidth;
    shape.mcuRows = (layout->height + layout->mcuPixelRows - 1) / layout->mcuPixelRows;
    const int restart = int(cinfo.restart_interval);
    layout->restartMcus = restart;
    return !restart || restart % shape.mcusPerRow == 0 || shape.mcusPerRow % restart == 0;
}

bool read_layout(const uint8_t* file, size_t size, Layout* layout) {
    BandError error;
    error.strict = false;
    jpeg_decompress_struct cinfo;
    install(&error, &cinfo);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const bool fits = fill_layout(cinfo, layout);
    jpeg_destroy_decompress(&cinfo);
    return fits;
}

J_COLOR_SPACE colours_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return JCS_GRAYSCALE;
        case PixelKind::CMYK: return JCS_CMYK;
        default: return JCS_RGB;
    }
}

// Pixel rows of a band: libjpeg decodes `height` from the band's top,
// whose first `skipped` are overlap.
struct BandRows {
    int height = 0, skipped = 0, kept = 0;
    int firstRow = 0;  // of the image, for the first kept row
};

struct BandWorker {
    BandError error;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> overlapRow;
};

// false on any error or warning of libjpeg's; true also when stopped.
// finish: libjpeg reads on to the band's end, for the warnings about
// bytes no row needs, when every row was read.
bool decode_band_rows(BandWorker* worker, const BandRows& rows, Image* image, bool inverted,
                      bool finish, const std::atomic<bool>* stop) {
    jpeg_decompress_struct cinfo;
    install(&worker->error, &cinfo);
    if (setjmp(worker->error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(memory_budget(), uint64_t(LONG_MAX)));
    jpeg_mem_src(&cinfo, worker->stream.data(), static_cast<unsigned long>(worker->stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = colours_of(image->kind);
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != image->width || int(cinfo.output_height) != rows.height ||
        cinfo.output_components != image->planes()) {
        std::snprintf(worker->error.message, sizeof worker->error.message,
                      "a band decoded at %ux%u", cinfo.output_width, cinfo.output_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    JSAMPROW row = worker->overlapRow.data();
    while (int(cinfo.output_scanline) < rows.skipped) jpeg_read_scanlines(&cinfo, &row, 1);
    const int end = rows.skipped + rows.kept;
    while (int(cinfo.output_scanline) < end && !stop->load(std::memory_order_relaxed)) {
        JSAMPROW pointers[16];
        const int first = int(cinfo.output_scanline);
        const int batch = std::min(end - first, 16);
        const int y = rows.firstRow + first - rows.skipped;
        for (int i = 0; i < batch; ++i) pointers[i] = image->row(y + i);
        const int read = int(jpeg_read_scanlines(&cinfo, pointers, JDIMENSION(batch)));
        if (inverted) invert_bytes(image->row(y), image->stride() * size_t(read));
    }
    // The overlap below is not wanted: no finish, which would decode it,
    // unless the band has none.
    if (finish && cinfo.output_scanline == cinfo.output_height) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct BandRun {
    const JpegBandJob* job = nullptr;
    const Layout* layout = nullptr;
    BandHeader header;
    EntropyData data;  // in the job's file
    std::vector<RowStart> starts;
    RestartIntervals intervals;  // or, with restart markers, these
    int bands = 0;
    std::vector<int> firstRows;  // of MCUs kept by each band, then the rows' count

    std::mutex mutex;
    std::condition_variable changed;
    int startsKnown = 0;  // entries of starts that are final
    int bandsReady = 0;   // whose rows of MCUs the scan has passed
    bool scanOver = false;
    std::vector<char> done;  // by band
    bool failed = false;
    std::atomic<bool> stop{false};
    std::atomic<int> nextBand{0};
    // On the calling thread only.
    int bandsTold = 0;
    bool cancelled = false;
};

int kept_first_mcu_row(const BandRun& run, int band) { return run.firstRows[size_t(band)]; }
int kept_end_mcu_row(const BandRun& run, int band) { return run.firstRows[size_t(band) + 1]; }
int decoded_end_mcu_row(const BandRun& run, int band) {
    return std::min(run.layout->shape.mcuRows, kept_end_mcu_row(run, band) + run.layout->overlap);
}
// The image rows above the band's end: those told once every band up to
// it is done.
int rows_up_to(const BandRun& run, int bandEnd) {
    if (bandEnd == 0) return 0;
    return std::min(run.layout->height,
                    kept_end_mcu_row(run, bandEnd - 1) * run.layout->mcuPixelRows);
}

BandRows rows_of(const BandRun& run, int band) {
    const Layout& layout = *run.layout;
    const int first = kept_first_mcu_row(run, band);
    const int top = std::max(0, first - layout.overlap);
    const int bottom = decoded_end_mcu_row(run, band);
    BandRows rows;
    rows.height = std::min(layout.height, bottom * layout.mcuPixelRows) - top * layout.mcuPixelRows;
    rows.skipped = (first - top) * layout.mcuPixelRows;
    rows.firstRow = first * layout.mcuPixelRows;
    rows.kept = rows_up_to(run, band + 1) - rows.firstRow;
    return rows;
}

// A band that fails leaves it and the rows below it to the one-thread
// decoder, whose message a damaged file keeps.
void fail(BandRun& run) {
    {
        std::lock_guard lock(run.mutex);
        run.failed = true;
    }
    run.stop = true;
    run.changed.notify_all();
}

// Tells the rows of the bands done from the top; false when they are no
// longer wanted, and every thread stops.
bool tell_done_bands(BandRun& run) {
    int doneUpTo = run.bandsTold;
    {
        std::lock_guard lock(run.mutex);
        while (doneUpTo < run.bands && run.done[size_t(doneUpTo)]) ++doneUpTo;
    }
    run.bandsTold = doneUpTo;
    if (rows_decoded(run.job->progress, rows_up_to(run, doneUpTo))) return true;
    run.cancelled = true;
    run.stop = true;
    run.changed.notify_all();
    return false;
}

// Called by the scan, on the calling thread: wakes the threads whose bands
// it has passed, and tells the rows that are done.
bool on_scanned(void* context, int startsKnown) {
    BandRun& run = *static_cast<BandRun*>(context);
    bool woke = false;
    {
        std::lock_guard lock(run.mutex);
        run.startsKnown = startsKnown;
        while (run.bandsReady < run.bands &&
               decoded_end_mcu_row(run, run.bandsReady) < startsKnown) {
            ++run.bandsReady;
            woke = true;
        }
    }
    if (woke) run.changed.notify_all();
    return tell_done_bands(run) && !run.stop;
}

// false when the band will not come: the scan stopped or failed.
bool wait_for_scan(BandRun& run, int band) {
    std::unique_lock lock(run.mutex);
    run.changed.wait(lock, [&] { return run.bandsReady > band || run.scanOver || run.stop; });
    return run.bandsReady > band && !run.stop;
}

// The band's rows of MCUs from the intervals they lie in, whole.
void restart_band(const BandRun& run, int top, int bottom, int height,
                  std::vector<uint8_t>* stream) {
    const uint64_t perRow = uint64_t(run.layout->shape.mcusPerRow);
    const uint64_t interval = uint64_t(run.layout->restartMcus);
    const size_t first = size_t(uint64_t(top) * perRow / interval);
    const size_t last = size_t((uint64_t(bottom) * perRow - 1) / interval);
    restart_band_stream(run.header, run.job->file->data(), run.intervals, first, last, height,
                        stream);
}

void decode_band(BandRun& run, int band, BandWorker& worker) {
    const Layout& layout = *run.layout;
    const int top = std::max(0, kept_first_mcu_row(run, band) - layout.overlap);
    const int bottom = decoded_end_mcu_row(run, band);
    const BandRows rows = rows_of(run, band);
    if (layout.restartMcus) {
        restart_band(run, top, bottom, rows.height, &worker.stream);
    } else {
        BandCut cut;
        cut.from = run.starts[size_t(top)];
        cut.toBit = run.starts[size_t(bottom)].bit;
        cut.height = rows.height;
        if (!band_stream(run.header, run.data, *layout.coding, cut, &worker.stream)) {
            fail(run);
            return;
        }
    }
    if (!decode_band_rows(&worker, rows, run.job->image, run.job->inverted, layout.restartMcus != 0,
                          &run.stop)) {
        fail(run);
        return;
    }
    {
        std::lock_guard lock(run.mutex);
        // A band cut short by the stop is not done: its rows are libjpeg's.
        if (run.stop) return;
        run.done[size_t(band)] = 1;
    }
    run.changed.notify_all();
}

// Takes bands until none is left or the run stops; false when none was left
// to take.
bool take_band(BandRun& run, BandWorker& worker) {
    if (run.stop) return false;
    const int band = run.nextBand.fetch_add(1);
    if (band >= run.bands) return false;
    try {
        if (wait_for_scan(run, band)) decode_band(run, band, worker);
    } catch (const std::bad_alloc&) {
        fail(run);
    }
    return true;
}

void work(BandRun& run) {
    try {
        BandWorker worker;
        worker.overlapRow.resize(size_t(run.job->image->stride()));
        while (take_band(run, worker)) {
        }
    } catch (const std::bad_alloc&) {
        fail(run);
    }
}

struct Workers {
    BandRun& run;
    std::vector<std::thread> threads;
    ~Workers() {
        run.stop = true;
        run.changed.notify_all();
        for (std::thread& thread : threads) thread.join();
    }
};

uint64_t interval_count(const Layout& layout) {
    const uint64_t mcus = uint64_t(layout.shape.mcusPerRow) * uint64_t(layout.shape.mcuRows);
    const uint64_t interval = uint64_t(layout.restartMcus);
    return (mcus + interval - 1) / interval;
}

// The bands' memory beside the image: the file, where its restart
// intervals lie or the steps of the walk's parts (ten bytes an MCU, twice
// over: a part of small MCUs outgrows its share), a band's file and
// libjpeg's rows on each thread.
bool within_budget(const JpegBandJob& job, const Layout& layout, int bands) {
    DeclaredImage d;
    d.width = uint64_t(layout.width);
    d.height = uint64_t(layout.height);
    d.samplesPerPixel = job.image->planes();
    d.decodedPlanes = job.image->planes();
    const uint64_t bandFile = job.file->size() / uint64_t(bands) * 2 + 4096;
    const uint64_t rows = job.image->stride() * uint64_t(layout.mcuPixelRows) * 4;
    const uint64_t intervals = layout.restartMcus ? interval_count(layout) : 0;
    const uint64_t mcus = uint64_t(layout.shape.mcusPerRow) * uint64_t(layout.shape.mcuRows);
    const uint64_t walkParts = layout.restartMcus ? 0 : mcus * 10 * 2;
    d.workingBytes = uint64_t(job.file->size()) + kScanSlack + intervals * 2 * sizeof(size_t) +
                     walkParts + job.threads * (bandFile + rows);
    char why[256];
    return within_limits(d, why, sizeof why);
}

// Tells rows as the bands from the top are done, decoding bands itself
// while any is left.
BandDecode finish_bands(BandRun& run, BandWorker& worker) {
    for (;;) {
        if (!tell_done_bands(run)) return BandDecode::Stopped;
        if (run.bandsTold == run.bands) return BandDecode::Done;
        {
            std::lock_guard lock(run.mutex);
            if (run.failed) return BandDecode::Declined;
        }
        if (take_band(run, worker)) continue;
        std::unique_lock lock(run.mutex);
        run.changed.wait_for(lock, std::chrono::milliseconds(20),
                             [&] { return run.failed || run.done[size_t(run.bandsTold)]; });
    }
}

// Bands of the same height: the walk finds every row's start.
void cut_evenly(BandRun& run, int perBand) {
    const int rows = run.layout->shape.mcuRows;
    for (int row = 0; row < rows; row += perBand) run.firstRows.push_back(row);
    run.firstRows.push_back(rows);
}

// Each band's decoded rows, overlap included, start at an interval's start,
// and their height is whole intervals but for the overlap: so the bytes
// before each marker are read by the band they end, or the next.
void cut_at_intervals(BandRun& run, int perBand) {
    const Layout& layout = *run.layout;
    const int perRow = layout.shape.mcusPerRow, interval = layout.restartMcus;
    const int rowsPerInterval = interval % perRow == 0 ? interval / perRow : 1;
    const int step = (perBand + rowsPerInterval - 1) / rowsPerInterval * rowsPerInterval;
    const int shift = rowsPerInterval > 1 ? layout.overlap : 0;
    run.firstRows.push_back(0);
    for (int row = step + shift; row < layout.shape.mcuRows; row += step)
        run.firstRows.push_back(row);
    run.firstRows.push_back(layout.shape.mcuRows);
}

// The unstuffed scan ready for the walk; false when it does not end the
// image: another scan or marker is for libjpeg.
bool ready_to_walk(BandRun& run) {
    size_t markerAt = 0;
    std::vector<uint8_t>& file = *run.job->file;
    uint8_t* entropy = file.data() + run.header.entropyStart;
    const size_t entropyBytes = file.size() - run.header.entropyStart;
    const size_t length = unstuff_in_place(entropy, entropyBytes, &markerAt);
    if (markerAt + 1 >= entropyBytes || entropy[markerAt + 1] != 0xD9) return false;
    run.data = ready_for_scan(file, run.header.entropyStart, length);
    run.starts.resize(size_t(run.layout->shape.mcuRows) + 1);
    return true;
}

bool find_intervals(BandRun& run) {
    const std::vector<uint8_t>& file = *run.job->file;
    if (!find_restart_intervals(file.data(), file.size(), run.header.entropyStart,
                                interval_count(*run.layout), &run.intervals))
        return false;
    // No walk to wait for.
    run.bandsReady = run.bands;
    run.scanOver = true;
    return true;
}

BandDecode run_bands(const JpegBandJob& job, const Layout& layout, int* rowsTold) {
    BandRun run;
    run.job = &job;
    run.layout = &layout;
    if (!band_header_of(job.file->data(), job.file->size(), layout.bandDcSlots, &run.header))
        return BandDecode::Declined;
    const int perBand = std::max(1, (job.bandRows + layout.mcuPixelRows - 1) / layout.mcuPixelRows);
    if (layout.restartMcus)
        cut_at_intervals(run, perBand);
    else
        cut_evenly(run, perBand);
    run.bands = int(run.firstRows.size()) - 1;
    if (!within_budget(job, layout, run.bands)) return BandDecode::Declined;
    if (layout.restartMcus ? !find_intervals(run) : !ready_to_walk(run))
        return BandDecode::Declined;
    run.done.assign(size_t(run.bands), 0);
    BandWorker worker;
    worker.overlapRow.resize(job.image->stride());
    Workers workers{run, {}};
    for (unsigned i = 1; i < job.threads && int(i) < run.bands; ++i)
        if (!add_thread(workers.threads, [&run] { work(run); })) break;
    bool valid = true;
    if (!layout.restartMcus) {
        valid = scan_entropy_data(run.data, layout.shape, run.starts.data(), on_scanned, &run,
                                  int(job.threads), job.walkPartBytes);
        {
            std::lock_guard lock(run.mutex);
            run.scanOver = true;
        }
        run.changed.notify_all();
    }
    const BandDecode outcome = !valid ? BandDecode::Declined : finish_bands(run, worker);
    *rowsTold = rows_up_to(run, run.bandsTold);
    return run.cancelled ? BandDecode::Stopped : outcome;
}

}  // namespace

BandResult decode_jpeg_in_bands(const JpegBandJob& job) {
    BandResult result;
    try {
        auto layout = std::make_unique<Layout>();
        if (!read_layout(job.file->data(), job.file->size(), layout.get())) return result;
        layout->coding = std::make_unique<BandCoding>(layout->shape);
        if (layout->width != job.image->width || layout->height != job.image->height ||
            job.image->depth != 8)
            return result;
        result.outcome = run_bands(job, *layout, &result.rowsTold);
    } catch (const std::bad_alloc&) {
        // Only the calling thread's own allocations throw, before any row.
        result.outcome = BandDecode::Declined;
    }
    return result;
}

}  // namespace ondule
