#include "batch/plan.h"

#include "app/occupancy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

namespace kwstats {

namespace {

// ---- constants of the drawing ------------------------------------------------------------
//
// Floors. A band is part of a storey when it holds at least 1/kFloorShare of the samples of
// the busiest band (stairs and ramps spread their few samples over many bands and stay
// below it); dense bands split into two storeys where at least kStoreyGapBands bands
// (96 units) between them are not dense. The bands that are not dense go to the nearest
// storey (the lower on a tie). At most kMaxFloors storeys: beyond, the busiest are kept.
constexpr uint64_t kFloorShare = 16;
constexpr int32_t kStoreyGapBands = 3;
constexpr size_t kMaxFloors = 8;

// Cells. A cell of a floor is noise when it holds fewer than 1/kNoiseShare of the floor's
// mean count per occupied cell (never fewer than one sample is needed).
constexpr uint64_t kNoiseShare = 64;
// The closing (a dilation, then an erosion, by a disk of radius kClosingRadius: the cells
// with dx^2 + dy^2 <= r^2 + r, 21 of them) joins paths with up to 2 * kClosingRadius empty
// cells (128 units) between them; anything wider, a wall with the room players keep from
// it, stays open.
constexpr int32_t kClosingRadius = 2;
// Holes enclosed by a floor (4-connected cells nobody stood in) of at most this many cells,
// about 10 by 10 (320 units across), are filled: the patches a few matches' paths leave
// between them. Larger ones (walls between rooms, the void under a gallery) stay.
constexpr size_t kMaxHoleCells = 96;
// Stray specks: 8-connected pieces smaller than 1/kSpeckShare of the floor's largest.
constexpr size_t kSpeckShare = 64;

// Hostile input. The plan is at most kMaxSide cells on a side (4096 cells: 131072 units,
// more than any map), and all floors' grids together at most kMaxGridCells: a wider spread
// keeps the busiest region, the kMaxSide columns holding the most samples, then of those
// cells the kMaxSide rows holding the most (the side halves until the floors fit in
// kMaxGridCells). Cells outside it are left out of the plan, floors included.
constexpr int64_t kMaxSide = 4096;
constexpr int64_t kMaxGridCells = int64_t{1} << 25;

constexpr int32_t kCellLimit = kw::OCCUPANCY_CELL_LIMIT;
constexpr int32_t kCellSpan = 2 * kCellLimit + 1;

uint64_t KeyOf(int32_t band, int32_t y, int32_t x) {
    return kw::Occupancy_KeyOf(band, y, x);
}
OccupancyCell CellOfKey(uint64_t key, uint64_t count) {
    return kw::Occupancy_CellOfKey(key, count);
}
uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}
using Counter = kw::OccupancyCounter;

int64_t FloorDiv2(int64_t sum) {
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

// The start of the window of `side` consecutive coordinates (of kCellSpan, from
// -kCellLimit) that holds the most samples; the lowest such start on a tie.
int32_t BusiestWindow(const std::vector<uint64_t>& sums, int64_t side) {
    uint64_t inside = 0;
    for (int64_t i = 0; i < side && i < kCellSpan; ++i)
        inside += sums[static_cast<size_t>(i)];
    uint64_t best = inside;
    int64_t bestStart = 0;
    for (int64_t start = 1; start + side <= kCellSpan; ++start) {
        inside += sums[static_cast<size_t>(start + side - 1)];
        inside -= sums[static_cast<size_t>(start - 1)];
        if (inside > best) {
            best = inside;
            bestStart = start;
        }
    }
    return static_cast<int32_t>(bestStart - kCellLimit);
}

// Whether a cell's coordinates are those of a position within kPlanMaxUnits: an occupancy
// made by hand may hold others, which count nowhere.
bool Valid(const OccupancyCell& cell) {
    return std::abs(int64_t{cell.band}) <= kCellLimit && std::abs(int64_t{cell.y}) <= kCellLimit &&
           std::abs(int64_t{cell.x}) <= kCellLimit;
}

// The columns and rows the plan keeps, inclusive; empty when minX > maxX.
struct Window {
    int32_t minX, minY, maxX, maxY;
    bool Holds(const OccupancyCell& cell) const {
        return Valid(cell) && cell.x >= minX && cell.x <= maxX && cell.y >= minY && cell.y <= maxY;
    }
};

// The window: all cells, or when they spread wider than `side`, the `side` columns
// holding the most samples, then, of the cells in those, the `side` rows holding the most.
Window WindowOf(const Occupancy& occupancy, int64_t side) {
    Window window{kCellLimit, kCellLimit, -kCellLimit, -kCellLimit};
    for (const OccupancyCell& cell : occupancy) {
        if (!Valid(cell)) continue;
        window.minX = std::min(window.minX, cell.x);
        window.maxX = std::max(window.maxX, cell.x);
        window.minY = std::min(window.minY, cell.y);
        window.maxY = std::max(window.maxY, cell.y);
    }
    if (int64_t{window.maxX} - window.minX < side && int64_t{window.maxY} - window.minY < side)
        return window;  // the usual case (also when there is no cell: then empty)
    window = {-kCellLimit, -kCellLimit, kCellLimit, kCellLimit};
    for (const bool alongX : {true, false}) {
        int32_t low = kCellLimit, high = -kCellLimit;
        for (const OccupancyCell& cell : occupancy) {
            if (!window.Holds(cell)) continue;
            low = std::min(low, alongX ? cell.x : cell.y);
            high = std::max(high, alongX ? cell.x : cell.y);
        }
        if (low > high) return {0, 0, -1, -1};  // no cell of a position
        if (int64_t{high} - low + 1 > side) {
            std::vector<uint64_t> sums(kCellSpan);
            for (const OccupancyCell& cell : occupancy) {
                if (!window.Holds(cell)) continue;
                sums[static_cast<size_t>((alongX ? cell.x : cell.y) + kCellLimit)] += cell.count;
            }
            low = BusiestWindow(sums, side);
            high = static_cast<int32_t>(low + side - 1);
        }
        (alongX ? window.minX : window.minY) = low;
        (alongX ? window.maxX : window.maxY) = high;
    }
    return window;
}

struct Storey {
    int32_t coreLow, coreHigh;  // its dense bands
    uint64_t samples;
};

// The floors' bands from the samples of each band in the window: storeys of dense bands,
// every other band to the nearest.
std::vector<PlanFloor> FloorsOf(const Occupancy& occupancy, const Window& window) {
    std::vector<std::pair<int32_t, uint64_t>> bands;  // band, samples; by band
    for (const OccupancyCell& cell : occupancy) {
        if (!window.Holds(cell)) continue;
        if (bands.empty() || bands.back().first != cell.band) bands.push_back({cell.band, 0});
        bands.back().second += cell.count;
    }
    if (bands.empty()) return {};
    uint64_t busiest = 0;
    for (const auto& band : bands)
        busiest = std::max(busiest, band.second);
    const uint64_t dense = std::max<uint64_t>(1, busiest / kFloorShare);
    std::vector<Storey> storeys;
    for (const auto& [band, samples] : bands) {
        if (samples < dense) continue;
        if (storeys.empty() || int64_t{band} - storeys.back().coreHigh - 1 >= kStoreyGapBands) {
            storeys.push_back({band, band, 0});
        }
        storeys.back().coreHigh = band;
        storeys.back().samples += samples;
    }
    if (storeys.size() > kMaxFloors) {
        std::stable_sort(storeys.begin(), storeys.end(),
                         [](const Storey& a, const Storey& b) { return a.samples > b.samples; });
        storeys.resize(kMaxFloors);
        std::sort(storeys.begin(), storeys.end(),
                  [](const Storey& a, const Storey& b) { return a.coreLow < b.coreLow; });
    }
    std::vector<PlanFloor> floors(storeys.size());
    for (size_t i = 0; i < storeys.size(); ++i) {
        floors[i].bandLow =
            i == 0 ? std::min(storeys[i].coreLow, bands.front().first) : floors[i - 1].bandHigh + 1;
        floors[i].bandHigh = i + 1 == storeys.size()
                                 ? std::max(storeys[i].coreHigh, bands.back().first)
                                 : static_cast<int32_t>(FloorDiv2(int64_t{storeys[i].coreHigh} +
                                                                  storeys[i + 1].coreLow));
    }
    return floors;
}

// ---- the grid of one floor -------------------------------------------------------------
//
// Rows of bits, 64 cells a word (the bits beyond the width stay clear), so that the
// closing works on whole words and the pieces are found as runs of cells, not cell by cell.

class Bits {
  public:
    Bits() = default;
    Bits(int32_t width, int32_t height)
        : width_(width),
          height_(height),
          stride_((static_cast<size_t>(width) + 63) / 64),
          words_(stride_ * static_cast<size_t>(height), 0) {}

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    size_t stride() const { return stride_; }
    uint64_t* Row(int32_t y) { return words_.data() + static_cast<size_t>(y) * stride_; }
    const uint64_t* Row(int32_t y) const {
        return words_.data() + static_cast<size_t>(y) * stride_;
    }

    void Set(int32_t x, int32_t y) {
        Row(y)[static_cast<size_t>(x) / 64] |= uint64_t{1} << (static_cast<uint32_t>(x) % 64);
    }

    // Sets or clears the cells x0 .. x1 - 1 of row y.
    void Fill(int32_t y, int32_t x0, int32_t x1, bool value) {
        uint64_t* row = Row(y);
        for (int32_t x = x0; x < x1;) {
            const auto bit = static_cast<uint32_t>(x) % 64;
            const uint32_t count = std::min<uint32_t>(64 - bit, static_cast<uint32_t>(x1 - x));
            const uint64_t mask = (count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1) << bit;
            uint64_t& word = row[static_cast<size_t>(x) / 64];
            word = value ? word | mask : word & ~mask;
            x += static_cast<int32_t>(count);
        }
    }

    // The first x from `from` on whose cell in row y is `value`; the width when none is.
    int32_t Next(int32_t y, int32_t from, bool value) const {
        if (from >= width_) return width_;
        const uint64_t* row = Row(y);
        size_t at = static_cast<size_t>(from) / 64;
        uint64_t word =
            (value ? row[at] : ~row[at]) & (~uint64_t{0} << (static_cast<uint32_t>(from) % 64));
        while (word == 0) {
            if (++at == stride_) return width_;
            word = value ? row[at] : ~row[at];
        }
        const int64_t x = static_cast<int64_t>(at) * 64 + std::countr_zero(word);
        return static_cast<int32_t>(std::min<int64_t>(x, width_));
    }

    void ClearTail() {
        const auto used = static_cast<uint32_t>(width_) % 64;
        if (used == 0) return;
        for (int32_t y = 0; y < height_; ++y)
            Row(y)[stride_ - 1] &= (uint64_t{1} << used) - 1;
    }

  private:
    int32_t width_ = 0, height_ = 0;
    size_t stride_ = 0;
    std::vector<uint64_t> words_;
};

// The half width of the disk's row dy.
int32_t DiskHalfWidth(int32_t dy) {
    const int32_t limit = kClosingRadius * kClosingRadius + kClosingRadius - dy * dy;
    int32_t w = 0;
    while ((w + 1) * (w + 1) <= limit)
        ++w;
    return w;
}

// Dilation (a cell is set when any cell of the disk around it is) or erosion (when every
// one is, cells beyond the grid counting as empty).
Bits Morph(const Bits& bits, bool dilate) {
    const int32_t height = bits.height();
    const size_t stride = bits.stride();
    // The rows dilated or eroded along x by each half width the disk has.
    std::vector<Bits> along(static_cast<size_t>(kClosingRadius) + 1);
    for (int32_t dy = -kClosingRadius; dy <= kClosingRadius; ++dy) {
        const int32_t half = DiskHalfWidth(dy);
        Bits& out = along[static_cast<size_t>(half)];
        if (out.height() != 0) continue;
        out = Bits(bits.width(), height);
        for (int32_t y = 0; y < height; ++y) {
            const uint64_t* row = bits.Row(y);
            uint64_t* to = out.Row(y);
            for (size_t i = 0; i < stride; ++i) {
                uint64_t word = row[i];
                for (int32_t shift = 1; shift <= half; ++shift) {
                    const auto s = static_cast<uint32_t>(shift);
                    // The cells `shift` to the left and to the right of each cell.
                    const uint64_t left = (row[i] << s) | (i > 0 ? row[i - 1] >> (64 - s) : 0);
                    const uint64_t right =
                        (row[i] >> s) | (i + 1 < stride ? row[i + 1] << (64 - s) : 0);
                    word = dilate ? word | left | right : word & left & right;
                }
                to[i] = word;
            }
        }
    }
    Bits result(bits.width(), height);
    for (int32_t y = 0; y < height; ++y) {
        uint64_t* to = result.Row(y);
        if (!dilate) std::fill(to, to + stride, ~uint64_t{0});
        for (int32_t dy = -kClosingRadius; dy <= kClosingRadius; ++dy) {
            const int32_t from = y + dy;
            if (from < 0 || from >= height) {
                if (!dilate) std::fill(to, to + stride, uint64_t{0});
                continue;
            }
            const uint64_t* row = along[static_cast<size_t>(DiskHalfWidth(dy))].Row(from);
            for (size_t i = 0; i < stride; ++i)
                to[i] = dilate ? to[i] | row[i] : to[i] & row[i];
        }
    }
    result.ClearTail();
    return result;
}

// The pieces of a grid's cells of one value: runs of such cells in a row, joined with the
// runs they touch in the row below (along an edge, or with `diagonals` at a corner too).
struct Pieces {
    struct Run {
        int32_t y, x0, x1;  // cells x0 .. x1 - 1
    };
    std::vector<Run> runs;          // by row, then x
    std::vector<int32_t> piece;     // of each run: the first run of its piece
    std::vector<uint64_t> cells;    // of each piece, at its first run
    std::vector<uint8_t> atBorder;  // of each piece: whether it reaches the grid's edge
};

Pieces PiecesOf(const Bits& bits, bool value, bool diagonals) {
    Pieces pieces;
    std::vector<int32_t>& parent = pieces.piece;
    const auto find = [&parent](int32_t at) {
        while (parent[static_cast<size_t>(at)] != at) {
            parent[static_cast<size_t>(at)] =
                parent[static_cast<size_t>(parent[static_cast<size_t>(at)])];
            at = parent[static_cast<size_t>(at)];
        }
        return at;
    };
    const auto join = [&](int32_t a, int32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (b < a) std::swap(a, b);  // the earlier run stands for the piece
        parent[static_cast<size_t>(b)] = a;
        pieces.cells[static_cast<size_t>(a)] += pieces.cells[static_cast<size_t>(b)];
        pieces.atBorder[static_cast<size_t>(a)] |= pieces.atBorder[static_cast<size_t>(b)];
    };
    const int32_t reach = diagonals ? 1 : 0;
    size_t above = 0;  // the first run of the row before
    for (int32_t y = 0; y < bits.height(); ++y) {
        const size_t first = pieces.runs.size();
        for (int32_t x = bits.Next(y, 0, value); x < bits.width();) {
            const int32_t end = bits.Next(y, x, !value);
            parent.push_back(static_cast<int32_t>(pieces.runs.size()));
            pieces.runs.push_back({y, x, end});
            pieces.cells.push_back(static_cast<uint64_t>(end - x));
            pieces.atBorder.push_back(y == 0 || y + 1 == bits.height() || x == 0 ||
                                      end == bits.width());
            x = bits.Next(y, end, value);
        }
        for (size_t i = above, j = first; i < first && j < pieces.runs.size();) {
            const Pieces::Run& a = pieces.runs[i];
            const Pieces::Run& b = pieces.runs[j];
            if (a.x0 < b.x1 + reach && b.x0 < a.x1 + reach)
                join(static_cast<int32_t>(i), static_cast<int32_t>(j));
            if (a.x1 < b.x1) {
                ++i;
            } else {
                ++j;
            }
        }
        above = first;
    }
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = find(static_cast<int32_t>(i));
    return pieces;
}

// Fills holes of at most kMaxHoleCells cells: empty 4-connected pieces that do not reach
// the grid's edge (the grid has an empty border, so the outside is one piece).
void FillHoles(Bits& bits) {
    const Pieces holes = PiecesOf(bits, false, false);
    for (size_t i = 0; i < holes.runs.size(); ++i) {
        const auto piece = static_cast<size_t>(holes.piece[i]);
        if (holes.atBorder[piece] == 0 && holes.cells[piece] <= kMaxHoleCells)
            bits.Fill(holes.runs[i].y, holes.runs[i].x0, holes.runs[i].x1, true);
    }
}

// Clears 8-connected pieces smaller than 1/kSpeckShare of the largest.
void DropSpecks(Bits& bits) {
    const Pieces pieces = PiecesOf(bits, true, true);
    uint64_t largest = 0;
    for (size_t i = 0; i < pieces.runs.size(); ++i)
        largest = std::max(largest, pieces.cells[static_cast<size_t>(pieces.piece[i])]);
    for (size_t i = 0; i < pieces.runs.size(); ++i) {
        if (pieces.cells[static_cast<size_t>(pieces.piece[i])] * kSpeckShare < largest)
            bits.Fill(pieces.runs[i].y, pieces.runs[i].x0, pieces.runs[i].x1, false);
    }
}

struct Grid {
    int32_t originX = 0, originY = 0;  // the cell of the grid's (0, 0)
    Bits bits;
};

// The drawn cells of the floor: where its bands' samples lie in the window, less noise,
// closed, holes filled, specks dropped.
Grid DrawFloor(const Occupancy& occupancy, const Window& window, const PlanFloor& floor) {
    const auto first =
        std::lower_bound(occupancy.begin(), occupancy.end(), floor.bandLow,
                         [](const OccupancyCell& cell, int32_t band) { return cell.band < band; });
    const auto last =
        std::upper_bound(first, occupancy.end(), floor.bandHigh,
                         [](int32_t band, const OccupancyCell& cell) { return band < cell.band; });
    // The floor's cells by (y, x), the samples of its bands added up: each band's cells
    // are in that order already, so the runs of the bands are merged, two by two.
    std::vector<std::pair<uint64_t, uint64_t>> cells;  // (y, x) as a key, samples
    std::vector<size_t> bands = {0};                   // where each band's cells start
    for (auto it = first; it != last; ++it) {
        if (!window.Holds(*it)) continue;
        if (!cells.empty() && it->band != (it - 1)->band) bands.push_back(cells.size());
        cells.push_back({KeyOf(0, it->y, it->x), it->count});
    }
    Grid grid;
    if (cells.empty()) return grid;
    bands.push_back(cells.size());
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    while (bands.size() > 2) {
        std::vector<size_t> merged = {0};
        for (size_t i = 0; i + 1 < bands.size(); i += 2) {
            if (i + 2 < bands.size()) {
                std::inplace_merge(cells.begin() + static_cast<ptrdiff_t>(bands[i]),
                                   cells.begin() + static_cast<ptrdiff_t>(bands[i + 1]),
                                   cells.begin() + static_cast<ptrdiff_t>(bands[i + 2]), byKey);
            }
            merged.push_back(bands[std::min(i + 2, bands.size() - 1)]);
        }
        bands = std::move(merged);
    }
    size_t distinct = 0;
    uint64_t total = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        total += cells[i].second;
        if (distinct > 0 && cells[distinct - 1].first == cells[i].first) {
            cells[distinct - 1].second += cells[i].second;
        } else {
            cells[distinct++] = cells[i];
        }
    }
    cells.resize(distinct);
    const uint64_t least = std::max<uint64_t>(1, total / (distinct * kNoiseShare));
    std::erase_if(cells, [least](const auto& cell) { return cell.second < least; });
    int32_t minX = kCellLimit, maxX = -kCellLimit;
    for (const auto& [key, count] : cells) {
        const OccupancyCell cell = CellOfKey(key, count);
        minX = std::min(minX, cell.x);
        maxX = std::max(maxX, cell.x);
    }
    const int32_t minY = CellOfKey(cells.front().first, 1).y;
    const int32_t maxY = CellOfKey(cells.back().first, 1).y;
    // A border of empty cells around the kept ones, wide enough for the closing to stay
    // inside the grid and for the outside to surround them.
    constexpr int32_t kBorder = kClosingRadius + 1;
    grid.originX = minX - kBorder;
    grid.originY = minY - kBorder;
    Bits bits(maxX - minX + 1 + 2 * kBorder, maxY - minY + 1 + 2 * kBorder);
    for (const auto& [key, count] : cells) {
        const OccupancyCell cell = CellOfKey(key, count);
        bits.Set(cell.x - grid.originX, cell.y - grid.originY);
    }
    grid.bits = Morph(Morph(bits, true), false);
    FillHoles(grid.bits);
    DropSpecks(grid.bits);
    return grid;
}

}  // namespace

