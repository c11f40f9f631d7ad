// The plan of a map drawn from where players stood: the occupancy counted from a track and
// added up, the floors found by height, the drawing of each, and hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "batch/plan.h"
#include "kettlewick.h"
#include "match_generator.h"

namespace kwstats::test {
namespace {

using kw::gen::Layout;

kettlewick::Track TrackOf(Layout layout, uint64_t seed, int32_t seconds, int32_t players) {
    kw::gen::MatchOptions options;
    options.seed = seed;
    options.seconds = seconds;
    options.players = players;
    options.layout = layout;
    const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(options);
    kettlewick::Outcome outcome =
        kettlewick::PlayMemory(bytes.data(), bytes.size(), "x", {.track = true});
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    return std::move(outcome.match.track);
}

// Appends a sample to a track, in a snapshot of its own.
void AddSample(kettlewick::Track& track, uint8_t dead, float x, float y, float z) {
    track.snapshotTimes.push_back(track.snapshotTimes.empty() ? 0
                                                              : track.snapshotTimes.back() + 50);
    track.snapshotFirstSample.push_back(static_cast<uint32_t>(track.size()));
    track.clientNum.push_back(1);
    track.slot.push_back(1);
    track.team.push_back(1);
    track.dead.push_back(dead);
    track.weapon.push_back(0);
    track.x.push_back(x);
    track.y.push_back(y);
    track.z.push_back(z);
    track.yaw.push_back(0);
    track.pitch.push_back(0);
}

// Whether the plan's floor `floor` has the cell (x, y) set.
bool CellSet(const Plan& plan, int32_t floor, int64_t x, int64_t y) {
    if (floor < 0 || static_cast<size_t>(floor) >= plan.floors.size()) return false;
    const int64_t px = x - plan.originX, py = y - plan.originY;
    if (px < 0 || py < 0 || px >= plan.width || py >= plan.height) return false;
    return plan.floors[static_cast<size_t>(floor)]
               .cells[static_cast<size_t>(py * plan.width + px)] != 0;
}

size_t SetCells(const PlanFloor& floor) {
    size_t set = 0;
    for (const uint8_t cell : floor.cells)
        set += cell != 0;
    return set;
}

// An occupancy made by hand: counts by (band, y, x), in order.
class Cells {
  public:
    Cells& Box(int32_t band, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t count) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                counts_[{band, y, x}] += count;
        return *this;
    }
    Occupancy Get() const {
        Occupancy occupancy;
        for (const auto& [at, count] : counts_)
            occupancy.push_back({std::get<0>(at), std::get<1>(at), std::get<2>(at), count});
        return occupancy;
    }

