// Picks the event entities of each new snapshot that have not been handled yet and turns
// obituaries into kills, deaths and selfkills and bullet impacts into shots.
//
// An event entity rides along in several consecutive snapshots; it is handled once, and
// handled afresh when its number comes back after a snapshot without it.

#ifndef KETTLEWICK_STATS_EVENT_SCAN_H_
#define KETTLEWICK_STATS_EVENT_SCAN_H_

#include "msg/entity_state.h"
#include "stats/combat_state.h"

namespace kw {

// Scans the current snapshot of scope.client; call after every valid snapshot.
void Stats_ScanSnapshotEvents(StatsScope& scope);

void Stats_CountObituary(StatsScope& scope, const EntityState& entity);

// Zeroes the counters of rows 0 .. rows - 1 and clears eventHandled for every entity
// number but NO_ENTITY: what the registry's initialisation clears with it. `rows` is the
// registry's ready rows: no other row has ever been counted.
void Stats_ResetForRegistry(CombatState& combat, int32_t rows);

// Zeroes the per-weapon and per-means counters of rows 0 .. rows - 1, extra weapons
// included: what a reused context clears of the tables after the demo before.
void Stats_ClearFigureRows(CombatState& combat, int32_t rows);

}  // namespace kw

#endif  // KETTLEWICK_STATS_EVENT_SCAN_H_
