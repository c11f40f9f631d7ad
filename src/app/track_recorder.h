// The track as a demo plays: for every valid snapshot, one sample of every player the
// hit attribution would find in it (kettlewick.h, Track, says which and what).

#ifndef KETTLEWICK_APP_TRACK_RECORDER_H_
#define KETTLEWICK_APP_TRACK_RECORDER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/occupancy.h"
#include "kettlewick.h"
#include "match/players.h"
#include "stats/combat_state.h"

namespace kw {

// Player config strings use client numbers 0..63, so no record holds another number.
constexpr int32_t TRACK_CLIENTS = 64;

struct TrackRecorder {
    kettlewick::Track* track = nullptr;  // null unless the caller asked for the track
    OccupancyCounter* occupancy = nullptr;  // likewise for the occupancy
    // Set when a player config string arrived: the records' client numbers and names are
    // read again at the next snapshot, not at every one.
    bool registryChanged = true;
    std::array<int16_t, TRACK_CLIENTS> slotOfClient{};
    // Per record, its entry in track->names that holds its current name, or -1.
    std::array<int32_t, MAX_PLAYER_RECORDS> nameEntry{};
    std::array<bool, MAX_PLAYER_RECORDS> nameStale{};
};

// Starts recording into `track` and counting into `occupancy` (either may be null: it is
// not kept), with room for the samples a demo of `demoBytes` bytes (0 when unknown) holds
// when players are many and all of them move, so that the columns rarely grow while it
// plays.
void Track_Start(TrackRecorder& recorder, kettlewick::Track* track, size_t demoBytes = 0,
                 OccupancyCounter* occupancy = nullptr);

// Adds the samples of the snapshot just parsed, and counts its living players in the
// occupancy. Stops adding snapshots to the track, and marks it incomplete, when they would
// take it past kTrackMaxSamples; the occupancy goes on counting.
void Track_RecordSnapshot(TrackRecorder& recorder, StatsScope& scope);

}  // namespace kw

#endif  // KETTLEWICK_APP_TRACK_RECORDER_H_
