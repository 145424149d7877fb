#include "parallel_png_writer.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "early_writeback.h"
#include "parallel_bands.h"
#include "pixel_conversions.h"

namespace ondule {

namespace {

constexpr size_t kWindow = 32768;  // what Deflate may refer back to

enum : uint8_t { kFilterNone = 0, kFilterPaeth = 4 };

// The rows as the file holds them: CMYK becomes RGB, 16-bit samples are
// stored high byte first, the rest is as it is.
class PngRows {
   public:
    explicit PngRows(const Image& image)
        : image_(image),
          cmyk_(image.kind == PixelKind::CMYK),
          wide_(image.depth == 16),
          samples_(size_t(image.width) * (cmyk_ ? 3 : image.planes())),
          bpp_((cmyk_ ? 3 : image.planes()) * image.sample_bytes()) {}
    size_t bytes() const { return samples_ * image_.sample_bytes(); }
    int bpp() const { return bpp_; }
    // Row y, converted into scratch (bytes() of it, 2-aligned) when it has to be.
    const uint8_t* row(int y, uint8_t* scratch) const {
        if (!wide_) {
            if (!cmyk_) return image_.row(y);
            cmyk_row_to_rgb(image_.row(y), scratch, image_.width);
            return scratch;
        }
        const uint16_t* samples = image_.row16(y);
        if (cmyk_) {
            auto* rgb = reinterpret_cast<uint16_t*>(scratch);
            cmyk_row_to_rgb(samples, rgb, image_.width);
            samples = rgb;  // swapped in place: each sample's own two bytes
        }
        to_big_endian(samples, scratch, samples_);
        return scratch;
    }

   private:
    const Image& image_;
    bool cmyk_, wide_;
    size_t samples_;
    int bpp_;
};

inline uint8_t paeth_predictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

void paeth_row(const uint8_t* row, const uint8_t* prior, size_t n, int bpp, uint8_t* out) {
    for (size_t i = 0; i < size_t(bpp) && i < n; ++i)
        out[i] = uint8_t(row[i] - paeth_predictor(0, prior[i], 0));
    for (size_t i = size_t(bpp); i < n; ++i)
        out[i] = uint8_t(row[i] - paeth_predictor(row[i - bpp], prior[i], prior[i - bpp]));
}

// Rows first ... last - 1 filtered, each with its filter byte first.
std::vector<uint8_t> filter_rows(const PngRows& rows, int first, int last, bool paeth) {
    const size_t n = rows.bytes();
    std::vector<uint8_t> out((n + 1) * size_t(last - first));
    std::vector<uint8_t> scratch(2 * n), zeros(paeth && first == 0 ? n : 0, 0);
    const uint8_t* prior = first == 0 ? zeros.data() : rows.row(first - 1, scratch.data() + n);
    for (int y = first; y < last; ++y) {
        uint8_t* line = out.data() + (n + 1) * size_t(y - first);
        uint8_t* rowScratch = scratch.data() + ((y - first) % 2 == 0 ? 0 : n);
        const uint8_t* row = rows.row(y, rowScratch);
        if (paeth) {
            line[0] = kFilterPaeth;
            paeth_row(row, prior, n, rows.bpp(), line + 1);
        } else {
            line[0] = kFilterNone;
            std::memcpy(line + 1, row, n);
        }
        prior = row;
    }
    return out;
}

// Up to this zlib level, ISA-L's fastest level makes smaller bands than
// zlib does, four to nine times as fast (Paeth-filtered photographs, 256 KB
// bands); from level 4 on zlib's are smaller.
constexpr int kLastLevelForIsal = 3;

// The band's filtered bytes deflated on from the dictionary, ending the
// stream when final and otherwise flushed to a byte boundary with no
// reference past it, as zlib's Z_FULL_FLUSH does.
std::vector<uint8_t> deflate_with_isal(const std::vector<uint8_t>& filtered,
                                       const std::vector<uint8_t>& dictionary, bool final) {
    isal_zstream z;
    isal_deflate_init(&z);
    // ISA-L sets up the part of its work space that it uses: left
    // unwritten here, a small band touches a few of its 70 pages.
    const auto levelBuffer = std::make_unique_for_overwrite<uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
    z.level = 1;
    z.level_buf = levelBuffer.get();
    z.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    if (!dictionary.empty() && isal_deflate_set_dict(&z, const_cast<uint8_t*>(dictionary.data()),
                                                     uint32_t(dictionary.size())) != COMP_OK)
        throw std::runtime_error("ISA-L could not take a band's dictionary");
    z.end_of_stream = final ? 1 : 0;
    z.flush = final ? NO_FLUSH : FULL_FLUSH;
    z.next_in = const_cast<uint8_t*>(filtered.data());
    z.avail_in = uint32_t(filtered.size());
    std::vector<uint8_t> out(filtered.size() + filtered.size() / 8 + 1024);
    while (true) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = uint32_t(out.size() - z.total_out);
        if (isal_deflate(&z) != COMP_OK)
            throw std::runtime_error("ISA-L could not compress a band");
        const bool done =
            z.avail_in == 0 && (final ? z.internal_state.state == ZSTATE_END : z.avail_out > 0);
        if (done) break;
        out.resize(out.size() * 2);
    }
    out.resize(z.total_out);
    return out;
}

struct Band {
    std::vector<uint8_t> deflated;
    uLong adler = 1;    // of the band's filtered bytes
    size_t length = 0;  // of the band's filtered bytes
};

class BandEncoder {
   public:
    BandEncoder(const Image& image, int level, int bandRows)
        : rows_(image), level_(level), bandRows_(bandRows), height_(image.height) {}

