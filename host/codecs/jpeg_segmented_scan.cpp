// The walk of a scan, cut into parts walked side by side; see
// scan_entropy_data.
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "huffman_walk.h"
#include "jpeg_entropy_scan.h"
#include "thread_start.h"

namespace ondule {

namespace {

// The tables of a scan's components, made for reading.
struct ScanReaders {
    HuffmanReader dc[kMaxScanComponents], ac[kMaxScanComponents];
};

bool shape_is_walkable(const ScanShape& shape) {
    return shape.components >= 1 && shape.components <= kMaxScanComponents &&
           shape.blocksPerMcu >= 1 && shape.blocksPerMcu <= kMaxBlocksPerMcu;
}

std::unique_ptr<ScanReaders> readers_for(const ScanShape& shape) {
    auto readers = std::make_unique<ScanReaders>();
    for (int c = 0; c < shape.components; ++c) {
        make_reader(*shape.dcTable[c], &readers->dc[c]);
        make_reader(*shape.acTable[c], &readers->ac[c]);
    }
    return readers;
}

// Past one MCU, each component's predictor moved by its blocks' DC
// differences; false on an invalid code, or, when Checked, a predictor no
// 16-bit coefficient holds.
template <bool Checked>
bool walk_mcu(BitReader& in, const ScanReaders& readers, const ScanShape& shape, int* predictor) {
    for (int b = 0; b < shape.blocksPerMcu; ++b) {
        const int c = shape.blockComponent[b];
        int difference;
        if (!read_dc(in, readers.dc[c], &difference)) return false;
        predictor[c] += difference;
        if (Checked && (predictor[c] > 32767 || predictor[c] < -32767)) return false;
        if (!skip_ac(in, readers.ac[c])) return false;
    }
    return true;
}

// The scan's codes end at bit: only fewer than eight one-bits follow.
bool ends_the_scan(const EntropyData& data, uint64_t bit) {
    const uint64_t dataBits = uint64_t(data.length) * 8;
    if (bit > dataBits) return false;
    const uint64_t left = dataBits - bit;
    if (left >= 8) return false;
    return !left || (peek_bits(data.bytes, bit) >> (64 - left)) == (uint64_t(1) << left) - 1;
}

// From one MCU start to the next: its bits, and each component's DC
// differences summed. An 8-bit scan's MCU fits; one that does not leaves
// its part to the walk from the start.
struct McuStep {
    uint16_t bits;
    int16_t dc[kMaxScanComponents];
};
static_assert(sizeof(McuStep) == 10, "the bands' budget counts ten bytes a step");

// A part's walk from its first bit, wherever in a code that falls: the
// steps from MCU start to MCU start up to the first start at or past its
// end, or past the data. A code that no MCU can have, met before the walk
// is in step, starts it again a bit further on; met in step, the walk
// from the start meets it too, and fails there.
struct PartWalk {
    uint64_t begin = 0, end = 0;
    uint64_t first = 0;  // where the steps start
    std::vector<McuStep> steps;
    bool usable = true;
    std::thread thread;
};

bool as_step(uint64_t bits, const int* dc, McuStep* step) {
    if (bits > std::numeric_limits<uint16_t>::max()) return false;
    step->bits = uint16_t(bits);
    for (int c = 0; c < kMaxScanComponents; ++c) {
        if (dc[c] > std::numeric_limits<int16_t>::max() ||
            dc[c] < std::numeric_limits<int16_t>::min())
            return false;
        step->dc[c] = int16_t(dc[c]);
    }
    return true;
}

void walk_part(const EntropyData& data, const ScanReaders& readers, const ScanShape& shape,
               PartWalk& part, const std::atomic<bool>& stop) {
    const uint64_t dataBits = uint64_t(data.length) * 8;
    part.first = part.begin;
    BitReader in(data.bytes, part.first);
    uint64_t bit = part.first;
    try {
        while (bit < part.end && !stop.load(std::memory_order_relaxed)) {
            int dc[kMaxScanComponents] = {};
            if (!walk_mcu<false>(in, readers, shape, dc)) {
                part.steps.clear();
                part.first = bit = bit + 1;
                in = BitReader(data.bytes, bit);
                continue;
            }
            if (in.bit() > dataBits) return;
            McuStep step;
            if (!as_step(in.bit() - bit, dc, &step)) break;
            part.steps.push_back(step);
            bit = in.bit();
        }
        if (bit < part.end && !stop.load()) part.usable = false;
    } catch (const std::bad_alloc&) {
        part.usable = false;
    }
}

// The parts' threads, stopped and joined however the walk from the start ends.
struct Parts {
    std::vector<PartWalk> walks;
    std::atomic<bool> stop{false};
    ~Parts() {
        stop = true;
        for (PartWalk& part : walks)
            if (part.thread.joinable()) part.thread.join();
    }
    // The part's walk, once done.
    const PartWalk& walk(size_t i) {
        if (walks[i].thread.joinable()) walks[i].thread.join();
        return walks[i];
    }
};

// An MCU start of a part's walk, and its predictors counted from 0 where
// the steps start.
struct Start {
    size_t step = 0;  // the steps before it
    uint64_t bit = 0;
    int predictor[kMaxScanComponents] = {};