bool OccupancyCellOf(float x, float y, float z, OccupancyCell& cell) {
    return kw::Occupancy_CellOf(x, y, z, cell);
}

Occupancy OccupancyOfTrack(const kettlewick::Track& track) {
    const size_t samples =
        std::min({track.dead.size(), track.x.size(), track.y.size(), track.z.size()});
    // A match holds far fewer cells than samples: a guess, which the counter outgrows when
    // it must.
    Counter counter(std::min<size_t>(samples / 64 + 16, size_t{1} << 16));
    OccupancyCell cell;
    for (size_t i = 0; i < samples; ++i) {
        if (track.dead[i] != 0 || !OccupancyCellOf(track.x[i], track.y[i], track.z[i], cell)) {
            continue;
        }
        counter.Add(KeyOf(cell.band, cell.y, cell.x), 1);
    }
    return counter.Sorted();
}

namespace {

// `into` and `more` merged cell by cell: a cell in both counted as `both` gives it, a cell
// of `more` alone as `alone` gives it. Cells counted 0 are dropped.
template <typename Both, typename Alone>
void MergeOccupancy(Occupancy& into, const Occupancy& more, Both both, Alone alone) {
    const auto order = [](const OccupancyCell& c) { return std::tie(c.band, c.y, c.x); };
    Occupancy merged;
    merged.reserve(into.size() + more.size());
    size_t i = 0, j = 0;
    while (i < into.size() || j < more.size()) {
        OccupancyCell cell;
        if (j == more.size() || (i < into.size() && order(into[i]) < order(more[j]))) {
            cell = into[i++];
        } else if (i == into.size() || order(more[j]) < order(into[i])) {
            cell = more[j++];
            cell.count = alone(cell.count);
        } else {
            cell = into[i++];
            cell.count = both(cell.count, more[j++].count);
        }
        if (cell.count != 0) merged.push_back(cell);
    }
    into = std::move(merged);
}

}  // namespace

