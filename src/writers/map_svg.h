// A map as the archive draws it: the plan from where players stood and a heatmap over it,
// as SVG written on the server. The drawing needs nothing but itself (no script, no
// reference outside it), is valid XML whatever bytes the map's name holds, and is the
// same bytes for the same heat.

#ifndef KETTLEWICK_WRITERS_MAP_SVG_H_
#define KETTLEWICK_WRITERS_MAP_SVG_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "batch/plan.h"
#include "store/archive.h"

namespace kwstats {

struct MapSvgOptions {
    // Only this floor of the plan (0 = the lowest, as kwstore::HeatFilters counts them);
    // every floor, lowest first, when unset or when the plan has no such floor.
    std::optional<int32_t> floor;
};

// The plan's floors, each captioned when there are several, north up, with the heat's
// cells over them in a sequential scale of up to 7 colours relative to the peak, a legend
// with the counts of each colour, what is counted and the total, and a scale bar in map
// units. Cells beyond the plan are drawn when they lie near it, else left out and counted
// in the legend; without a plan the heat is drawn alone. The width scales by CSS (its
// class is "heatmap").
std::string MapSvg(const kwstore::MapHeat& heat, const MapSvgOptions& options = {});

// A small drawing of a plan for a list of maps, `pixels` square: its floor with the most
// cells; a placeholder for a plan without floors. No text, no ids (a page holds many).
std::string PlanThumbnailSvg(const Plan& plan, int pixels);

// What a heat counts, as a legend says it: "kills", "deaths", "samples of living players".
const char* HeatCountedName(kwstore::HeatKind kind);
// A heat's kind as a title: "Kills", "Deaths", "Presence".
const char* HeatKindTitle(kwstore::HeatKind kind);

// The heights of a floor of a plan: "z 128 to 320" (from its lowest band's bottom to its
// highest band's top), and as a caption: "Floor 2 · z 128 to 320" (floors from 1).
std::string FloorHeights(const PlanFloor& floor);
std::string FloorCaption(const Plan& plan, size_t floor);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_MAP_SVG_H_
