// The tiles of an area, dealt out to the threads of the plug-in's
// instances, band by band, left to right, each thread taking a run of
// neighbouring tiles at a time (shorter towards the end, so that the
// threads end together): a thread that goes on where it left off finds
// the source and output lines at the edge of its last tile in its cache,
// where neighbours in other threads' hands take them from each other. And
// the rows they finish, handed on top down: a band's rows are final once
// every tile across it is written and every band above it is. A thread
// waits before a run of tiles while the rows' user is too far behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "host_record.h"
#include "row_gate.h"

namespace ondule {

class TileDealer {
   public:
    // Tiles of firstTile's size from the area's top-left corner, those at
    // its right and bottom edges cut there, for up to takers threads. When
    // the last band is written, rowsFinished (which may be null) hears of
    // all imageRows rows: those below the area are final already.
    TileDealer(const Rect& area, const Rect& firstTile, unsigned takers, RowGate* rowsFinished,
               int imageRows);

    // The tiles a thread has taken and not yet been given.
    struct Run {
        size_t next = 0, end = 0;
    };

    size_t count() const { return size_t(columns_) * size_t(bands_); }
    // Every tile is dealt, or the run has stopped.
    bool exhausted() const { return stopped_.load() || dealt_.load() >= count(); }
    // The next tile of the thread whose run it is, and its number, taking
    // a new run when that one is used up; false when none is left or the
    // run has stopped. Any thread, each with a run of its own.
    bool next(Run& run, Rect* tile, size_t* index);
    // Tile index is written. Any thread.
    void written(size_t index);
    // No more tiles are dealt.
    void stop() { stopped_.store(true); }

   private:
    size_t run_length() const;
    int bottom_of(size_t tile) const;

    const Rect area_;
    const size_t takers_;
    const int32_t tileRows_, tileColumns_;
    const int32_t columns_, bands_;
    RowGate* const rowsFinished_;
    const int imageRows_;
    std::atomic<size_t> dealt_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::vector<int32_t> writtenInBand_;
    int32_t finalBands_ = 0;  // bands 0 ... finalBands_ - 1 are written
};

}  // namespace ondule