void AddOccupancy(Occupancy& into, const Occupancy& more) {
    if (more.empty()) return;
    if (&into == &more) {
        for (OccupancyCell& cell : into)
            cell.count = SaturatingAdd(cell.count, cell.count);
        return;
    }
    MergeOccupancy(into, more, SaturatingAdd, [](uint32_t count) { return count; });
}

void SubtractOccupancy(Occupancy& from, const Occupancy& less) {
    if (&from == &less) {
        from.clear();
        return;
    }
    MergeOccupancy(
        from, less, [](uint32_t a, uint32_t b) { return a > b ? a - b : 0; },
        [](uint32_t) { return uint32_t{0}; });
}

int32_t Plan::FloorOf(float z) const {
    if (floors.empty()) return -1;
    // NaN belongs to no height: the lowest floor stands for it.
    if (std::isnan(z)) return 0;
    // Clamped far beyond any floor's bands, so that distances stay exact.
    const double band = std::clamp(std::floor(static_cast<double>(z) / kPlanBandUnits), -1e9, 1e9);
    int32_t nearest = 0;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < floors.size(); ++i) {
        const double low = floors[i].bandLow, high = floors[i].bandHigh;
        const double distance = band < low ? low - band : (band > high ? band - high : 0.0);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = static_cast<int32_t>(i);
        }
    }
    return nearest;
}