  private:
    std::map<std::tuple<int32_t, int32_t, int32_t>, uint32_t> counts_;
};

void ExpectWellFormed(const Occupancy& occupancy) {
    for (size_t i = 0; i < occupancy.size(); ++i) {
        EXPECT_GT(occupancy[i].count, 0u);
        if (i == 0) continue;
        const OccupancyCell& a = occupancy[i - 1];
        const OccupancyCell& b = occupancy[i];
        EXPECT_LT(std::tie(a.band, a.y, a.x), std::tie(b.band, b.y, b.x)) << "at " << i;
    }
}

// ---- the occupancy ---------------------------------------------------------------------

TEST(PlanOccupancy, CellOfAPosition) {
    constexpr float kMax = kPlanMaxUnits;
    const float beyond = std::nextafter(kMax, 2 * kMax);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y, z;
        bool counted;
        int32_t cx, cy, band;
    };
    const Case cases[] = {
        {0, 0, 0, true, 0, 0, 0},
        {31.99f, 32, 63.9f, true, 0, 1, 1},
        {-0.01f, -32, -32.01f, true, -1, -1, -2},
        {-1e-30f, 1e-30f, -1e-30f, true, -1, 0, -1},
        {-1e-45f, 0, 0, true, -1, 0, 0},
        {kMax, -kMax, kMax, true, 32768, -32768, 32768},
        {beyond, 0, 0, false, 0, 0, 0},
        {0, -beyond, 0, false, 0, 0, 0},
        {0, 0, beyond, false, 0, 0, 0},
        {nan, 0, 0, false, 0, 0, 0},
        {0, 0, nan, false, 0, 0, 0},
        {inf, 0, 0, false, 0, 0, 0},
        {0, -inf, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        OccupancyCell cell;
        ASSERT_EQ(OccupancyCellOf(c.x, c.y, c.z, cell), c.counted);
        if (!c.counted) continue;
        EXPECT_EQ(cell.x, c.cx);
        EXPECT_EQ(cell.y, c.cy);
        EXPECT_EQ(cell.band, c.band);
    }
}

// Every live sample counted once in the cell of its position, the dead and the positions
// beyond kPlanMaxUnits nowhere, compared with a plain count by std::map.
TEST(PlanOccupancy, CountsEveryLiveSampleInItsCell) {
    kettlewick::Track track = TrackOf(Layout::Floors, 3, 60, 10);
    AddSample(track, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0);
    AddSample(track, 0, 0, 2e6f, 0);
    AddSample(track, 0, 0, 0, -std::numeric_limits<float>::infinity());
    AddSample(track, 1, 100, 100, 100);
    AddSample(track, 0, -kPlanMaxUnits, kPlanMaxUnits, -1);
    std::map<std::tuple<int32_t, int32_t, int32_t>, uint32_t> expected;
    size_t live = 0, dead = 0;
    for (size_t i = 0; i < track.size(); ++i) {
        if (track.dead[i] != 0) {
            ++dead;
            continue;
        }
        const double x = track.x[i], y = track.y[i], z = track.z[i];
        if (!(std::fabs(x) <= kPlanMaxUnits && std::fabs(y) <= kPlanMaxUnits &&
              std::fabs(z) <= kPlanMaxUnits)) {
            continue;
        }
        ++live;
        ++expected[{static_cast<int32_t>(std::floor(z / 32)),
                    static_cast<int32_t>(std::floor(y / 32)),
                    static_cast<int32_t>(std::floor(x / 32))}];
    }
    ASSERT_GT(dead, 1u);
    ASSERT_GT(live, 5000u);

    const Occupancy occupancy = OccupancyOfTrack(track);
    ExpectWellFormed(occupancy);
    uint64_t total = 0;
    for (const OccupancyCell& cell : occupancy)
        total += cell.count;
    EXPECT_EQ(total, live);
    Occupancy want;
    for (const auto& [at, count] : expected)
        want.push_back({std::get<0>(at), std::get<1>(at), std::get<2>(at), count});
    EXPECT_EQ(occupancy, want);
    EXPECT_TRUE(OccupancyOfTrack(kettlewick::Track{}).empty());
}

TEST(PlanOccupancy, AddingEqualsTheOccupancyOfBothTracks) {
    const kettlewick::Track one = TrackOf(Layout::Rooms, 5, 40, 6);
    const kettlewick::Track two = TrackOf(Layout::Rooms, 6, 50, 8);
    kettlewick::Track both = one;
    for (size_t i = 0; i < two.size(); ++i)
        AddSample(both, two.dead[i], two.x[i], two.y[i], two.z[i]);

    Occupancy sum = OccupancyOfTrack(one);
    AddOccupancy(sum, OccupancyOfTrack(two));
    ExpectWellFormed(sum);
    EXPECT_EQ(sum, OccupancyOfTrack(both));

    Occupancy empty;
    AddOccupancy(empty, sum);
    EXPECT_EQ(empty, sum);
    Occupancy same = sum;
    AddOccupancy(same, Occupancy{});
    EXPECT_EQ(same, sum);
    // Into itself: every count doubled.
    AddOccupancy(same, same);
    ASSERT_EQ(same.size(), sum.size());
    for (size_t i = 0; i < sum.size(); ++i)
        EXPECT_EQ(same[i].count, 2 * sum[i].count);
}

TEST(PlanOccupancy, AddingSaturatesAndInterleaves) {
    Occupancy into = {{-1, 5, 5, UINT32_MAX - 1}, {0, -3, 7, 4}, {2, 0, 0, UINT32_MAX}};
    const Occupancy more = {{-2, 9, 9, 1}, {-1, 5, 5, 5}, {0, -3, 6, 1},
                            {0, -3, 7, 6}, {2, 0, 0, 1},  {3, -9, -9, 2}};
    AddOccupancy(into, more);
    const Occupancy want = {{-2, 9, 9, 1},  {-1, 5, 5, UINT32_MAX}, {0, -3, 6, 1},
                            {0, -3, 7, 10}, {2, 0, 0, UINT32_MAX},  {3, -9, -9, 2}};
    EXPECT_EQ(into, want);
}

// What playback counts is what the track holds: the same cells, whether the track is kept
// or not; and the archive's form gives the cells back.
TEST(PlanOccupancy, EnginesOccupancyIsThatOfItsTrackAndSurvivesItsForm) {
    for (const Layout layout : {Layout::Rooms, Layout::Floors}) {
        kw::gen::MatchOptions options;
        options.seed = 9;
        options.seconds = 90;
        options.players = 8;
        options.layout = layout;
        const std::vector<uint8_t> demo = kw::gen::GenerateMatch(options);
        const kettlewick::Outcome both = kettlewick::PlayMemory(
            demo.data(), demo.size(), "t", {.track = true, .occupancy = true});
        const kettlewick::Outcome alone =
            kettlewick::PlayMemory(demo.data(), demo.size(), "t", {.occupancy = true});
        ASSERT_TRUE(both.ok() && alone.ok());
        ASSERT_TRUE(alone.match.hasOccupancy);
        EXPECT_FALSE(alone.match.hasTrack);
        const Occupancy& kept = alone.match.occupancy;
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept, OccupancyOfTrack(both.match.track));
        EXPECT_EQ(kept, both.match.occupancy);

        const std::string form = EncodeOccupancy(kept);
        EXPECT_LT(form.size(), kept.size() * 5);
        OccupancySum sum;
        ASSERT_TRUE(DecodeOccupancy(form, sum));
        ASSERT_TRUE(DecodeOccupancy(form, sum));  // twice: every count doubled
        Occupancy twice = kept;
        AddOccupancy(twice, kept);
        EXPECT_EQ(sum.Sorted(), twice);
    }
}

