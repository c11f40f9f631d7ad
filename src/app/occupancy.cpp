/*
 * Turns positions into cells and counts samples per cell in a hash table of packed keys. A
 * position becomes a cell, the cell a key for Add, and Sorted() unpacks the keys again once
 * counting is over. The capacity stays a power of two and the table at most half full, so a probe
 * run soon meets its key or an empty slot.
 */
#include "app/occupancy.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kw {

kettlewick::OccupancyCell Occupancy_CellOfKey(uint64_t key, uint64_t count) {
    constexpr int64_t bias = OCCUPANCY_CELL_LIMIT;
    kettlewick::OccupancyCell cell;
    // Undoes the packing of Occupancy_KeyOf: x = -1 was stored as 32767 and comes back as 32767 -
    // 32768. The subtraction is signed, or cells below zero would wrap.
    cell.band = static_cast<int32_t>(static_cast<int64_t>(key >> 34) - bias);
    cell.y = static_cast<int32_t>(static_cast<int64_t>((key >> 17) & 0x1FFFF) - bias);
    cell.x = static_cast<int32_t>(static_cast<int64_t>(key & 0x1FFFF) - bias);
    cell.count = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
    return cell;
}

bool Occupancy_CellOf(float x, float y, float z, kettlewick::OccupancyCell& cell) {
    constexpr float limit = kettlewick::kOccupancyMaxUnits;
    // Also false for NaN.
    if (!(std::fabs(x) <= limit && std::fabs(y) <= limit && std::fabs(z) <= limit)) return false;
    // In double the quotient is exact (no float is too small for it), so the floor is that
    // of the true quotient on every build.
    cell.x = static_cast<int32_t>(
        std::floor(static_cast<double>(x) / kettlewick::kOccupancyCellUnits));
    cell.y = static_cast<int32_t>(
        std::floor(static_cast<double>(y) / kettlewick::kOccupancyCellUnits));
    cell.band = static_cast<int32_t>(
        std::floor(static_cast<double>(z) / kettlewick::kOccupancyBandUnits));
    cell.count = 1;
    return true;
}

OccupancyCounter::OccupancyCounter(size_t expected) {
    // Doubling keeps the capacity a power of two, as mask_ requires: expected = 100 ends at 256,
    // the first size not below 200.
    size_t capacity = 64;
    while (capacity < expected * 2)
        capacity *= 2;
    Resize(capacity);
}

std::vector<kettlewick::OccupancyCell> OccupancyCounter::Sorted() const {
    std::vector<std::pair<uint64_t, uint64_t>> cells;
    cells.reserve(size_);
    ForEach([&](uint64_t key, uint64_t count) { cells.emplace_back(key, count); });
    // Each key occurs once, so the count never decides the order.
    std::sort(cells.begin(), cells.end());
    std::vector<kettlewick::OccupancyCell> sorted;
    sorted.reserve(cells.size());
    for (const auto& [key, count] : cells)
        sorted.push_back(Occupancy_CellOfKey(key, count));
    return sorted;
}

void OccupancyCounter::Clear() {
    std::fill(keys_.begin(), keys_.end(), kEmptyKey);
    std::fill(counts_.begin(), counts_.end(), 0);
    size_ = 0;
}

void OccupancyCounter::Resize(size_t capacity) {
    keys_.assign(capacity, kEmptyKey);
    counts_.assign(capacity, 0);
    mask_ = capacity - 1;
    size_ = 0;
}

void OccupancyCounter::Grow() {
    std::vector<uint64_t> keys = std::move(keys_);
    std::vector<uint64_t> counts = std::move(counts_);
    // Resize also zeroes size_, and re-adding the old entries counts it up again. They fill at
    // most a quarter of the new table, so Add does not grow it again here.
    Resize(keys.size() * 2);
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] != kEmptyKey) Add(keys[i], counts[i]);
}

}  // namespace kw