Plan PlanOf(const Occupancy& occupancy) {
    Plan plan;
    if (occupancy.empty()) return plan;
    int64_t side = kMaxSide;
    Window window = WindowOf(occupancy, side);
    std::vector<PlanFloor> floors = FloorsOf(occupancy, window);
    while (static_cast<int64_t>(floors.size()) * side * side > kMaxGridCells) {
        side /= 2;
        window = WindowOf(occupancy, side);
        floors = FloorsOf(occupancy, window);
    }
    if (floors.empty()) return plan;

    std::vector<Grid> grids;
    grids.reserve(floors.size());
    int32_t minX = kCellLimit, minY = kCellLimit, maxX = -kCellLimit, maxY = -kCellLimit;
    for (const PlanFloor& floor : floors) {
        grids.push_back(DrawFloor(occupancy, window, floor));
        const Grid& grid = grids.back();
        for (int32_t y = 0; y < grid.bits.height(); ++y) {
            for (int32_t x = grid.bits.Next(y, 0, true); x < grid.bits.width();) {
                const int32_t end = grid.bits.Next(y, x, false);
                minX = std::min(minX, grid.originX + x);
                maxX = std::max(maxX, grid.originX + end - 1);
                minY = std::min(minY, grid.originY + y);
                maxY = std::max(maxY, grid.originY + y);
                x = grid.bits.Next(y, end, true);
            }
        }
    }
    if (minX > maxX) return plan;  // not reached: a floor's busiest cell always stays
    plan.originX = minX;
    plan.originY = minY;
    plan.width = maxX - minX + 1;
    plan.height = maxY - minY + 1;
    plan.floors = std::move(floors);
    const auto width = static_cast<size_t>(plan.width);
    for (size_t f = 0; f < grids.size(); ++f) {
        const Grid& grid = grids[f];
        std::vector<uint8_t>& cells = plan.floors[f].cells;
        cells.assign(width * static_cast<size_t>(plan.height), 0);
        for (int32_t y = 0; y < grid.bits.height(); ++y) {
            for (int32_t x = grid.bits.Next(y, 0, true); x < grid.bits.width();) {
                const int32_t end = grid.bits.Next(y, x, false);
                uint8_t* row =
                    cells.data() + static_cast<size_t>(grid.originY + y - plan.originY) * width;
                std::fill(row + (grid.originX + x - plan.originX),
                          row + (grid.originX + end - plan.originX), uint8_t{1});
                x = grid.bits.Next(y, end, true);
            }
        }
    }
    return plan;
}

