// Where living players stood, counted as a demo plays: samples by cell and height band
// (kettlewick.h, OccupancyCell, says which and how big), kept in a hash table of cell keys
// so that a sample costs one probe, and sorted into cells once at the end.

#ifndef KETTLEWICK_APP_OCCUPANCY_H_
#define KETTLEWICK_APP_OCCUPANCY_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kettlewick.h"

namespace kw {

// Cell coordinates of positions within kOccupancyMaxUnits lie within +-OCCUPANCY_CELL_LIMIT.
constexpr int32_t OCCUPANCY_CELL_LIMIT = 32768;
static_assert(static_cast<int64_t>(kettlewick::kOccupancyMaxUnits) /
                  kettlewick::kOccupancyCellUnits <=
              OCCUPANCY_CELL_LIMIT);
static_assert(static_cast<int64_t>(kettlewick::kOccupancyMaxUnits) /
                  kettlewick::kOccupancyBandUnits <=
              OCCUPANCY_CELL_LIMIT);

// 17 bits per coordinate, biased by the limit, band highest: keys order as (band, y, x).
// Only for coordinates within the limit.
constexpr uint64_t Occupancy_KeyOf(int32_t band, int32_t y, int32_t x) {
    constexpr uint64_t bias = OCCUPANCY_CELL_LIMIT;
    return ((static_cast<uint64_t>(band) + bias) << 34) |
           ((static_cast<uint64_t>(y) + bias) << 17) | (static_cast<uint64_t>(x) + bias);
}
// The cell of a key, its count saturated at UINT32_MAX.
kettlewick::OccupancyCell Occupancy_CellOfKey(uint64_t key, uint64_t count);

// The cell of a position; false when it lies beyond kOccupancyMaxUnits or is not finite.
bool Occupancy_CellOf(float x, float y, float z, kettlewick::OccupancyCell& cell);

// Counts by key: open addressing with linear probing, growing as it fills. The order of
// its slots is not that of the keys: Sorted() sorts what it holds.
class OccupancyCounter {
  public:
    explicit OccupancyCounter(size_t expected = 0);

    void Add(uint64_t key, uint64_t count) {
        if ((size_ + 1) * 2 > keys_.size()) Grow();
        size_t at = Slot(key);
        while (keys_[at] != key) {
            if (keys_[at] == kEmptyKey) {
                keys_[at] = key;
                ++size_;
                break;
            }
            at = (at + 1) & mask_;
        }
        counts_[at] += count;
    }
    // One sample at a position (nothing for one beyond the limits).
    void AddPosition(float x, float y, float z) {
        kettlewick::OccupancyCell cell;
        if (Occupancy_CellOf(x, y, z, cell)) Add(Occupancy_KeyOf(cell.band, cell.y, cell.x), 1);
    }

    size_t size() const { return size_; }
    template <typename F>
    void ForEach(F&& f) const {
        for (size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] != kEmptyKey) f(keys_[i], counts_[i]);
    }
    // The cells counted, sorted by (band, y, x), counts saturated at UINT32_MAX.
    std::vector<kettlewick::OccupancyCell> Sorted() const;
    void Clear();

  private:
    static constexpr uint64_t kEmptyKey = ~uint64_t{0};
    size_t Slot(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }
    void Resize(size_t capacity);
    void Grow();

    std::vector<uint64_t> keys_;
    std::vector<uint64_t> counts_;
    size_t mask_ = 0;
    size_t size_ = 0;
};

}  // namespace kw

#endif  // KETTLEWICK_APP_OCCUPANCY_H_
