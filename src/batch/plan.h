// The plan of a map drawn from where players stood: counts of live players' samples in
// square cells by height band (the occupancy of one match, or of many added up), and from
// them the floors a person reads as the map, lowest first. No game data is needed: a map
// the engine has never heard of is drawn from its matches like any other.

#ifndef KETTLEWICK_BATCH_PLAN_H_
#define KETTLEWICK_BATCH_PLAN_H_

#include <kettlewick.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kwstats {

// A cell is kPlanCellUnits map units square, a band kPlanBandUnits high: the engine's
// occupancy cells (kettlewick.h).
inline constexpr int32_t kPlanCellUnits = kettlewick::kOccupancyCellUnits;
inline constexpr int32_t kPlanBandUnits = kettlewick::kOccupancyBandUnits;
// Positions beyond this many units from the origin (or not finite) are counted nowhere.
inline constexpr float kPlanMaxUnits = kettlewick::kOccupancyMaxUnits;

using OccupancyCell = kettlewick::OccupancyCell;

// Sorted by (band, y, x), each cell once, no zero counts.
using Occupancy = std::vector<OccupancyCell>;

// The cell of a position, false when it lies outside kPlanMaxUnits or is not finite.
bool OccupancyCellOf(float x, float y, float z, OccupancyCell& cell);

// Every sample of a living player in the track, counted in its cell.
Occupancy OccupancyOfTrack(const kettlewick::Track& track);

// Adds `more` into `into`, both sorted as above; counts saturate at UINT32_MAX.
void AddOccupancy(Occupancy& into, const Occupancy& more);
// Takes `less` away from `from`, both sorted as above: a cell left with no samples is
// dropped (a count does not go below 0).
void SubtractOccupancy(Occupancy& from, const Occupancy& less);

// An occupancy as kept by the archive: varints of the cells' key differences (keys in
// order) and counts, a few bytes per cell. DecodeOccupancy adds what it reads into `into`
// (cells in any order, repeated or not: a counter keyed by cell) and is false, having
// added nothing, for bytes EncodeOccupancy did not write.
std::string EncodeOccupancy(const Occupancy& occupancy);
class OccupancySum;
bool DecodeOccupancy(std::string_view bytes, OccupancySum& into);
// The same into a sorted occupancy, replacing `cells`; false (and `cells` empty) for bytes
// EncodeOccupancy did not write.
bool DecodeOccupancyCells(std::string_view bytes, Occupancy& cells);

// Occupancies added up in any order, as cells counted by key, then sorted once.
class OccupancySum {
  public:
    OccupancySum();
    ~OccupancySum();
    OccupancySum(OccupancySum&&) noexcept;
    OccupancySum& operator=(OccupancySum&&) noexcept;
    void Add(const OccupancyCell& cell);
    Occupancy Sorted() const;
    bool empty() const;

  private:
    friend bool DecodeOccupancy(std::string_view bytes, OccupancySum& into);
    struct Counter;
    std::unique_ptr<Counter> counter_;
};

struct PlanFloor {
    // The bands it takes in, inclusive: z from bandLow * kPlanBandUnits up to
    // (bandHigh + 1) * kPlanBandUnits.
    int32_t bandLow = 0;
    int32_t bandHigh = 0;
    // width * height cells, row by row from the plan's origin: 1 where the floor is.
    std::vector<uint8_t> cells;
};

struct Plan {
    // The cell (x, y) of cells[0] of every floor, and the floors' size in cells.
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<PlanFloor> floors;  // lowest first; none when nobody stood anywhere

    // The floor a height belongs to: the one whose bands hold it, else the nearest; -1
    // when there are no floors.
    int32_t FloorOf(float z) const;
};

// The floors of a map from its occupancy: heights where players stood, split where
// nobody stood for a storey's height, each smoothed into a plan that a person reads
// (gaps between the paths players walked closed, stray cells dropped).
Plan PlanOf(const Occupancy& occupancy);

}  // namespace kwstats

#endif  // KETTLEWICK_BATCH_PLAN_H_