TEST(PlanOccupancy, DamagedFormAddsNothing) {
    const Occupancy cells = {{-3, 1, 2, 7}, {0, 0, 0, 1}, {0, 0, 1, 300}, {5, -9, 4, 2}};
    const std::string form = EncodeOccupancy(cells);
    std::vector<std::string> damaged = {
        "",                                 // no count of cells
        form.substr(0, form.size() - 1),    // cut short
        form + '\x01',                      // bytes after the cells
        std::string("\x01\x00\x00", 3),     // a zero count
        std::string("\x02\x05\x01\x00\x01", 5),  // the same key twice
        std::string("\x01\xff\xff\xff\xff\xff\xff\xff\x7f\x01", 10),  // a key beyond the limits
        std::string("\xff\xff\xff\xff\x0f", 5),   // more cells than bytes
    };
    for (const std::string& bytes : damaged) {
        OccupancySum sum;
        EXPECT_FALSE(DecodeOccupancy(bytes, sum)) << testing::PrintToString(bytes);
        EXPECT_TRUE(sum.empty());
    }
    OccupancySum sum;
    ASSERT_TRUE(DecodeOccupancy(EncodeOccupancy({}), sum));
    EXPECT_TRUE(sum.empty());
    ASSERT_TRUE(DecodeOccupancy(form, sum));
    EXPECT_EQ(sum.Sorted(), cells);
}

// ---- floors by height ------------------------------------------------------------------