// ---- the archive's form -------------------------------------------------------------------

namespace {

void PutVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

bool GetVarint(std::string_view bytes, size_t& at, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == bytes.size()) return false;
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// The largest key of cells within the limits.
constexpr uint64_t kMaxKey = kw::Occupancy_KeyOf(kCellLimit, kCellLimit, kCellLimit);

}  // namespace

struct OccupancySum::Counter {
    kw::OccupancyCounter counter{1024};
};

OccupancySum::OccupancySum() : counter_(std::make_unique<Counter>()) {}
OccupancySum::~OccupancySum() = default;
OccupancySum::OccupancySum(OccupancySum&&) noexcept = default;
OccupancySum& OccupancySum::operator=(OccupancySum&&) noexcept = default;

void OccupancySum::Add(const OccupancyCell& cell) {
    if (cell.count == 0 || !Valid(cell)) return;
    counter_->counter.Add(KeyOf(cell.band, cell.y, cell.x), cell.count);
}

Occupancy OccupancySum::Sorted() const {
    return counter_->counter.Sorted();
}

bool OccupancySum::empty() const {
    return counter_->counter.size() == 0;
}

std::string EncodeOccupancy(const Occupancy& occupancy) {
    std::string out;
    PutVarint(out, occupancy.size());
    uint64_t last = 0;
    for (const OccupancyCell& cell : occupancy) {
        if (!Valid(cell)) continue;  // never made by the engine: kept nowhere
        const uint64_t key = KeyOf(cell.band, cell.y, cell.x);
        PutVarint(out, key - last);
        PutVarint(out, cell.count);
        last = key;
    }
    return out;
}

