// What the replay viewer (replay_viewer.js) draws a match from: the track thinned to ten
// snapshots a second in whole units and 1/256-turn angles, the kills and hits at their
// snapshots, the names, and the plan of the map, packed and deflated. The offline page
// carries it in itself as base64, the site answers it at /api/match/HASH/replay, and the
// page that plays dropped demos makes it in the browser: the viewer reads one form.
//
// The form (after inflating): "KWR1", the length of a JSON header as four bytes (little
// endian), the header, then binary columns. docs/replay.md describes both.

#ifndef KETTLEWICK_WRITERS_REPLAY_DATA_H_
#define KETTLEWICK_WRITERS_REPLAY_DATA_H_

#include <kettlewick.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/plan.h"
#include "writers/naming.h"

namespace kwstats {

// Snapshots at least this far apart are kept (a clock that goes back keeps the next one).
constexpr int32_t kReplaySnapshotMs = 100;

// The indices of the snapshots the replay keeps: the first, then each one at least
// kReplaySnapshotMs after the last kept (or before it: the server's clock restarted).
std::vector<uint32_t> ReplaySnapshots(const std::vector<int32_t>& times);

// The replay of a played demo (or one that stopped with an error) whose outcome holds the
// track; its event log, when kept, gives the kills and hits. `plan` is the map's plan
// when known from more matches, else null: the plan is drawn from this match's track.
// Deflated; empty when the outcome has no track.
std::string ReplayData(std::string_view file, const kettlewick::Outcome& outcome,
                       const Plan* plan = nullptr, Naming naming = Naming::AsGiven);

// The bytes as they go into a page: <script type="application/x-kettlewick-replay"> with
// the replay in base64, for the viewer to find beside it.
std::string ReplayDataElement(const std::string& deflated);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_REPLAY_DATA_H_