    int bands() const { return (height_ + bandRows_ - 1) / bandRows_; }
    // The first row that compressing band reads: the row above it, which
    // Paeth looks at, and the band above's tail for the dictionary.
    int first_row_read_by(int band) const {
        return std::max(0, band * bandRows_ - tail_rows(band * bandRows_) - 1);
    }
    int last_row_of(int band) const { return std::min(height_, (band + 1) * bandRows_) - 1; }

    Band encode(int band) const {
        const int first = band * bandRows_, last = last_row_of(band) + 1;
        const std::vector<uint8_t> filtered = filter_rows(rows_, first, last, level_ > 0);
        Band out;
        out.length = filtered.size();
        out.adler = adler32_z(1, filtered.data(), filtered.size());
        const bool final = last == height_;
        if (level_ > 0 && level_ <= kLastLevelForIsal) {
            out.deflated = deflate_with_isal(
                filtered, band > 0 ? dictionary_for(first) : std::vector<uint8_t>(), final);
            return out;
        }
        z_stream z{};
        // As libpng does for filtered rows.
        if (deflateInit2(&z, level_, Z_DEFLATED, -15, 8,
                         level_ > 0 ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("cannot start zlib");
        if (band > 0 && level_ > 0) {
            const std::vector<uint8_t> dictionary = dictionary_for(first);
            deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size()));
        }
        out.deflated.resize(deflateBound(&z, uLong(filtered.size())) + 16);
        z.next_in = const_cast<Bytef*>(filtered.data());
        z.avail_in = uInt(filtered.size());
        z.next_out = out.deflated.data();
        z.avail_out = uInt(out.deflated.size());
        const int status = deflate(&z, final ? Z_FINISH : Z_FULL_FLUSH);
        const bool complete = final ? status == Z_STREAM_END : (status == Z_OK && z.avail_out > 0);
        out.deflated.resize(out.deflated.size() - z.avail_out);
        deflateEnd(&z);
        if (!complete) throw std::runtime_error("zlib could not compress a band");
        return out;
    }

   private:
    // The decoder has the band above in its window: so may the compressor.
    int tail_rows(int first) const {
        const size_t lineBytes = rows_.bytes() + 1;
        return int(std::min<size_t>(size_t(first), (kWindow + lineBytes - 1) / lineBytes));
    }

    // The last window of the band above, filtered.
    std::vector<uint8_t> dictionary_for(int first) const {
        const int tailRows = tail_rows(first);
        const std::vector<uint8_t> tail = filter_rows(rows_, first - tailRows, first, true);
        const size_t keep = std::min(tail.size(), kWindow);
        return std::vector<uint8_t>(tail.end() - std::ptrdiff_t(keep), tail.end());
    }

    PngRows rows_;
    int level_;
    int bandRows_;
    int height_;
};

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A chunk whose data is the concatenation of the parts.
void write_chunk(FILE* file, const char type[4],
                 std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
    size_t length = 0;
    for (const auto& part : parts) length += part.second;
    uint8_t head[8];
    put_be32(head, uint32_t(length));
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, file);
    uLong crc = crc32(0, head + 4, 4);
    for (const auto& part : parts) {
        if (part.second == 0) continue;
        std::fwrite(part.first, 1, part.second, file);
        crc = crc32_z(crc, part.first, part.second);
    }
    uint8_t tail[4];
    put_be32(tail, uint32_t(crc));
    std::fwrite(tail, 1, 4, file);
}

// The two bytes before the Deflate data: 32 KB window, the level's class,
// and the check that makes them a multiple of 31.
void zlib_header(int level, uint8_t out[2]) {
    const int levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const int cmf = 0x78;
    int flg = levelClass << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = uint8_t(cmf);
    out[1] = uint8_t(flg);
}

}  // namespace

EncodeOutcome write_png_pixels(FILE* file, const Image& image, const EncodeSettings& settings) {
    const int level = std::clamp(settings.compression, 0, 9);
    const BandEncoder encoder(image, level,
                              rows_per_band(PngRows(image).bytes() + 1, image.height));
    std::vector<Band> bands(size_t(encoder.bands()));
    uLong adler = 1;
    EarlyWriteback writeback(fileno(file), file);
    BandWork work;
    work.bands = encoder.bands();
    work.threads = settings.threads;
    work.ready = [&](int band) { return row_is_final(settings, encoder.last_row_of(band)); };
    work.readyNow = [&](int band) { return row_is_final_now(settings, encoder.last_row_of(band)); };
    work.compress = [&](int band) {
        // Only this band's entry is written here; the writer reads it after
        // the result is handed over.
        Band b = encoder.encode(band);
        std::vector<uint8_t> bytes = std::move(b.deflated);
        bands[size_t(band)] = std::move(b);
        return bytes;
    };
    work.write = [&](int band, std::vector<uint8_t>& bytes) {
        const Band& b = bands[size_t(band)];
        adler = band == 0 ? b.adler : adler32_combine(adler, b.adler, z_off_t(b.length));
        uint8_t header[2];
        zlib_header(level, header);
        uint8_t check[4];
        put_be32(check, uint32_t(adler));
        const bool first = band == 0, last = band + 1 == work.bands;
        write_chunk(
            file, "IDAT",
            {{header, first ? 2u : 0u}, {bytes.data(), bytes.size()}, {check, last ? 4u : 0u}});
        writeback.wrote(bytes.size());
        // Bands below may be compressing still, and read a little above them.
        if (!last) rows_encoded(settings, image, encoder.first_row_read_by(band + 1));
    };
    if (!compress_in_bands(work)) return EncodeOutcome::Abandoned;
    write_chunk(file, "IEND", {});
    return EncodeOutcome::Written;
}

}  // namespace ondule