    Start() = default;
    explicit Start(const PartWalk& part) : bit(part.first) {}
    void pass(const McuStep& s) {
        ++step;
        bit += s.bits;
        for (int c = 0; c < kMaxScanComponents; ++c) predictor[c] += s.dc[c];
    }
};

bool in_range(const int* predictor, int components) {
    for (int c = 0; c < components; ++c)
        if (predictor[c] > 32767 || predictor[c] < -32767) return false;
    return true;
}

// The walk from the scan's start, taking over each part's walk where it
// meets an MCU start of it.
class WalkFromStart {
   public:
    WalkFromStart(const EntropyData& data, const ScanShape& shape, const ScanReaders& readers,
                  RowStart* starts, RowScanned told, void* context)
        : data_(data),
          shape_(shape),
          readers_(readers),
          starts_(starts),
          told_(told),
          context_(context),
          total_(int64_t(shape.mcusPerRow) * shape.mcuRows) {}

    bool walk(Parts& parts) {
        const uint64_t dataBits = uint64_t(data_.length) * 8;
        size_t next = 1;  // the first part not yet passed
        const PartWalk* part = nullptr;
        Start at;  // in *part, the first start not before this walk
        while (mcu_ < total_) {
            const uint64_t bit = in_.bit();
            if (!part && next < parts.walks.size() && bit >= parts.walks[next].begin) {
                part = &parts.walk(next);
                at = Start(*part);
            }
            if (part) {
                while (at.step < part->steps.size() && at.bit < bit) at.pass(part->steps[at.step]);
                if (!part->usable || at.bit < bit) {
                    part = nullptr;  // passed without meeting it: on to the next one
                    ++next;
                    continue;
                }
                if (at.bit == bit) {
                    if (!take_over(*part, at)) return false;
                    part = nullptr;
                    ++next;
                    continue;
                }
            }
            if (!start_mcu(bit, predictor_)) return false;
            if (!walk_mcu<true>(in_, readers_, shape_, predictor_)) return false;
            // The slack holds any MCU's codes: one past the data ends the walk.
            if (in_.bit() > dataBits) return false;
            ++mcu_;
        }
        if (!ends_the_scan(data_, in_.bit())) return false;
        starts_[shape_.mcuRows].bit = in_.bit();
        return !told_ || told_(context_, shape_.mcuRows + 1);
    }

   private:
    // MCU mcu_ starts at bit: a row's start is recorded and told.
    bool start_mcu(uint64_t bit, const int* predictor) {
        if (mcu_ % shape_.mcusPerRow) return true;
        const int row = int(mcu_ / shape_.mcusPerRow);
        starts_[row].bit = bit;
        std::copy(predictor, predictor + kMaxScanComponents, starts_[row].predictor);
        return !told_ || told_(context_, row + 1);
    }

    // at is where MCU mcu_ starts: the rest of the part's walk is this
    // one's, its predictors off by what they are off there.
    bool take_over(const PartWalk& part, Start at) {
        int off[kMaxScanComponents];
        for (int c = 0; c < kMaxScanComponents; ++c) off[c] = predictor_[c] - at.predictor[c];
        int predictor[kMaxScanComponents];
        for (;; at.pass(part.steps[at.step])) {
            for (int c = 0; c < kMaxScanComponents; ++c) predictor[c] = at.predictor[c] + off[c];
            if (!in_range(predictor, shape_.components)) return false;
            // The last start found is where this walk goes on from.
            if (at.step == part.steps.size() || mcu_ == total_) break;
            if (!start_mcu(at.bit, predictor)) return false;
            ++mcu_;
        }
        std::copy(predictor, predictor + kMaxScanComponents, predictor_);
        in_ = BitReader(data_.bytes, at.bit);
        return true;
    }

    const EntropyData& data_;
    const ScanShape& shape_;
    const ScanReaders& readers_;
    RowStart* const starts_;
    const RowScanned told_;
    void* const context_;
    const int64_t total_;
    BitReader in_{data_.bytes, 0};
    int predictor_[kMaxScanComponents] = {};
    int64_t mcu_ = 0;  // the MCU that starts at in_
};

}  // namespace

bool scan_entropy_data(const EntropyData& data, const ScanShape& shape, RowStart* starts,
                       RowScanned told, void* context, int parts, size_t partBytes) {
    if (!shape_is_walkable(shape)) return false;
    const auto readers = readers_for(shape);
    const size_t most = data.length / std::max<size_t>(1, partBytes);
    const int count = int(std::clamp<size_t>(most, 1, size_t(std::max(1, parts))));
    const uint64_t dataBits = uint64_t(data.length) * 8;
    const uint64_t mcus = uint64_t(shape.mcusPerRow) * uint64_t(shape.mcuRows);
    Parts walks;
    walks.walks.resize(size_t(count));
    for (int i = 1; i < count; ++i) {
        PartWalk& part = walks.walks[size_t(i)];
        part.begin = dataBits * uint64_t(i) / uint64_t(count);
        part.end = i + 1 == count ? dataBits : dataBits * uint64_t(i + 1) / uint64_t(count);
        // A part without room or a thread is walked from the start.
        try {
            part.steps.reserve(size_t(mcus / uint64_t(count) + mcus / uint64_t(count) / 8 + 16));
        } catch (const std::bad_alloc&) {
            part.usable = false;
            continue;
        }
        if (!start_thread(part.thread, [&, i] {
                walk_part(data, *readers, shape, walks.walks[size_t(i)], walks.stop);
            }))
            part.usable = false;
    }
    WalkFromStart walk(data, shape, *readers, starts, told, context);
    return walk.walk(walks);
}

}  // namespace ondule
