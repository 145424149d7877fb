#include "parallel_jpeg_writer.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "early_writeback.h"
#include "parallel_bands.h"
#include "pixel_conversions.h"
#include "row_gate.h"

namespace ondule {

namespace {

// About a megabyte of samples a band: the cost of a band's own start is
// small against it.
constexpr size_t kBandSamples = 1 << 20;
constexpr int kBandsPerThread = 4;
constexpr int kMostMcusPerInterval = 65535;
// The filter's lead over the bands written, at least two bands of the
// plug-in's tiles, so that one is being made while the other is coded.
constexpr int kLeadRowsAtLeast = 512;

enum : uint8_t {
    kMarker = 0xFF,
    kSos = 0xDA,
    kDri = 0xDD,
    kEoi = 0xD9,
    kRst0 = 0xD0,
    kDht = 0xC4,
    kJpg = 0xC8,
    kDac = 0xCC
};

// manager must stay the first member: on_band_error casts libjpeg's error pointer back to this
// struct.
struct BandErrorState {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// libjpeg's default handler exits the process. This one keeps the text and jumps to the setjmp of
// the call that owns the state, which must still be running.
[[noreturn]] void on_band_error(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<BandErrorState*>(cinfo->err);
    cinfo->err->format_message(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

void ignore_message(j_common_ptr, int) {}

// Compressed bytes into a vector, grown as libjpeg fills it.
struct VectorDestination {
    // First for the same reason as in BandErrorState: destination_of casts cinfo->dest.
    jpeg_destination_mgr manager;
    std::vector<uint8_t>* bytes;
};

VectorDestination* destination_of(j_compress_ptr cinfo) {
    return reinterpret_cast<VectorDestination*>(cinfo->dest);
}

// Offers the vector's whole size as room, so it must not start empty: doubling zero would give
// grow_vector nothing to add.
void start_vector(j_compress_ptr cinfo) {
    VectorDestination* d = destination_of(cinfo);
    d->manager.next_output_byte = d->bytes->data();
    d->manager.free_in_buffer = d->bytes->size();
}

// libjpeg calls this when the buffer is full, so the whole vector counts as used: 4096 bytes
// become 8192, with 4096 free. The resize may move the bytes, hence the fresh pointer.
boolean grow_vector(j_compress_ptr cinfo) {
    VectorDestination* d = destination_of(cinfo);
    const size_t used = d->bytes->size();
    bool grown = true;
    try {
        d->bytes->resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Out of the handler first: a jump must not leave it.
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d->manager.next_output_byte = d->bytes->data() + used;
    d->manager.free_in_buffer = d->bytes->size() - used;
    return TRUE;
}

// Cuts the unused tail, so that the vector ends with the EOI marker scan_data looks for.
void end_vector(j_compress_ptr cinfo) {
    VectorDestination* d = destination_of(cinfo);
    d->bytes->resize(d->bytes->size() - d->manager.free_in_buffer);
}

// Everything pointed to belongs to the caller and outlives a jump out of compress_band.
struct BandJob {
    const Image* image;
    const EncodeSettings* settings;
    JpegSetUp setUp;
    int first;  // row
    int rows;
    bool withProfile;
    uint8_t* scratch;   // width * planes bytes
    uint8_t* narrowed;  // the same, for 16-bit rows
    std::vector<uint8_t>* out;
    BandErrorState* error;
};

// The band as a JPEG of its own; false with error->message set when libjpeg
// failed. No local here has a destructor, for libjpeg's jump.
bool compress_band(const BandJob& job) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&job.error->manager);
    job.error->manager.error_exit = on_band_error;
    job.error->manager.emit_message = ignore_message;
    if (setjmp(job.error->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    // Creation clears the struct except for the error manager, so err is set before it and the
    // destination after.
    jpeg_create_compress(&cinfo);
    VectorDestination destination{{}, job.out};
    destination.manager.init_destination = start_vector;
    destination.manager.empty_output_buffer = grow_vector;
    destination.manager.term_destination = end_vector;
    cinfo.dest = &destination.manager;
    job.setUp(cinfo, *job.image, *job.settings);
    // These two override what setUp chose for the whole image, and must be in place before
    // jpeg_start_compress writes the headers.
    cinfo.image_height = JDIMENSION(job.rows);
    cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const Image& image = *job.image;
    // libjpeg takes the profile only between the start and the first row.
    if (job.withProfile && !image.icc.empty())
        jpeg_write_icc_profile(&cinfo, image.icc.data(), unsigned(image.icc.size()));
    for (int y = job.first; y < job.first + job.rows; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(jpeg_row(image, y, job.scratch, job.narrowed));
        // One row a call, as scratch holds just one. grow_vector either makes room or jumps, so
        // libjpeg never suspends and each call takes its row.
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

unsigned be16(const std::vector<uint8_t>& b, size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }

// Where the marker segment before the scan data starts (SOS's), walking
// from SOI; what libjpeg wrote has no fill bytes between markers.
size_t sos_position(const std::vector<uint8_t>& jpeg) {
    // Skips SOI. A segment's length counts its own two bytes but not the marker's, so a length of
    // 16 at offset 2 leads to offset 20.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker && jpeg[at + 1] != kSos)
        at += 2 + be16(jpeg, at + 2);
    if (at + 4 > jpeg.size() || jpeg[at] != kMarker)
        throw JpegBandFailure{"a band's JPEG has no scan", 0};
    return at;
}

// The data follows SOS's own header: with three components its length is 12, so the data starts 14
// bytes after the marker.
size_t scan_data_start(const std::vector<uint8_t>& jpeg) {
    const size_t sos = sos_position(jpeg);
    return sos + 2 + be16(jpeg, sos + 2);
}

// The three excluded codes lie within the range but hold no frame size; writing a height into them
// would damage them.
bool is_frame_marker(uint8_t code) {
    return code >= 0xC0 && code <= 0xCF && code != kDht && code != kJpg && code != kDac;
}

// The first band's header made the whole image's: the frame's height set
// to the image's, and a restart interval of one band before the scan.
std::vector<uint8_t> image_header(const std::vector<uint8_t>& firstBand, int height,
                                  unsigned mcusPerBand) {
    const size_t sos = sos_position(firstBand);
    std::vector<uint8_t> header(firstBand.begin(), firstBand.begin() + std::ptrdiff_t(sos));
    for (size_t at = 2; at < header.size(); at += 2 + be16(header, at + 2)) {
        if (!is_frame_marker(header[at + 1])) continue;
        // The height follows the marker, the length and the precision byte, so it lies 5 bytes in:
        // 3000 is stored as 0x0B, 0xB8.
        header[at + 5] = uint8_t(height >> 8);
        header[at + 6] = uint8_t(height);
    }
    const uint8_t dri[] = {kMarker, kDri, 0, 4, uint8_t(mcusPerBand >> 8), uint8_t(mcusPerBand)};
    header.insert(header.end(), std::begin(dri), std::end(dri));
    header.insert(header.end(), firstBand.begin() + std::ptrdiff_t(sos),
                  firstBand.begin() + std::ptrdiff_t(scan_data_start(firstBand)));
    return header;
}

// A band's scan data: byte-aligned and padded with ones by libjpeg's end
// of the scan, as a restart interval's must be.
std::pair<const uint8_t*, size_t> scan_data(const std::vector<uint8_t>& band) {
    // The result points into band, so it is good only while that vector is unchanged. The band's
    // own EOI is left out, as it would end the joined image early.
    const size_t start = scan_data_start(band);
    if (band.size() < start + 2 || band[band.size() - 2] != kMarker || band.back() != kEoi)
        throw JpegBandFailure{"a band's JPEG does not end its scan", 0};
    return {band.data() + start, band.size() - 2 - start};
}

// The largest sampling factors, which make the MCU's size; false with
// error->message set when libjpeg refused the settings.
bool mcu_size_of(const Image& image, const EncodeSettings& settings, JpegSetUp setUp, int* width,
                 int* height, int* components, BandErrorState* errorState) {
    jpeg_compress_struct cinfo;
    BandErrorState& error = *errorState;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_band_error;
    error.manager.emit_message = ignore_message;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    setUp(cinfo, image, settings);
    // Luma sampled 2x2 with chroma 1x1 gives 16x16 pixels. The outputs are written only on
    // success.
    int h = 1, v = 1;
    for (int i = 0; i < cinfo.num_components; ++i) {
        h = std::max(h, cinfo.comp_info[i].h_samp_factor);
        v = std::max(v, cinfo.comp_info[i].v_samp_factor);
    }
    *width = DCTSIZE * h;
    *height = DCTSIZE * v;
    *components = cinfo.input_components;
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Holds errno from the moment of failure, before later calls can change it.
struct WriteFailed {
    int savedErrno;
};

void put(FILE* file, const uint8_t* bytes, size_t size) {
    if (size && std::fwrite(bytes, 1, size, file) != size) throw WriteFailed{errno};
}

}  // namespace

// The result may point into the image, narrowed or scratch, so it lasts only until the buffers are
// reused. Narrowing comes first because the later steps read 8-bit samples; narrowed is untouched
// for other depths.
const uint8_t* jpeg_row(const Image& image, int y, uint8_t* scratch, uint8_t* narrowed) {
    const size_t samples = size_t(image.width) * image.planes();
    const uint8_t* row = image.row(y);
    if (image.depth == 16) {
        reduce_to_8_bits(image.row16(y), narrowed, samples);
        row = narrowed;
    }
    if (has_alpha(image.kind)) {
        flatten_row_onto_white(row, image.planes(), scratch, image.width);
        return scratch;
    }
    if (image.kind == PixelKind::CMYK) {
        for (size_t i = 0; i < samples; ++i) scratch[i] = uint8_t(255 - row[i]);
        return scratch;
    }
    return row;
}

bool can_write_jpeg_in_bands(const Image& image, const EncodeSettings& settings) {
    // Empty images are refused here because jpeg_band_rows divides by values made from the width.
    return !settings.jpegProgressive && image.width > 0 && image.height > 0 &&
           image.width <= JPEG_MAX_DIMENSION && image.height <= JPEG_MAX_DIMENSION;
}

int jpeg_band_rows(int width, int height, int planes, int mcuWidth, int mcuHeight,
                   unsigned threads) {
    // For 4000x3000 pixels, 3 planes, 16x16 MCUs and 8 threads: 250 MCUs a row, 188 MCU rows. The
    // sample target allows 5 MCU rows, the thread share 188 / 32 = 5, the interval limit 262, so a
    // band has 80 rows.
    const int mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    const int mcuRows = (height + mcuHeight - 1) / mcuHeight;
    const size_t mcuRowSamples = size_t(width) * size_t(planes) * size_t(mcuHeight);
    int perBand = int(std::max<size_t>(1, kBandSamples / mcuRowSamples));
    // This gives 0 when there are fewer MCU rows than wanted bands; the final max turns that into
    // one MCU row each.
    perBand = std::min(perBand, mcuRows / (kBandsPerThread * int(std::max(1u, threads))));
    perBand = std::min(perBand, kMostMcusPerInterval / mcusPerRow);
    return std::max(1, perBand) * mcuHeight;
}

EncodeOutcome write_jpeg_in_bands(FILE* file, const Image& image, const EncodeSettings& settings,
                                  JpegSetUp setUp, JpegBandFailure* failure) {
    int mcuWidth = 0, mcuHeight = 0, components = 0;
    BandErrorState setUpError;
    if (!mcu_size_of(image, settings, setUp, &mcuWidth, &mcuHeight, &components, &setUpError)) {
        *failure = {setUpError.message, 0};
        return EncodeOutcome::Failed;
    }
    const int bandRows = jpeg_band_rows(image.width, image.height, components, mcuWidth, mcuHeight,
                                        settings.threads);
    const unsigned mcusPerBand =
        unsigned((image.width + mcuWidth - 1) / mcuWidth) * unsigned(bandRows / mcuHeight);
    auto rows_of = [&](int band) { return std::min(bandRows, image.height - band * bandRows); };
    const size_t rowSamples = size_t(image.width) * image.planes();
    EarlyWriteback writeback(fileno(file), file);
    BandWork work;
    work.bands = (image.height + bandRows - 1) / bandRows;
    work.threads = settings.threads;
    // The bands compress in less time than the filter takes to make them,
    // but the filter's threads would take the cores and leave the rows
    // waiting in memory: it is kept a quarter of the image ahead. (Deflate's
    // bands take longer than the filter: there, holding it back would only
    // leave cores idle while the decoder runs.)
    if (settings.rows) settings.rows->pace(std::max(image.height / 4, kLeadRowsAtLeast));
    const auto last_row_of = [&](int band) { return band * bandRows + rows_of(band) - 1; };
    work.ready = [&](int band) { return row_is_final(settings, last_row_of(band)); };
    work.readyNow = [&](int band) { return row_is_final_now(settings, last_row_of(band)); };
    work.compress = [&](int band) {
        std::vector<uint8_t> scratch(rowSamples), narrowed(image.depth == 16 ? rowSamples : 0);
        // Room for a band of a quality-92 photograph; the vector grows past it.
        std::vector<uint8_t> bytes(std::max<size_t>(4096, rowSamples * size_t(rows_of(band)) / 4));
        BandErrorState error;
        const BandJob job{&image,        &settings, setUp,          band * bandRows,
                          rows_of(band), band == 0, scratch.data(), narrowed.data(),
                          &bytes,        &error};
        if (!compress_band(job)) throw JpegBandFailure{error.message, 0};
        return bytes;
    };
    work.write = [&](int band, std::vector<uint8_t>& bytes) {
        if (band == 0) {
            const std::vector<uint8_t> header = image_header(bytes, image.height, mcusPerBand);
            put(file, header.data(), header.size());
        } else {
            const uint8_t restart[] = {kMarker, uint8_t(kRst0 + (band - 1) % 8)};
            put(file, restart, 2);
        }
        const auto [data, size] = scan_data(bytes);
        put(file, data, size);
        if (band + 1 == work.bands) {
            const uint8_t end[] = {kMarker, kEoi};
            put(file, end, 2);
        }
        writeback.wrote(size);
        // Each band reads its own rows only.
        rows_encoded(settings, image, band * bandRows + rows_of(band));
    };
    try {
        if (!compress_in_bands(work)) return EncodeOutcome::Abandoned;
    } catch (const JpegBandFailure& f) {
        *failure = f;
        return EncodeOutcome::Failed;
    } catch (const WriteFailed& f) {
        *failure = {std::strerror(f.savedErrno), f.savedErrno};
        return EncodeOutcome::Failed;
    }
    return EncodeOutcome::Written;
}

}  // namespace ondule
