#include "writers/map_svg.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "writers/html_report.h"

namespace kwstats {

namespace {

// ---- the drawing's constants --------------------------------------------------------------

// The drawing is kWidth units wide (CSS scales it), the floors kRoom of it; a floor is at
// most kRoom high, and a plan cell at most kMaxCellSize units (a plan of a few cells).
constexpr double kWidth = 640, kMargin = 20, kRoom = 600, kMaxCellSize = 40;

// Heat cells are two plan cells square.
constexpr int64_t kHeatInPlanCells = kwstore::kHeatCellUnits / kPlanCellUnits;
static_assert(kHeatInPlanCells * kPlanCellUnits == kwstore::kHeatCellUnits);

// Rectangles of every floor drawn, at most: a plan so fragmented that it needs more is drawn
// in coarser cells (twice as large each time), which keeps a huge plan to some 100 KB.
constexpr size_t kMaxPlanRects = 6000;
constexpr size_t kMaxThumbnailRects = 1500;

constexpr const char* kBackground = "#171b21";
constexpr const char* kVoid = "#0c0e12";  // beyond the floors: walls and the outside
constexpr const char* kFloorFill = "#343c47";
constexpr const char* kWall = "#8d98a5";
constexpr const char* kText = "#e3e6ea";
constexpr const char* kFont = "system-ui,-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif";

// The heat's colours, darkest (fewest) first: lightness grows with the count, and the
// darkest still stands out on the floors.
constexpr std::array<const char*, 7> kRamp = {"#5a1fa6", "#8a22a0", "#b3338c", "#d6506f",
                                              "#ec7650", "#f8a334", "#f5e03c"};
constexpr const char* kHeatOpacity = "0.72";

// ---- small writers ------------------------------------------------------------------------

// Text as XML character data or attribute value: escaped as for HTML, and the two
// characters XML forbids beside the controls (U+FFFE, U+FFFF) replaced like broken bytes.
std::string XmlText(std::string_view text) {
    std::string escaped = HtmlText(text);
    // The escaped text is UTF-8, where EF only ever leads a three-byte character.
    for (size_t at = escaped.find("\xEF\xBF"); at != std::string::npos;
         at = escaped.find("\xEF\xBF", at + 1)) {
        if (at + 2 < escaped.size() && (escaped[at + 2] == '\xBE' || escaped[at + 2] == '\xBF'))
            escaped[at + 2] = '\xBD';
    }
    return escaped;
}

// A number with at most `decimals` decimals, trailing zeros dropped: the same digits
// whatever the locale.
std::string Fixed(double value, int decimals = 2) {
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const int64_t scaled = std::llround(value * static_cast<double>(scale));
    const int64_t magnitude = scaled < 0 ? -scaled : scaled;
    std::string text = (scaled < 0 ? "-" : "") + std::to_string(magnitude / scale);
    if (magnitude % scale != 0) {
        std::string digits = std::to_string(magnitude % scale);
        digits.insert(0, static_cast<size_t>(decimals) - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

// The drawing's texts; their classes let a page's style sheet size them as these do.
enum class TextStyle { Title, Body, Dim };

std::string Text(double x, double y, const std::string& escaped, TextStyle style,
                 const char* anchor = nullptr) {
    static constexpr const char* kAttributes[] = {
        "class=\"hm-title\" font-size=\"18\" font-weight=\"600\" fill=\"#e3e6ea\"",
        "class=\"hm-text\" font-size=\"13\" fill=\"#e3e6ea\"",
        "class=\"hm-dim\" font-size=\"12\" fill=\"#97a1ad\"",
    };
    std::string svg = std::string("<text ") + kAttributes[static_cast<int>(style)] + " x=\"" +
                      Fixed(x) + "\" y=\"" + Fixed(y) + "\"";
    if (anchor != nullptr) svg += std::string(" text-anchor=\"") + anchor + "\"";
    return svg + ">" + escaped + "</text>";
}

// Counts added up, stopping at the largest (a count comes from outside).
void AddCount(int64_t& into, int64_t more) {
    if (__builtin_add_overflow(into, more, &into)) into = INT64_MAX;
}

// ---- cells merged into rectangles -----------------------------------------------------------

struct Rect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

// Cells side by side in a row.
struct Run {
    int64_t x = 0, w = 0;
};

// Rows of runs merged into rectangles as they come: a run continues the rectangle above it
// when it spans the same columns.
class RectMerger {
  public:
    // Row y's runs, by x and none overlapping; rows come in increasing y.
    void AddRow(int64_t y, const std::vector<Run>& row) {
        size_t i = 0;
        next_.clear();
        for (const Run& run : row) {
            while (i < open_.size() && open_[i].x < run.x)
                done_.push_back(open_[i++]);
            if (i < open_.size() && open_[i].x == run.x) {
                if (open_[i].w == run.w && open_[i].y + open_[i].h == y) {
                    ++open_[i].h;
                    next_.push_back(open_[i++]);
                    continue;
                }
                done_.push_back(open_[i++]);
            }
            next_.push_back({run.x, y, run.w, 1});
        }
        while (i < open_.size())
            done_.push_back(open_[i++]);
        std::swap(open_, next_);
    }

    size_t size() const { return done_.size() + open_.size(); }

    // Sorted by (y, x).
    std::vector<Rect> Finish() {
        done_.insert(done_.end(), open_.begin(), open_.end());
        open_.clear();
        std::sort(done_.begin(), done_.end(), [](const Rect& a, const Rect& b) {
            return std::tie(a.y, a.x) < std::tie(b.y, b.x);
        });
        return std::move(done_);
    }

  private:
    std::vector<Rect> done_, open_, next_;
};

// Path data of rectangles, each scaled by `scale` and moved by (dx, dy): one subpath each,
// placed relative to the one before (after "z" the pen is back at a subpath's start).
std::string RectsPath(const std::vector<Rect>& rects, int64_t scale, int64_t dx, int64_t dy) {
    std::string d;
    int64_t px = 0, py = 0;
    for (const Rect& rect : rects) {
        const int64_t x = rect.x * scale + dx, y = rect.y * scale + dy, w = rect.w * scale;
        d += d.empty() ? "M" + std::to_string(x) + "," + std::to_string(y)
                       : "m" + std::to_string(x - px) + "," + std::to_string(y - py);
        d += "h" + std::to_string(w) + "v" + std::to_string(rect.h * scale) + "h" +
             std::to_string(-w) + "z";
        px = x, py = y;
    }
    return d;
}

// A floor's cells, `factor` plan cells square each.
struct Grid {
    std::vector<uint8_t> cells;
    int64_t width = 0, height = 0, factor = 1;
};

// The floor's grid as far as its cells go (a plan's cells may be fewer than its size says).
Grid FloorGrid(const Plan& plan, const PlanFloor& floor) {
    Grid grid;
    grid.width = std::max<int64_t>(plan.width, 0);
    if (grid.width == 0) return grid;
    const int64_t rows = static_cast<int64_t>(floor.cells.size()) / grid.width;
    grid.height = std::clamp<int64_t>(plan.height, 0, rows);
    grid.cells.assign(floor.cells.begin(), floor.cells.begin() + grid.width * grid.height);
    return grid;
}

Grid Halved(const Grid& grid) {
    Grid half;
    half.width = (grid.width + 1) / 2;
    half.height = (grid.height + 1) / 2;
    half.factor = grid.factor * 2;
    half.cells.assign(static_cast<size_t>(half.width * half.height), 0);
    for (int64_t y = 0; y < grid.height; ++y)
        for (int64_t x = 0; x < grid.width; ++x)
            if (grid.cells[static_cast<size_t>(y * grid.width + x)] != 0)
                half.cells[static_cast<size_t>(y / 2 * half.width + x / 2)] = 1;
    return half;
}

// The grid's cells as rectangles; nullopt as soon as they would be more than `budget`.
std::optional<std::vector<Rect>> GridRects(const Grid& grid, size_t budget) {
    RectMerger merger;
    std::vector<Run> runs;
    for (int64_t y = 0; y < grid.height; ++y) {
        const uint8_t* row = grid.cells.data() + y * grid.width;
        runs.clear();
        for (int64_t x = 0; x < grid.width;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int64_t start = x;
            while (x < grid.width && row[x] != 0)
                ++x;
            runs.push_back({start, x - start});
        }
        merger.AddRow(y, runs);
        if (merger.size() > budget) return std::nullopt;
    }
    return merger.Finish();
}

// The rectangles of a grid made coarse enough to take at most `budget` of them, and its
// cells' size in plan cells.
std::pair<std::vector<Rect>, int64_t> BoundedRects(Grid grid, size_t budget) {
    for (;;) {
        std::optional<std::vector<Rect>> rects = GridRects(grid, budget);
        if (rects) return {std::move(*rects), grid.factor};
        grid = Halved(grid);
    }
}

// ---- the heat's scale -----------------------------------------------------------------------

// The highest count of each colour, fewest first: up to kRamp.size() colours, each
// spanning about the same ratio of counts (the first from 1), the last ending at the peak.
std::vector<int64_t> BucketTops(int64_t peak) {
    std::vector<int64_t> tops;
    if (peak <= 0) return tops;
    const int64_t buckets = std::min<int64_t>(static_cast<int64_t>(kRamp.size()), peak);
    int64_t last = 0;
    for (int64_t k = 1; k <= buckets; ++k) {
        int64_t top =
            k == buckets
                ? peak
                : std::llround(std::pow(static_cast<double>(peak),
                                        static_cast<double>(k) / static_cast<double>(buckets)));
        // Every colour takes at least one count, and leaves one to each after it.
        top = std::clamp(top, last + 1, peak - (buckets - k));
        tops.push_back(top);
        last = top;
    }
    return tops;
}

const char* BucketColour(size_t bucket, size_t buckets) {
    if (buckets <= 1) return kRamp.back();
    // Fewer colours than the ramp holds spread over all of it.
    return kRamp[bucket * (kRamp.size() - 1) / (buckets - 1)];
}

size_t BucketOf(const std::vector<int64_t>& tops, int64_t count) {
    const auto found = std::lower_bound(tops.begin(), tops.end(), count);
    return found == tops.end() ? tops.size() - 1 : static_cast<size_t>(found - tops.begin());
}

std::string CountRange(const std::vector<int64_t>& tops, size_t bucket) {
    const int64_t low = bucket == 0 ? 1 : tops[bucket - 1] + 1;
    return low == tops[bucket]
               ? std::to_string(low)
               : std::to_string(low) + "\xE2\x80\x93" + std::to_string(tops[bucket]);
}

// The scale bar's length: the longest power of two of at least one plan cell that stays
// within `room` drawing units at `cellSize` units per plan cell.
int64_t ScaleBarUnits(double cellSize, double room) {
    int64_t units = kPlanCellUnits;
    while (units < (int64_t{1} << 40) &&
           static_cast<double>(units * 2) / kPlanCellUnits * cellSize <= room)
        units *= 2;
    return units;
}

}  // namespace

const char* HeatCountedName(kwstore::HeatKind kind) {
    switch (kind) {
        case kwstore::HeatKind::Kills:
            return "kills";
        case kwstore::HeatKind::Deaths:
            return "deaths";
        case kwstore::HeatKind::Presence:
            return "samples of living players";
    }
    return "kills";
}

const char* HeatKindTitle(kwstore::HeatKind kind) {
    switch (kind) {
        case kwstore::HeatKind::Kills:
            return "Kills";
        case kwstore::HeatKind::Deaths:
            return "Deaths";
        case kwstore::HeatKind::Presence:
            return "Presence";
    }
    return "Kills";
}

std::string FloorHeights(const PlanFloor& floor) {
    return "z " + std::to_string(int64_t{floor.bandLow} * kPlanBandUnits) + " to " +
           std::to_string((int64_t{floor.bandHigh} + 1) * kPlanBandUnits);
}

std::string FloorCaption(const Plan& plan, size_t floor) {
    return "Floor " + std::to_string(floor + 1) + " \xC2\xB7 " +
           FloorHeights(plan.floors.at(floor));
}

std::string MapSvg(const kwstore::MapHeat& heat, const MapSvgOptions& options) {
    const Plan& plan = heat.plan;
    const bool hasPlan = !plan.floors.empty() && plan.width > 0 && plan.height > 0;
    const std::string counted = HeatCountedName(heat.kind);

    // The floors drawn, by index.
    std::vector<size_t> floors;
    if (hasPlan) {
        if (options.floor && *options.floor >= 0 &&
            static_cast<size_t>(*options.floor) < plan.floors.size()) {
            floors.push_back(static_cast<size_t>(*options.floor));
        } else {
            for (size_t i = 0; i < plan.floors.size(); ++i)
                floors.push_back(i);
        }
    }
    const auto drawsFloor = [&](int32_t floor) {
        return !hasPlan ||
               std::find(floors.begin(), floors.end(), static_cast<size_t>(floor)) != floors.end();
    };

    // The cells in order, each once (a repeated one adds up), with the peak they reach.
    std::vector<kwstore::HeatCell> cells;
    for (const kwstore::HeatCell& cell : heat.cells) {
        if (cell.count <= 0) continue;
        cells.push_back(cell);
        // Without a plan there is one drawing: floors are no longer told apart.
        if (!hasPlan) cells.back().floor = 0;
    }
    std::sort(cells.begin(), cells.end(),
              [](const kwstore::HeatCell& a, const kwstore::HeatCell& b) {
                  return std::tie(a.floor, a.y, a.x) < std::tie(b.floor, b.y, b.x);
              });
    {
        std::vector<kwstore::HeatCell> merged;
        for (const kwstore::HeatCell& cell : cells) {
            if (!merged.empty() && merged.back().floor == cell.floor && merged.back().y == cell.y &&
                merged.back().x == cell.x) {
                AddCount(merged.back().count, cell.count);
            } else {
                merged.push_back(cell);
            }
        }
        cells = std::move(merged);
    }
    int64_t peak = std::max<int64_t>(heat.peak, 0);
    for (const kwstore::HeatCell& cell : cells)
        peak = std::max(peak, cell.count);
    const std::vector<int64_t> tops = BucketTops(peak);

    // The extent drawn, in plan cells: the plan's grid and the cells near it (within a
    // quarter of its larger side, 8 cells at least); without a plan, the cells' bounds.
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int64_t nearX0 = 0, nearY0 = 0, nearX1 = 0, nearY1 = 0;
    if (hasPlan) {
        x0 = plan.originX, y0 = plan.originY;
        x1 = x0 + plan.width, y1 = y0 + plan.height;
        const int64_t margin = std::max<int64_t>(8, std::max(plan.width, plan.height) / 4);
        nearX0 = x0 - margin, nearY0 = y0 - margin, nearX1 = x1 + margin, nearY1 = y1 + margin;
    }
    std::vector<bool> drawn(cells.size(), false);
    int64_t outside = 0;  // counted in cells left out
    bool anyDrawn = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        const kwstore::HeatCell& cell = cells[i];
        const int64_t cx = int64_t{cell.x} * kHeatInPlanCells,
                      cy = int64_t{cell.y} * kHeatInPlanCells;
        if (hasPlan) {
            if (cell.floor < 0 || static_cast<size_t>(cell.floor) >= plan.floors.size() ||
                cx < nearX0 || cy < nearY0 || cx + kHeatInPlanCells > nearX1 ||
                cy + kHeatInPlanCells > nearY1) {
                AddCount(outside, cell.count);
                continue;
            }
            if (!drawsFloor(cell.floor)) continue;
        }
        if (!hasPlan && !anyDrawn) x0 = cx, y0 = cy, x1 = cx, y1 = cy;
        x0 = std::min(x0, cx), y0 = std::min(y0, cy);
        x1 = std::max(x1, cx + kHeatInPlanCells), y1 = std::max(y1, cy + kHeatInPlanCells);
        drawn[i] = true;
        anyDrawn = true;
    }
    const bool drawsExtent = hasPlan || anyDrawn;
    // Room around the edges for the walls' outline.
    constexpr int64_t kPad = 2;
    x0 -= kPad, y0 -= kPad, x1 += kPad, y1 += kPad;
    const int64_t extentWidth = std::max<int64_t>(x1 - x0, 1),
                  extentHeight = std::max<int64_t>(y1 - y0, 1);
    const double cellSize = std::min({kRoom / static_cast<double>(extentWidth),
                                      kRoom / static_cast<double>(extentHeight), kMaxCellSize});
    const double boxWidth = cellSize * static_cast<double>(extentWidth);
    const double boxHeight = cellSize * static_cast<double>(extentHeight);
    const double boxLeft = kMargin + (kRoom - boxWidth) / 2;

    std::string body;
    body += Text(kMargin, 28, XmlText(heat.map) + " \xC2\xB7 " + HeatKindTitle(heat.kind),
                 TextStyle::Title);
    double y = 44;

    // One group per floor, in plan cells from the extent's lower corner, north up.
    const auto floorGroup = [&](const std::optional<size_t> floor) {
        std::string svg = "<g class=\"floor\" transform=\"matrix(" + Fixed(cellSize, 7) + " 0 0 " +
                          Fixed(-cellSize, 7) + " " + Fixed(boxLeft) + " " + Fixed(y + boxHeight) +
                          ")\"><rect width=\"" + std::to_string(extentWidth) + "\" height=\"" +
                          std::to_string(extentHeight) + "\" fill=\"" + kVoid + "\"/>";
        if (floor) {
            const size_t budget = std::max<size_t>(kMaxPlanRects / floors.size(), 500);
            const auto [rects, factor] = BoundedRects(FloorGrid(plan, plan.floors[*floor]), budget);
            // The stroke painted first and covered by the fill inside: an outline outside
            // the floor, its walls.
            if (!rects.empty())
                svg += "<path class=\"plan\" fill=\"" + std::string(kFloorFill) + "\" stroke=\"" +
                       kWall + "\" stroke-width=\"" + Fixed(2.4 / cellSize, 3) +
                       "\" paint-order=\"stroke\" d=\"" +
                       RectsPath(rects, factor, plan.originX - x0, plan.originY - y0) + "\"/>";
        }
        // Per colour, the cells' rows (they come by y, then x) merged into rectangles.
        std::vector<RectMerger> mergers(tops.size());
        std::vector<std::vector<Run>> rows(tops.size());
        std::vector<int64_t> rowY(tops.size(), 0);
        const auto flush = [&](size_t bucket) {
            if (!rows[bucket].empty()) mergers[bucket].AddRow(rowY[bucket], rows[bucket]);
            rows[bucket].clear();
        };
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!drawn[i] || (floor && static_cast<size_t>(cells[i].floor) != *floor)) continue;
            const size_t bucket = BucketOf(tops, cells[i].count);
            std::vector<Run>& row = rows[bucket];
            const int64_t cx = cells[i].x, cy = cells[i].y;
            if (!row.empty() && rowY[bucket] != cy) flush(bucket);
            rowY[bucket] = cy;
            if (!row.empty() && row.back().x + row.back().w == cx) {
                ++row.back().w;
            } else {
                row.push_back({cx, 1});
            }
        }
        std::string heatPaths;
        for (size_t bucket = 0; bucket < tops.size(); ++bucket) {
            flush(bucket);
            if (mergers[bucket].size() == 0) continue;
            heatPaths +=
                "<path fill=\"" + std::string(BucketColour(bucket, tops.size())) + "\" d=\"" +
                RectsPath(mergers[bucket].Finish(), kHeatInPlanCells, -x0, -y0) + "\"><title>" +
                CountRange(tops, bucket) + " " + counted + "</title></path>";
        }
        if (!heatPaths.empty())
            svg += "<g class=\"heat\" fill-opacity=\"" + std::string(kHeatOpacity) + "\">" +
                   heatPaths + "</g>";
        return svg + "</g>";
    };

