// Picks the event entities of each new snapshot that have not been handled yet and turns
// obituaries into kills, deaths and selfkills and bullet impacts into shots.
//
// An event entity rides along in several consecutive snapshots; it is handled once, and
// handled afresh when its number comes back after a snapshot without it.

#ifndef KETTLEWICK_STATS_EVENT_SCAN_H_
#define KETTLEWICK_STATS_EVENT_SCAN_H_

#include "msg/entity_state.h"

namespace kw {

void Stats_ScanSnapshotEvents();

void Stats_CountObituary(const EntityState& entity);

// Clears entityPresent and eventHandled for every entity number but NO_ENTITY.
void Stats_ClearEntityFlags();

}  // namespace kw

#endif  // KETTLEWICK_STATS_EVENT_SCAN_H_