namespace {

// The cells of the archive's form in key order, each (key, count); false for bytes the
// encoder did not write. Keys are checked by their fields, each within the limits.
bool DecodeKeys(std::string_view bytes, std::vector<std::pair<uint64_t, uint64_t>>& read) {
    read.clear();
    size_t at = 0;
    uint64_t cells = 0;
    if (!GetVarint(bytes, at, cells) || cells > bytes.size()) return false;
    read.reserve(static_cast<size_t>(cells));
    constexpr uint64_t kField = 0x1FFFF;
    constexpr uint64_t kMostField = 2 * static_cast<uint64_t>(kCellLimit);
    uint64_t key = 0;
    for (uint64_t i = 0; i < cells; ++i) {
        uint64_t step = 0, count = 0;
        if (!GetVarint(bytes, at, step) || !GetVarint(bytes, at, count)) return false;
        if ((i > 0 && step == 0) || step > kMaxKey - key || count == 0 || count > UINT32_MAX)
            return false;
        key += step;
        if ((key & kField) > kMostField || ((key >> 17) & kField) > kMostField ||
            (key >> 34) > kMostField)
            return false;
        read.emplace_back(key, count);
    }
    return at == bytes.size();
}

}  // namespace

bool DecodeOccupancy(std::string_view bytes, OccupancySum& into) {
    thread_local std::vector<std::pair<uint64_t, uint64_t>> read;
    if (!DecodeKeys(bytes, read)) return false;
    for (const auto& [key, count] : read)
        into.counter_->counter.Add(key, count);
    return true;
}

bool DecodeOccupancyCells(std::string_view bytes, Occupancy& cells) {
    cells.clear();
    std::vector<std::pair<uint64_t, uint64_t>> read;
    if (!DecodeKeys(bytes, read)) return false;
    cells.reserve(read.size());
    for (const auto& [key, count] : read)
        cells.push_back(CellOfKey(key, count));
    return true;
}

}  // namespace kwstats