    if (!drawsExtent) {
        body += "<rect x=\"" + Fixed(kMargin) + "\" y=\"" + Fixed(y) + "\" width=\"" +
                Fixed(kRoom) + "\" height=\"120\" fill=\"" + kVoid + "\"/>" +
                Text(kWidth / 2, y + 64,
                     "No plan yet: no match of this map has where players stood kept",
                     TextStyle::Body, "middle");
        y += 136;
    } else if (!hasPlan) {
        body += Text(kMargin, y + 16, "No plan yet: the heat is drawn alone", TextStyle::Body);
        y += 24;
        body += floorGroup(std::nullopt);
        y += boxHeight + 16;
    } else {
        for (const size_t floor : floors) {
            if (plan.floors.size() > 1) {
                body += Text(kMargin, y + 16, XmlText(FloorCaption(plan, floor)), TextStyle::Body);
                y += 24;
            }
            body += floorGroup(floor);
            y += boxHeight + 16;
        }
    }

    // The legend: the colours with their counts, what is counted, the total.
    body += "<g class=\"legend\">";
    body += Text(kMargin, y + 12,
                 std::string(HeatKindTitle(heat.kind)) + " per cell of " +
                     std::to_string(kwstore::kHeatCellUnits) + " units",
                 TextStyle::Dim);
    y += 20;
    if (tops.empty()) {
        body += Text(kMargin, y + 14, "Nothing counted", TextStyle::Body);
        y += 24;
    } else {
        const double swatch = std::min(84.0, kRoom / static_cast<double>(tops.size()));
        body += "<rect x=\"" + Fixed(kMargin) + "\" y=\"" + Fixed(y) + "\" width=\"" +
                Fixed(swatch * static_cast<double>(tops.size()) - 4) + "\" height=\"14\" fill=\"" +
                kFloorFill + "\"/>";
        for (size_t bucket = 0; bucket < tops.size(); ++bucket) {
            const double left = kMargin + swatch * static_cast<double>(bucket);
            body += "<rect class=\"swatch\" x=\"" + Fixed(left) + "\" y=\"" + Fixed(y) +
                    "\" width=\"" + Fixed(swatch - 4) + "\" height=\"14\" fill=\"" +
                    BucketColour(bucket, tops.size()) + "\" fill-opacity=\"" + kHeatOpacity +
                    "\"/>" +
                    Text(left + (swatch - 4) / 2, y + 30, CountRange(tops, bucket), TextStyle::Body,
                         "middle");
        }
        y += 40;
    }
    std::string matches = std::to_string(heat.total) + " " + counted + " in all \xC2\xB7 " +
                          std::to_string(heat.matches) + " matches, " + std::to_string(heat.drawn) +
                          " drawn";
    if (heat.matches > heat.drawn)
        matches += ", " + std::to_string(heat.matches - heat.drawn) +
                   " not drawn: their demo files are gone";
    body += Text(kMargin, y + 14, matches, TextStyle::Body);
    y += 20;
    if (heat.unplaced > 0) {
        body += Text(kMargin, y + 14,
                     std::to_string(heat.unplaced) + " " + counted + " without a known position",
                     TextStyle::Dim);
        y += 20;
    }
    if (outside > 0) {
        body +=
            Text(kMargin, y + 14,
                 std::to_string(outside) + " " + counted + " in cells beyond the plan, not drawn",
                 TextStyle::Dim);
        y += 20;
    }
    if (drawsExtent) {
        // A bar of map units, and north (up: map y grows north).
        const int64_t units = ScaleBarUnits(cellSize, 200);
        const double length = static_cast<double>(units) / kPlanCellUnits * cellSize;
        const double bar = y + 14;
        body +=
            "<path class=\"scale\" fill=\"none\" stroke=\"" + std::string(kText) +
            "\" stroke-width=\"1.5\" d=\"M" + Fixed(kMargin) + "," + Fixed(bar - 5) + "v5h" +
            Fixed(length) + "v-5\"/>" +
            Text(kMargin + length + 8, bar + 1, std::to_string(units) + " units", TextStyle::Body);
        const double north = kWidth - kMargin - 6;
        body += "<path class=\"north\" fill=\"" + std::string(kText) + "\" d=\"M" + Fixed(north) +
                "," + Fixed(bar - 14) + "l5,10h-10z\"/>" +
                Text(north, bar + 12, "N", TextStyle::Body, "middle");
        y += 34;
    }
    body += "</g>";