// Samples per band, the busiest 10000: where the storeys split and which bands each takes.
TEST(PlanFloors, SplitWhereNobodyStoodForAStoreysHeight) {
    struct Case {
        const char* name;
        std::map<int32_t, uint32_t> bands;
        std::vector<std::pair<int32_t, int32_t>> floors;
    };
    const Case cases[] = {
        {"one band", {{0, 10000}}, {{0, 0}}},
        {"jumps above the floor", {{0, 10000}, {1, 2500}, {2, 100}}, {{0, 2}}},
        {"a hill of busy bands",
         {{0, 10000}, {1, 3000}, {2, 2000}, {3, 1500}, {4, 9000}},
         {{0, 4}}},
        {"stairs between two floors",
         {{0, 10000}, {1, 90}, {2, 80}, {3, 90}, {4, 80}, {5, 90}, {6, 80}, {7, 90}, {8, 6000}},
         {{0, 4}, {5, 8}}},
        {"two empty bands do not split", {{0, 10000}, {3, 8000}}, {{0, 3}}},
        {"three empty bands split", {{0, 10000}, {4, 8000}}, {{0, 2}, {3, 4}}},
        {"sparse bands below, above and between",
         {{-5, 3}, {-1, 50}, {0, 10000}, {1, 200}, {6, 100}, {10, 700}, {11, 7000}, {20, 1}},
         {{-5, 5}, {6, 20}}},
        {"three storeys, lowest negative",
         {{-20, 5000}, {-19, 5000}, {-8, 10000}, {4, 9000}, {5, 300}},
         {{-20, -14}, {-13, -2}, {-1, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cells cells;
        for (const auto& [band, count] : c.bands) {
            // Spread over a 10 by 10 block, the remainder in its first cell.
            cells.Box(band, 0, 0, 9, 9, count / 100);
            cells.Box(band, 0, 0, 0, 0, count % 100);
        }
        Occupancy occupancy = cells.Get();
        std::erase_if(occupancy, [](const OccupancyCell& cell) { return cell.count == 0; });
        const Plan plan = PlanOf(occupancy);
        std::vector<std::pair<int32_t, int32_t>> floors;
        for (const PlanFloor& floor : plan.floors)
            floors.push_back({floor.bandLow, floor.bandHigh});
        EXPECT_EQ(floors, c.floors);
    }
}

TEST(PlanFloors, FloorOfAHeight) {
    Plan plan;
    EXPECT_EQ(plan.FloorOf(0), -1);
    plan.floors.resize(3);
    plan.floors[0].bandLow = -3;
    plan.floors[0].bandHigh = 4;
    plan.floors[1].bandLow = 5;
    plan.floors[1].bandHigh = 8;
    plan.floors[2].bandLow = 9;
    plan.floors[2].bandHigh = 12;
    const std::pair<float, int32_t> cases[] = {
        {-1e30f, 0},
        {-97, 0},
        {-96, 0},
        {0, 0},
        {159.9f, 0},
        {160, 1},
        {280, 1},
        {287.9f, 1},
        {288, 2},
        {415.9f, 2},
        {416, 2},
        {1e30f, 2},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::infinity(), 2},
    };
    for (const auto& [z, floor] : cases)
        EXPECT_EQ(plan.FloorOf(z), floor) << z;
    // NaN has no height: some floor, not -1.
    EXPECT_EQ(plan.FloorOf(std::numeric_limits<float>::quiet_NaN()), 0);
}

// ---- drawing a floor -------------------------------------------------------------------

// What is drawn from a hand-made band of cells: paths a few cells apart close into one
// ground, small holes fill and large ones stay, noise and specks go.
TEST(PlanDrawing, ClosesGapsFillsSmallHolesAndDropsSpecks) {
    struct Probe {
        int32_t x, y;
        bool set;
    };
    struct Case {
        const char* name;
        Cells cells;
        std::vector<Probe> probes;
    };
    std::vector<Case> cases;
    // Paths along x, 3 cells apart (two empty rows between): closed; a wide gap stays.
    cases.push_back(
        {"parallel paths",
         Cells().Box(0, 0, 0, 59, 0, 50).Box(0, 0, 3, 59, 3, 50).Box(0, 0, 20, 59, 20, 50),
         {{30, 1, true}, {30, 2, true}, {0, 2, true}, {30, 10, false}, {30, 19, false}}});
    // A 40 by 40 ground with a 5 by 5 hole (filled) and a 12 by 12 one (kept).
    cases.push_back({"holes",
                     Cells()
                         .Box(0, 0, 0, 9, 39, 20)
                         .Box(0, 10, 0, 14, 4, 20)
                         .Box(0, 10, 10, 14, 39, 20)
                         .Box(0, 15, 0, 39, 39, 20),  // the column x 10..14, y 5..9 left empty
                     {{12, 7, true}}});
    cases.push_back({"a large hole stays",
                     Cells()
                         .Box(0, 0, 0, 39, 9, 20)
                         .Box(0, 0, 22, 39, 39, 20)
                         .Box(0, 0, 10, 9, 21, 20)
                         .Box(0, 22, 10, 39, 21, 20),
                     {{15, 15, false}, {5, 15, true}, {30, 15, true}}});
    // A cell seen once next to a ground where every cell was seen a thousand times is
    // noise; a busy little block far away is a speck.
    cases.push_back(
        {"noise and specks",
         Cells().Box(0, 0, 0, 39, 39, 1000).Box(0, 40, 20, 40, 20, 1).Box(0, 80, 80, 81, 81, 5000),
         {{40, 20, false}, {80, 80, false}, {20, 20, true}, {0, 0, true}, {39, 39, true}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = PlanOf(c.cells.Get());
        ASSERT_EQ(plan.floors.size(), 1u);
        for (const Probe& probe : c.probes)
            EXPECT_EQ(CellSet(plan, 0, probe.x, probe.y), probe.set) << probe.x << ", " << probe.y;
    }
}

// The box is that of the drawn cells, with nothing around them.
TEST(PlanDrawing, BoxHoldsTheFloorsExactly) {
    const Plan plan = PlanOf(Cells().Box(0, -10, 5, 19, 24, 30).Box(9, 3, -7, 30, 12, 30).Get());
    ASSERT_EQ(plan.floors.size(), 2u);
    EXPECT_EQ(plan.originX, -10);
    EXPECT_EQ(plan.originY, -7);
    EXPECT_EQ(plan.width, 41);
    EXPECT_EQ(plan.height, 32);
    for (const PlanFloor& floor : plan.floors)
        ASSERT_EQ(floor.cells.size(), static_cast<size_t>(plan.width * plan.height));
    EXPECT_EQ(SetCells(plan.floors[0]), 30u * 20u);
    EXPECT_EQ(SetCells(plan.floors[1]), 28u * 20u);
}

// ---- the layouts -----------------------------------------------------------------------

struct LayoutCase {
    Layout layout;
    size_t floors;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << kw::gen::LayoutName(c.layout);
}

class PlanOfLayout : public testing::TestWithParam<LayoutCase> {};

// A cell lies inside the layout when its centre, at the heights of its floor's bands, is in
// an area: the area's box holds it (walls included) and its heights meet the floor's. A
// cell straddling a wall is thus judged by the side its centre lies on; the layouts' walls
// lie on multiples of 32 units, cell boundaries, so none straddles.
bool InsideLayout(Layout layout, const PlanFloor& floor, int64_t x, int64_t y) {
    const double cx = (static_cast<double>(x) + 0.5) * kPlanCellUnits;
    const double cy = (static_cast<double>(y) + 0.5) * kPlanCellUnits;
    const double low = static_cast<double>(floor.bandLow) * kPlanBandUnits;
    const double high = static_cast<double>(floor.bandHigh + 1) * kPlanBandUnits;
    for (const kw::gen::Area& area : kw::gen::LayoutAreas(layout)) {
        if (cx >= area.minX && cx <= area.maxX && cy >= area.minY && cy <= area.maxY &&
            area.maxZ >= low && area.minZ < high) {
            return true;
        }
    }
    return false;
}

// Drawn from three matches, the plan holds where the players of a fourth stood and little
// beyond the layout's areas.
TEST_P(PlanOfLayout, CoversAnotherMatchAndKeepsInsideTheLayout) {
    const LayoutCase& c = GetParam();
    Occupancy occupancy;
    for (const uint64_t seed : {21, 22, 23})
        AddOccupancy(occupancy, OccupancyOfTrack(TrackOf(c.layout, seed, 300,
                                                         10 + static_cast<int32_t>(seed % 3))));
    const Plan plan = PlanOf(occupancy);
    ASSERT_EQ(plan.floors.size(), c.floors);
    if (c.floors == 2) {
        EXPECT_EQ(plan.FloorOf(24), 0);
        EXPECT_EQ(plan.FloorOf(280), 1);
    }

    const kettlewick::Track other = TrackOf(c.layout, 24, 300, 12);
    size_t live = 0, covered = 0;
    for (size_t i = 0; i < other.size(); ++i) {
        if (other.dead[i] != 0) continue;
        ++live;
        OccupancyCell cell;
        ASSERT_TRUE(OccupancyCellOf(other.x[i], other.y[i], other.z[i], cell));
        covered += CellSet(plan, plan.FloorOf(other.z[i]), cell.x, cell.y);
    }
    ASSERT_GT(live, 10000u);
    EXPECT_GE(covered * 100, live * 95) << covered << " of " << live;

    size_t cells = 0, outside = 0;
    for (int32_t f = 0; f < static_cast<int32_t>(plan.floors.size()); ++f) {
        for (int32_t y = 0; y < plan.height; ++y) {
            for (int32_t x = 0; x < plan.width; ++x) {
                if (!CellSet(plan, f, int64_t{plan.originX} + x, int64_t{plan.originY} + y))
                    continue;
                ++cells;
                outside += !InsideLayout(c.layout, plan.floors[static_cast<size_t>(f)],
                                         int64_t{plan.originX} + x, int64_t{plan.originY} + y);
            }
        }
    }
    EXPECT_LE(outside * 100, cells * 5) << outside << " of " << cells;
}

INSTANTIATE_TEST_SUITE_P(PlanLayouts, PlanOfLayout,
                         testing::Values(LayoutCase{Layout::Rooms, 1},
                                         LayoutCase{Layout::Corridors, 1},
                                         LayoutCase{Layout::Floors, 2}),
                         [](const testing::TestParamInfo<LayoutCase>& param) {
                             return std::string(kw::gen::LayoutName(param.param.layout));
                         });

// ---- hostile input ---------------------------------------------------------------------

size_t PlanBytes(const Plan& plan) {
    size_t bytes = 0;
    for (const PlanFloor& floor : plan.floors)
        bytes += floor.cells.size();
    return bytes;
}

TEST(PlanHostile, EmptyOrInvalidGivesNoFloors) {
    const Occupancy cases[] = {
        {},
        // Coordinates no position has (beyond kPlanMaxUnits): counted nowhere.
        {{0, 0, 40000, 5},
         {0, -40000, 0, 5},
         {INT32_MAX, 0, 0, 5},
         {INT32_MIN, INT32_MIN, INT32_MIN, 9}},
    };
    for (const Occupancy& occupancy : cases) {
        const Plan plan = PlanOf(occupancy);
        EXPECT_TRUE(plan.floors.empty());
        EXPECT_EQ(plan.width * plan.height, 0);
        EXPECT_EQ(plan.FloorOf(0), -1);
    }
}

// Cells at the corners of the space of positions, each floor with its own: the plan keeps
// the busiest region and stays within tens of megabytes.
TEST(PlanHostile, FarApartCellsKeepTheBusiestRegion) {
    constexpr int32_t kFar = 32768;
    struct Case {
        const char* name;
        Cells cells;
        size_t floors;
    };
    std::vector<Case> cases;
    cases.push_back({"corners and a busy middle",
                     Cells()
                         .Box(0, -kFar, -kFar, -kFar + 2, -kFar + 2, 50)
                         .Box(0, kFar - 2, kFar - 2, kFar, kFar, 50)
                         .Box(0, -kFar, kFar, -kFar, kFar, 70)
                         .Box(0, -20, -20, 20, 20, 60),
                     1});
    Cells storeys;
    for (int32_t band = -kFar; band <= kFar; band += 4096) {
        storeys.Box(band, -kFar, -kFar, -kFar + 3, -kFar + 3, 100)
            .Box(band, kFar - 3, kFar - 3, kFar, kFar, 100)
            .Box(band, -2000, -2000, -1997, -1997, 100)
            .Box(band, 2000, 2000, 2003, 2003, 100);
    }
    // Seventeen storeys: the eight busiest are kept.
    cases.push_back({"many storeys, each spread far", storeys, 8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = PlanOf(c.cells.Get());
        ASSERT_EQ(plan.floors.size(), c.floors);
        EXPECT_LE(plan.width, 4096);
        EXPECT_LE(plan.height, 4096);
        EXPECT_LE(PlanBytes(plan), size_t{1} << 25);
        for (const PlanFloor& floor : plan.floors)
            EXPECT_GT(SetCells(floor), 0u);
    }
    const Plan middle = PlanOf(cases[0].cells.Get());
    EXPECT_TRUE(CellSet(middle, 0, 0, 0));
    EXPECT_FALSE(CellSet(middle, 0, kFar, kFar));
}

// Positions no map has, in a track: those beyond kPlanMaxUnits and NaN count nowhere,
// the rest make a plan of the cells they fall in.
TEST(PlanHostile, TrackOfHugeAndNaNPositions) {
    kettlewick::Track track;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t i = 0; i < 1000; ++i) {
        AddSample(track, 0, nan, nan, nan);
        AddSample(track, 0, 3e38f, -3e38f, 1);
        AddSample(track, 0, kPlanMaxUnits, -kPlanMaxUnits, kPlanMaxUnits);
        AddSample(track, 0, -kPlanMaxUnits, kPlanMaxUnits, -kPlanMaxUnits);
        AddSample(track, 0, static_cast<float>(i % 7), 5, std::ldexp(1.0f, i % 150));
    }
    const Occupancy occupancy = OccupancyOfTrack(track);
    ExpectWellFormed(occupancy);
    const Plan plan = PlanOf(occupancy);
    EXPECT_FALSE(plan.floors.empty());
    EXPECT_LE(plan.width, 4096);
    EXPECT_LE(plan.height, 4096);
    EXPECT_LE(PlanBytes(plan), size_t{1} << 25);
}

}  // namespace
}  // namespace kwstats::test
