#include "resample_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "block_extent.h"
#include "cancellation.h"
#include "cpu_relax.h"
#include "thread_start.h"

namespace ondule {

namespace {

// A worker between tiles waits for the next one spinning, as long as tiles
// come quickly: waking a sleeper costs the caller more than a chunk. When
// they come slowly (the filter waits for the decoder), spinning would only
// take the decoder's core, so the worker sleeps.
constexpr int64_t kLongestSpinNs = 1000000;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each tile in flight holds a copy of its positions, 512 KB for a full one:
// a few tiles keep every worker busy, more would only cost memory.
constexpr size_t kMaxTilesInFlight = 8;

// A copy of positions is shared out in parts of this many bytes.
constexpr size_t kCopyPart = 32 * 1024;

// Rows of a tile per chunk: enough pixels that taking a chunk costs
// nothing beside it, few enough that every worker gets some of a tile.
constexpr int32_t kPixelsPerChunk = 16384;

// How far the taps reach from a position's index: rows index - before ...
// index + after - 1.
struct TapReach {
    int32_t before, after;
};

TapReach reach_of(ResampleMethod method) {
    switch (method) {
        case ResampleMethod::Nearest: return {0, 1};
        case ResampleMethod::Bilinear: return {0, 2};
        case ResampleMethod::Bicubic: return {1, 3};
    }
    return {1, 3};
}

int64_t row_index(ResampleMethod method, Fixed row) {
    return method == ResampleMethod::Nearest ? (int64_t(row) + 0x8000) >> 16 : int64_t(row) >> 16;
}

}  // namespace

struct ResampleQueue::Tile {
    uint64_t sequence = 0;
    std::vector<Fixed> coords;            // a copy, when workers read them
    const Fixed* positions = nullptr;     // what the tile is resampled at
    const Fixed* pluginCoords = nullptr;  // what the plug-in handed over, to recognise its planes
    ResampleBlock shape{};                // the first plane's block
    SampleSizes sizes;
    PlaneRowJob prototype{};
    int32_t sourceTop = -1;        // image row of the blocks' row 0; -1 when not in the image
    int64_t sourceRowsNeeded = 0;  // decoded rows the taps reach
    bool inOutput = true;
    int chunksLeft = 0;
};

ResampleQueue::ResampleQueue(unsigned threads, EdgePolicy edge, const AlphaLayout& alpha,
                             const Image& output, QueueSource source)
    : edge_(edge),
      alpha_(alpha),
      outputBegin_(output.data()),
      outputEnd_(output.data() + output.byte_count()),
      source_(source),
      maxTilesInFlight_(std::min<size_t>(2 * std::max(1u, threads) + 2, kMaxTilesInFlight)),
      writtenAhead_(maxTilesInFlight_ + 2, false) {
    spareCoords_.reserve(maxTilesInFlight_ + 1);
    for (unsigned i = 1; i < threads; ++i)
        if (!add_thread(workers_, [this] { worker_loop(); })) break;
}

ResampleQueue::~ResampleQueue() {
    cancel();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        closingFlag_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

bool ResampleQueue::joins_open_tile(const ResampleBlock& b, SampleSizes sizes) const {
    if (!open_ || open_->prototype.planeCount >= kMaxSharedPlanes) return false;
    const ResampleBlock& s = open_->shape;
    if (!(sizes == open_->sizes) || b.coords != open_->pluginCoords || b.rows != s.rows ||
        b.cols != s.cols || b.srcRowStride != s.srcRowStride || b.srcColStride != s.srcColStride ||
        b.dstRowStride != s.dstRowStride || b.dstColStride != s.dstColStride ||
        b.boundsTop != s.boundsTop || b.boundsBottom != s.boundsBottom ||
        b.boundsLeft != s.boundsLeft || b.boundsRight != s.boundsRight || b.method != s.method)
        return false;
    // A plane seen already starts another tile.
    for (int p = 0; p < open_->prototype.planeCount; ++p)
        if (open_->prototype.planes[p].base == b.srcBase || open_->prototype.dst[p] == b.dstBase)
            return false;
    return true;
}

void ResampleQueue::copy_coords_of(const ResampleBlock& b, Tile& tile) {
    {
        std::lock_guard lock(spareMutex_);
        if (!spareCoords_.empty()) {
            tile.coords = std::move(spareCoords_.back());
            spareCoords_.pop_back();
        }
    }
    const size_t pairs = size_t(b.rows) * size_t(b.cols);
    tile.coords.resize(2 * pairs);
    copy_positions(b.coords, tile.coords.data(), 2 * pairs * sizeof(Fixed));
    tile.positions = tile.coords.data();
}

void ResampleQueue::open_tile(const ResampleBlock& b, SampleSizes sizes, bool inOutput) {
    auto tile = std::make_shared<Tile>();
    // Without workers the tile is written before the plug-in is called
    // again, so its own buffer serves.
    if (workers_.empty())
        tile->positions = b.coords;
    else
        copy_coords_of(b, *tile);
    tile->pluginCoords = b.coords;
    tile->shape = b;
    tile->sizes = sizes;
    tile->inOutput = inOutput;
    PlaneRowJob& job = tile->prototype;
    job.count = b.cols;
    job.dstColStride = b.dstColStride;
    job.dstBytes = sizes.destination;
    job.planeCount = 0;
    job.method = method_of(b.method);
    job.edge = edge_;
    job.offsetsFit32 = true;
    const Image* image = source_.image;
    if (image && b.srcBase >= image->data() && b.srcBase < image->data() + image->byte_count())
        tile->sourceTop = int32_t(size_t(b.srcBase - image->data()) / image->stride());
    open_ = std::move(tile);
}

void ResampleQueue::add_plane(const ResampleBlock& b) {
    PlaneRowJob& job = open_->prototype;
    const int32_t alphaOffset = alpha_offset_for(alpha_, b);
    job.planes[job.planeCount] = plane_source_of(b, alphaOffset, open_->sizes.source);
    job.dst[job.planeCount] = b.dstBase;
    job.offsetsFit32 = job.offsetsFit32 && offsets_fit_32(b, alphaOffset);
    ++job.planeCount;
}

void ResampleQueue::submit(const ResampleBlock& block, SampleSizes sizes) {
    if (block.rows <= 0 || block.cols <= 0 || stopped_) return;
    const bool inOutput = block.dstBase >= outputBegin_ && block.dstBase < outputEnd_;
    if (!inOutput) {
        // The caller draws or reuses its own buffer as soon as this returns.
        seal();
        open_tile(block, sizes, false);
        add_plane(block);
        drain();
        return;
    }
    if (!joins_open_tile(block, sizes)) {
        seal();
        open_tile(block, sizes, true);
    }
    add_plane(block);
    // Every interleaved plane is in: nothing more can join.
    const int32_t planes = block.srcColStride / sizes.source;
    if (open_->prototype.planeCount >= std::min(planes, kMaxSharedPlanes)) seal();
}

void ResampleQueue::seal() {
    if (!open_) return;
    std::shared_ptr<Tile> tile = std::move(open_);
    open_.reset();
    const int64_t now = now_ns();
    sealInterval_.store(now - lastSeal_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    lastSeal_.store(now, std::memory_order_relaxed);
    // Once the source is whole, the rows are not looked at again.
    const bool waits = tile->sourceTop >= 0 && !source_complete();
    if (waits) tile->sourceRowsNeeded = source_rows_needed(*tile);
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        tile->sequence = sealed_++;
        if (waits)
            held_.push_back(tile);
        else
            enqueue_chunks(tile);
        release_held();
        // Waking a thread costs the caller as much as a chunk: it wakes one,
        // which wakes the next while chunks are left.
        if (!waits && sleepers_ > 0) work_.notify_one();
        full = sealed_ - writtenPrefix_ > room_limit();
    }
    if (full) wait_for_room();
}

size_t ResampleQueue::room_limit() const { return workers_.empty() ? 0 : maxTilesInFlight_; }

// Keeps the copies of positions few: the caller works off chunks while too
// many tiles are in flight, and with no workers runs them all.
void ResampleQueue::wait_for_room() {
    std::unique_lock lock(mutex_);
    while (sealed_ - writtenPrefix_ > room_limit() && !stopped_) {
        release_held();
        if (run_one(lock)) continue;
        if (!held_.empty() && running_ == 0) {
            if (!wait_for_held(lock)) return;
            continue;
        }
        wait_for_change(lock);
    }
}

bool ResampleQueue::drain() {
    seal();
    std::unique_lock lock(mutex_);
    while (true) {
        release_held();
        if (run_one(lock)) continue;
        if (stopped_ && running_ == 0 && pending_.empty()) return false;
        if (writtenPrefix_ == sealed_) return !stopped_;
        if (!held_.empty() && running_ == 0) {
            wait_for_held(lock);
            continue;
        }
        wait_for_change(lock);
    }
}

// Nothing waiting runs any more; what runs finishes.
void ResampleQueue::stop_with_lock_held() {
    stopped_ = true;
    pending_.clear();
    held_.clear();
    pendingCount_.store(0);
}

void ResampleQueue::cancel() {
    open_.reset();
    std::unique_lock lock(mutex_);
    stop_with_lock_held();
    while (running_ > 0) wait_for_change(lock);
}

void ResampleQueue::wait_for_change(std::unique_lock<std::mutex>& lock) {
    ++waiters_;
    changed_.wait(lock);
    --waiters_;
}

void ResampleQueue::publish_when_written(RowGate& gate, int rows) {
    seal();
    std::lock_guard lock(mutex_);
    if (writtenPrefix_ >= sealed_)
        gate.publish(rows);
    else
        fences_.push_back(Fence{sealed_, &gate, rows});
}

// A chunk is claimed before the lock is taken, so that a new tile sends
// only as many workers to the lock as it has chunks.
bool ResampleQueue::claim_chunk() {
    size_t n = pendingCount_.load(std::memory_order_acquire);
    while (n > 0)
        if (pendingCount_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
    return false;
}

bool ResampleQueue::run_one(std::unique_lock<std::mutex>& lock, bool claimed) {
    if (!claimed && !claim_chunk()) return false;
    // A claim made before a stop cleared the queue finds nothing.
    if (pending_.empty()) return false;
    Chunk chunk = std::move(pending_.front());
    pending_.pop_front();
    if (!pending_.empty() && sleepers_ > 0) work_.notify_one();
    ++running_;
    lock.unlock();
    run_chunk(chunk);
    lock.lock();
    --running_;
    if (--chunk.tile->chunksLeft == 0) tile_written(*chunk.tile);
    if (waiters_ > 0) changed_.notify_all();
    return true;
}

// The copy of a tile's positions is the caller's longest wait after the
// mapping: spread over the workers that are idle or between chunks, it
// takes a fraction of the time. The caller copies too, and never waits for
// a part nobody has taken.
void ResampleQueue::copy_positions(const Fixed* from, Fixed* to, size_t bytes) {
    PositionsCopy copy;
    copy.from = reinterpret_cast<const uint8_t*>(from);
    copy.to = reinterpret_cast<uint8_t*>(to);
    copy.bytes = bytes;
    copy.parts = int((bytes + kCopyPart - 1) / kCopyPart);
    if (workers_.empty() || copy.parts < 2) {
        std::memcpy(to, from, bytes);
        return;
    }
    copying_.store(&copy, std::memory_order_release);
    copy_parts(copy);
    // Sequentially consistent, with the helpers' count: a helper either sees
    // no copy or is counted before the copy leaves.
    copying_.store(nullptr);
    while (copy.done.load(std::memory_order_acquire) < copy.parts || copyHelpers_.load() > 0)
        cpu_relax();
}

void ResampleQueue::copy_parts(PositionsCopy& copy) {
    for (int part; (part = copy.next.fetch_add(1)) < copy.parts;) {
        const size_t at = size_t(part) * kCopyPart;
        std::memcpy(copy.to + at, copy.from + at, std::min(kCopyPart, copy.bytes - at));
        copy.done.fetch_add(1, std::memory_order_release);
    }
}

bool ResampleQueue::help_copy() {
    if (!copying_.load(std::memory_order_relaxed)) return false;
    copyHelpers_.fetch_add(1);
    PositionsCopy* copy = copying_.load();
    if (copy) copy_parts(*copy);
    copyHelpers_.fetch_sub(1);
    return copy != nullptr;
}

// Spins while tiles come quickly; true when it claimed a chunk.
bool ResampleQueue::spin_for_next_tile() {
    for (int i = 0;; ++i) {
        if (pendingCount_.load(std::memory_order_relaxed) > 0 && claim_chunk()) return true;
        if (closingFlag_.load(std::memory_order_relaxed)) return false;
        help_copy();
        cpu_relax();
        if (i % 64 == 0 && !next_tile_due()) return false;
    }
}

// Whether the next tile is due within twice the time between the last two:
// a worker whose chunks others took waits on for the tile after.
bool ResampleQueue::next_tile_due() const {
    const int64_t interval = sealInterval_.load(std::memory_order_relaxed);
    if (interval <= 0 || interval > kLongestSpinNs / 2) return false;
    return now_ns() <= lastSeal_.load(std::memory_order_relaxed) + 2 * interval;
}

void ResampleQueue::worker_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (copying_.load(std::memory_order_relaxed)) {
            lock.unlock();
            help_copy();
            lock.lock();
        }
        if (run_one(lock)) continue;
        if (closing_) return;
        lock.unlock();
        const bool claimed = spin_for_next_tile();
        lock.lock();
        if (claimed) {
            run_one(lock, true);
            continue;
        }
        if (!pending_.empty() || closing_) continue;
        ++sleepers_;
        work_.wait(lock);
        --sleepers_;
    }
}

// The image rows that a tile's taps reach: rows 0 ... result - 1.
int64_t ResampleQueue::source_rows_needed(const Tile& tile) const {
    const ResampleBlock& b = tile.shape;
    // Positions name image rows only when the block's rows are the image's;
    // otherwise any row its bounds reach may be read.
    const int64_t stride = int64_t(source_.image->stride());
    if (b.srcRowStride != stride)
        return ((b.srcBase - source_.image->data()) + source_extent(b).last) / stride + 1;
    const ResampleMethod method = tile.prototype.method;
    const TapReach reach = reach_of(method);
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    const Fixed* c = tile.positions;
    const Fixed* last = c + 2 * int64_t(b.rows) * b.cols;
    for (; c < last; c += 2) {
        const int64_t i = row_index(method, *c);
        lowest = std::min(lowest, i);
        highest = std::max(highest, i);
    }
    int64_t needed = highest + reach.after;  // rows below this one
    // A wrapped or mirrored tap outside the bounds may land on any row.
    if (edge_ != EdgePolicy::Clamp &&
        (lowest - reach.before < b.boundsTop || needed > b.boundsBottom))
        needed = b.boundsBottom;
    return tile.sourceTop + std::clamp<int64_t>(needed, int64_t(b.boundsTop) + 1, b.boundsBottom);
}

// Whether every source row is decoded; asked of the gate until it is.
bool ResampleQueue::source_complete() {
    if (!source_.decodedRows || sourceComplete_) return true;
    sourceComplete_ = source_.decodedRows->published() >= source_.image->height;
    return sourceComplete_;
}

void ResampleQueue::enqueue_chunks(const std::shared_ptr<Tile>& tile) {
    const int32_t rows = tile->shape.rows;
    const int32_t grain =
        std::max<int32_t>(1, kPixelsPerChunk / std::max<int32_t>(1, tile->shape.cols));
    tile->chunksLeft = (rows + grain - 1) / grain;
    for (int32_t begin = 0; begin < rows; begin += grain)
        pending_.push_back(Chunk{tile, begin, std::min(rows, begin + grain)});
    pendingCount_.fetch_add(size_t(tile->chunksLeft), std::memory_order_release);
}

// Hands the workers the held tiles whose rows have come.
bool ResampleQueue::release_held() {
    if (held_.empty()) return false;
    const int64_t decoded = source_.decodedRows->published();
    bool released = false;
    for (auto it = held_.begin(); it != held_.end();) {
        if ((*it)->sourceRowsNeeded <= decoded) {
            enqueue_chunks(*it);
            it = held_.erase(it);
            released = true;
        } else {
            ++it;
        }
    }
    if (released && sleepers_ > 0) work_.notify_one();
    return released;
}

// The caller waits for the decoder on behalf of the first held tile: the
// only thread that does, so that the decoder wakes no more than one.
bool ResampleQueue::wait_for_held(std::unique_lock<std::mutex>& lock) {
    const int64_t needed = held_.front()->sourceRowsNeeded;
    lock.unlock();
    const bool came = source_.decodedRows->wait_for(int(needed));
    lock.lock();
    if (came) return true;
    sourceFailed_ = true;
    stop_with_lock_held();
    return false;
}

void ResampleQueue::run_chunk(const Chunk& chunk) {
    const Tile& tile = *chunk.tile;
    if (stopped_) return;
    if (cancellation::requested()) {
        std::lock_guard lock(mutex_);
        stop_with_lock_held();
        return;
    }
    const ResampleBlock& b = tile.shape;
    PlaneRowJob job = tile.prototype;
    for (int32_t i = chunk.begin; i < chunk.end; ++i) {
        job.coords = tile.positions + 2 * int64_t(i) * b.cols;
        for (int p = 0; p < job.planeCount; ++p)
            job.dst[p] = tile.prototype.dst[p] + int64_t(i) * b.dstRowStride;
        resample_planes_row(job);
    }
    if (tile.inOutput)
        written_.fetch_add(int64_t(chunk.end - chunk.begin) * b.cols, std::memory_order_relaxed);
}

void ResampleQueue::tile_written(Tile& tile) {
    writtenAhead_[tile.sequence % writtenAhead_.size()] = true;
    while (writtenAhead_[writtenPrefix_ % writtenAhead_.size()]) {
        writtenAhead_[writtenPrefix_ % writtenAhead_.size()] = false;
        ++writtenPrefix_;
    }
    // After a stop a tile may be "written" without its pixels.
    while (!stopped_ && !fences_.empty() && fences_.front().tiles <= writtenPrefix_) {
        fences_.front().gate->publish(fences_.front().rows);
        fences_.pop_front();
    }
    std::lock_guard spareLock(spareMutex_);
    if (!tile.coords.empty() && spareCoords_.size() < maxTilesInFlight_ + 1)
        spareCoords_.push_back(std::move(tile.coords));
}

}  // namespace ondule