    const double height = std::ceil(y + 8);
    std::string title = std::string(HeatKindTitle(heat.kind)) + " on " + heat.map + ": " +
                        std::to_string(heat.total) + " " + counted + " in " +
                        std::to_string(heat.matches) + " matches";
    const std::string titleText = XmlText(title);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"heatmap\" viewBox=\"0 0 " +
           Fixed(kWidth) + " " + Fixed(height) + "\" width=\"" + Fixed(kWidth) + "\" height=\"" +
           Fixed(height) + "\" role=\"img\" aria-label=\"" + titleText + "\" font-family=\"" +
           kFont + "\"><title>" + titleText + "</title><rect width=\"" + Fixed(kWidth) +
           "\" height=\"" + Fixed(height) + "\" fill=\"" + kBackground + "\"/>" + body + "</svg>\n";
}

std::string PlanThumbnailSvg(const Plan& plan, int pixels) {
    const std::string size = std::to_string(std::clamp(pixels, 8, 1024));
    // The floor with the most cells (the lowest of equals): the one most played on.
    std::optional<Grid> best;
    int64_t bestCells = 0;
    for (const PlanFloor& floor : plan.floors) {
        Grid grid = FloorGrid(plan, floor);
        const auto count = static_cast<int64_t>(std::count_if(
            grid.cells.begin(), grid.cells.end(), [](uint8_t cell) { return cell != 0; }));
        if (count > bestCells) best = std::move(grid), bestCells = count;
    }
    const std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plan-thumb\" width=\"" + size +
        "\" height=\"" + size + "\"";
    if (!best)
        return head +
               " viewBox=\"0 0 32 32\" role=\"img\" aria-label=\"no plan yet\"><title>no plan "
               "yet</title><rect width=\"32\" height=\"32\" rx=\"3\" fill=\"" +
               kVoid + "\"/><path fill=\"none\" stroke=\"" + kFloorFill +
               "\" stroke-width=\"2\" d=\"M10,10 22,22M22,10 10,22\"/></svg>";
    // Cells of about a pixel at least, and a bounded drawing.
    Grid grid = std::move(*best);
    while (std::max(grid.width, grid.height) > std::clamp(pixels, 8, 1024))
        grid = Halved(grid);
    const auto [rects, factor] = BoundedRects(std::move(grid), kMaxThumbnailRects);
    const int64_t width = (std::max<int64_t>(plan.width, 0) + factor - 1) / factor;
    const int64_t height = (std::max<int64_t>(plan.height, 0) + factor - 1) / factor;
    const int64_t side = std::max({width, height, int64_t{1}});
    // Centred in a square, north up.
    const std::string box = std::to_string(side);
    return head + " viewBox=\"0 0 " + box + " " + box +
           "\" role=\"img\" aria-label=\"plan\"><rect width=\"" + box + "\" height=\"" + box +
           "\" fill=\"" + kVoid + "\"/><path fill=\"" + kWall + "\" transform=\"matrix(1 0 0 -1 " +
           Fixed(static_cast<double>(side - width) / 2) + " " +
           Fixed(static_cast<double>(side + height) / 2) + ")\" d=\"" + RectsPath(rects, 1, 0, 0) +
           "\"/></svg>";
}

}  // namespace kwstats
