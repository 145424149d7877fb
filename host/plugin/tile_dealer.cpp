/*
 * Tile numbers come from one atomic counter that next() advances by a run at a time without taking
 * the mutex, and become rectangles by dividing by the column count. written() counts finished
 * tiles per band under the mutex and publishes the final rows to the gate on which next() waits. A
 * tile handed out but not reported holds back its band and those below.
 */
#include "tile_dealer.h"

#include <algorithm>

namespace ondule {

namespace {

int32_t parts(int32_t length, int32_t part) { return part > 0 ? (length + part - 1) / part : 0; }

// Longer runs gained nothing more on a 24-megapixel image.
constexpr size_t kLongestRun = 8;

}  // namespace

TileDealer::TileDealer(const Rect& area, const Rect& firstTile, unsigned takers,
                       RowGate* rowsFinished, int imageRows)
    : area_(area),
      takers_(std::max(1u, takers)),
      tileRows_(std::max(1, firstTile.bottom - firstTile.top)),
      tileColumns_(std::max(1, firstTile.right - firstTile.left)),
      columns_(parts(area.right - area.left, tileColumns_)),
      bands_(parts(area.bottom - area.top, tileRows_)),
      rowsFinished_(rowsFinished),
      imageRows_(imageRows),
      writtenInBand_(size_t(bands_), 0) {}

// Half of a fair share of what is left, so that the last runs are single
// tiles.
size_t TileDealer::run_length() const {
    // dealt_ runs past count() at the end, where the unsigned subtraction below would wrap.
    const size_t dealt = std::min(dealt_.load(std::memory_order_relaxed), count());
    // For 4 takers, 100 tiles left give 12, cut to 8; 20 left give 2.
    return std::clamp<size_t>((count() - dealt) / (2 * takers_), 1, kLongestRun);
}

// The row below the band of tile n.
int TileDealer::bottom_of(size_t n) const {
    const int32_t band = int32_t(std::min(n, count() - 1) / size_t(columns_));
    return std::min<int32_t>(area_.top + (band + 1) * tileRows_, area_.bottom);
}

bool TileDealer::next(Run& run, Rect* tile, size_t* index) {
    if (stopped_.load(std::memory_order_relaxed)) return false;
    if (run.next >= run.end) {
        const size_t length = run_length();
        run.next = dealt_.fetch_add(length);
        run.end = run.next + length;
        if (rowsFinished_ && run.next < count()) {
            rowsFinished_->wait_for_room(bottom_of(run.next));
            if (stopped_.load(std::memory_order_relaxed)) return false;
        }
    }
    const size_t n = run.next++;
    // A run may reach past the last tile; an empty area also ends here, before the division by
    // columns_.
    if (n >= count()) return false;
    const int32_t band = int32_t(n / size_t(columns_)), column = int32_t(n % size_t(columns_));
    const int32_t top = area_.top + band * tileRows_, left = area_.left + column * tileColumns_;
    *tile =
        Rect{int16_t(top), int16_t(left), int16_t(std::min<int32_t>(top + tileRows_, area_.bottom)),
             int16_t(std::min<int32_t>(left + tileColumns_, area_.right))};
    *index = n;
    return true;
}

void TileDealer::written(size_t index) {
    std::lock_guard lock(mutex_);
    ++writtenInBand_[index / size_t(columns_)];
    // Bands may fill out of order: if band 1 fills first, nothing is published until band 0 does,
    // then both at once.
    const int32_t before = finalBands_;
    while (finalBands_ < bands_ && writtenInBand_[size_t(finalBands_)] == columns_) ++finalBands_;
    if (!rowsFinished_ || finalBands_ == before) return;
    rowsFinished_->publish(finalBands_ == bands_ ? imageRows_
                                                 : area_.top + finalBands_ * tileRows_);
}

}  // namespace ondule
