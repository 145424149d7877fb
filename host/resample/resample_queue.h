// Service 16 without the wait: each call is queued and returns at once, so
// the plug-in maps the next tile while workers resample the ones before.
// The planes of a tile, which share its positions, are gathered into one
// job whose taps are computed once; the job keeps its own copy of the
// positions, since the plug-in refills its buffer for the next tile.
//
// Nothing queued can be seen unfinished: drain() writes it all, and the
// output's row gate hears of rows only once every tile above them is
// written. A tile is held back until the decoder has delivered the rows its
// positions reach; only the calling thread ever waits for the decoder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "edge_policy.h"
#include "host_record.h"
#include "image.h"
#include "resample_block.h"
#include "row_gate.h"

namespace ondule {

// The image the blocks sample and how much of it is decoded yet.
struct QueueSource {
    const Image* image = nullptr;
    RowGate* decodedRows = nullptr;  // null: every row is there
};

class ResampleQueue {
   public:
    // threads counts the caller, which also works while it waits; with 1
    // every job runs in the calling thread before the plug-in is called
    // again, at the positions in its own buffer.
    ResampleQueue(unsigned threads, EdgePolicy edge, const AlphaLayout& alpha, const Image& output,
                  QueueSource source);
    ~ResampleQueue();  // cancels what is left
    ResampleQueue(const ResampleQueue&) = delete;
    ResampleQueue& operator=(const ResampleQueue&) = delete;

    // One plane of one tile. A destination outside the output image (the
    // preview's own buffer) is written before this returns.
    void submit(const ResampleBlock& block, SampleSizes sizes = {});
    // The tile being gathered is complete: its job goes to the workers.
    void seal();
    // Writes everything submitted so far; false when the queue was stopped
    // or the decoder never delivered the rows a job needed.
    bool drain();
    // Drops what has not started and waits for what has: nothing more is
    // written.
    void cancel();
    // Publishes rows to gate once every tile submitted so far is written.
    void publish_when_written(RowGate& gate, int rows);

    // Destination pixels of the output written so far (all planes).
    int64_t written_pixels() const { return written_.load(std::memory_order_relaxed); }
    // The decoder stopped before the rows a job needed.
    bool source_failed() const { return sourceFailed_.load(); }

   private:
    struct Tile;
    struct Chunk {
        std::shared_ptr<Tile> tile;
        int32_t begin, end;  // rows of the tile
    };
    struct Fence {
        uint64_t tiles;  // written when this many tiles are
        RowGate* gate;
        int rows;
    };

    struct PositionsCopy {
        const uint8_t* from;
        uint8_t* to;
        size_t bytes;
        int parts;
        std::atomic<int> next{0}, done{0};
    };

    void copy_positions(const Fixed* from, Fixed* to, size_t bytes);
    void copy_parts(PositionsCopy& copy);
    bool help_copy();  // a worker's share; false when there is no copy
    bool joins_open_tile(const ResampleBlock& block, SampleSizes sizes) const;
    void open_tile(const ResampleBlock& block, SampleSizes sizes, bool inOutput);
    void copy_coords_of(const ResampleBlock& block, Tile& tile);
    void add_plane(const ResampleBlock& block);
    void worker_loop();
    // true when it claimed a chunk of a tile that came while it spun.
    bool spin_for_next_tile();
    bool next_tile_due() const;
    bool claim_chunk();
    // Takes one chunk (claimed already, or claimed here) and runs it; false
    // when none was waiting.
    bool run_one(std::unique_lock<std::mutex>& lock, bool claimed = false);
    void run_chunk(const Chunk& chunk);
    int64_t source_rows_needed(const Tile& tile) const;
    bool source_complete();
    void enqueue_chunks(const std::shared_ptr<Tile>& tile);  // with the lock held
    bool release_held();                                     // with the lock held
    bool wait_for_held(std::unique_lock<std::mutex>& lock);
    void tile_written(Tile& tile);  // with the lock held
    void stop_with_lock_held();
    void wait_for_room();
    size_t room_limit() const;  // tiles in flight beyond which the caller works
    void wait_for_change(std::unique_lock<std::mutex>& lock);

    const EdgePolicy edge_;
    const AlphaLayout alpha_;
    const uint8_t* outputBegin_;
    const uint8_t* outputEnd_;
    const QueueSource source_;
    const size_t maxTilesInFlight_;

    std::shared_ptr<Tile> open_;  // being gathered, main thread only

    std::mutex mutex_;
    std::condition_variable work_;     // a chunk is waiting, or stopping
    std::condition_variable changed_;  // a chunk finished
    std::deque<Chunk> pending_;
    // Tiles whose source rows are not decoded yet, in order.
    std::deque<std::shared_ptr<Tile>> held_;
    bool sourceComplete_ = false;  // main thread only
    int running_ = 0;
    int sleepers_ = 0;                     // workers waiting on work_
    int waiters_ = 0;                      // callers waiting on changed_
    std::atomic<size_t> pendingCount_{0};  // chunks in pending_ not claimed yet
    std::atomic<bool> closingFlag_{false};
    std::atomic<PositionsCopy*> copying_{nullptr};  // the caller's, while it copies
    std::atomic<int> copyHelpers_{0};
    std::atomic<int64_t> lastSeal_{0}, sealInterval_{0};  // steady clock, ns
    uint64_t sealed_ = 0;                                 // tiles handed out so far
    uint64_t writtenPrefix_ = 0;  // tiles 0 ... writtenPrefix_ - 1 are written
    // Which tiles past the prefix are written, by sequence modulo its size:
    // no more than room_limit() + 1 are ever in flight. Fixed in size, as
    // are the spares, so that a worker never allocates (and cannot fail to).
    std::vector<char> writtenAhead_;
    std::deque<Fence> fences_;
    // Reused, since they are large; a lock of their own keeps the caller
    // from waiting on the workers' lock for one.
    std::mutex spareMutex_;
    std::vector<std::vector<Fixed>> spareCoords_;
    std::atomic<bool> stopped_{false};  // written with the lock held, read anywhere
    bool closing_ = false;
    std::atomic<bool> sourceFailed_{false};
    std::atomic<int64_t> written_{0};
    std::vector<std::thread> workers_;
};

}  // namespace ondule
