// One demo's replay: everything that changes while a demo plays, in one object. A new
// demo is a new context; contexts share nothing, so demos can be played in parallel,
// one context per thread. Only constant tables are process-wide.
//
// The context is also the listener the client layer reports to: it runs the
// modification detection, feeds the player registry and scans each snapshot's events.

#ifndef KETTLEWICK_APP_REPLAY_CONTEXT_H_
#define KETTLEWICK_APP_REPLAY_CONTEXT_H_

#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "app/demo_file.h"
#include "app/track_recorder.h"
#include "client/client_state.h"
#include "common/console.h"
#include "kettlewick.h"
#include "match/mod_detect.h"
#include "match/players.h"
#include "stats/combat_state.h"
#include "stats/event_log.h"

namespace kw {

// The client's, the registry's and the statistics' tables, most of a context's memory.
// They start all zero and come from fresh pages that cost nothing until a demo writes
// them, where zeroing them would touch every page before the first block is read.
struct ReplayTables {
    ClientState client;
    PlayerRegistry registry;
    // The message of the block being played, zero past its end.
    std::array<uint8_t, MAX_MSGLEN> blockData;
    // Last, ending in the per-weapon and per-means counters: a reused context zeroes what
    // comes before them and clears them only for the rows the demo before made ready.
    CombatState combat;
};
static_assert(std::is_trivial_v<ReplayTables>, "fresh zero pages must be a valid start");

// Zeroed tables, or throws std::bad_alloc; Replay_FreeTables gives them back. With
// `hugePage` they ask the system for one huge page, where it gives those on request.
ReplayTables* Replay_NewTables(bool hugePage);
void Replay_FreeTables(ReplayTables* tables);

struct ReplayTablesFree {
    void operator()(ReplayTables* tables) const { Replay_FreeTables(tables); }
};
using ReplayTablesPtr = std::unique_ptr<ReplayTables, ReplayTablesFree>;

// Demos up to this size play with their tables in one huge page: a short demo then takes
// one page fault for all of them instead of one for each 4 KiB page it writes, which
// costs more than its playback. Longer demos keep small pages, so that their resident
// memory is only what the match writes.
constexpr size_t REPLAY_HUGE_PAGE_MAX_DEMO = size_t{1} << 20;

// What playback notes about the recording itself as it goes: where the system info as
// first received lies in the config store (-1 before it came), and the server times of
// the first and the last valid snapshot.
struct RecordingNotes {
    int32_t firstSystemInfo = -1;
    bool snapshotSeen = false;
    int32_t firstServerTime = 0;
    int32_t lastServerTime = 0;
};

// The time each record spent in play: from snapshot to snapshot while its last player
// config string announced team 1 or 2 and its client was connected. A change counts from
// the next valid snapshot on (config strings come before the snapshot of their message);
// a clock that goes back adds nothing.
struct PlayTime {
    std::array<int64_t, MAX_PLAYER_RECORDS> ms{};
    std::array<uint8_t, MAX_PLAYER_RECORDS> inPlay{};        // as the config strings say now
    std::array<uint8_t, MAX_PLAYER_RECORDS> inPlayAtLast{};  // at the last valid snapshot
    bool snapshotSeen = false;
    int32_t lastTime = 0;
};

struct ReplayContext final : ClientListener {
    // Every part zeroed, as at the start of a demo. `demoBytes` is the size of the demo
    // to play, 0 when unknown. Throws std::bad_alloc.
    explicit ReplayContext(size_t demoBytes = 0);
    // The same on the tables of an earlier context (not null), zeroed again here.
    explicit ReplayContext(ReplayTablesPtr recycled);

    ReplayTablesPtr tables;
    Console console;
    DemoReader demo;
    ClientState& client;
    ModDetection modDetection;
    PlayerRegistry& registry;
    CombatState& combat;
    ExtraWeaponTallies extraWeapons;  // the weapon numbers the tables do not cover
    RecordingNotes recording;
    TrackRecorder trackRecorder;
    PlayTime playTime;

    // The view of this replay that the statistics work on.
    StatsScope Stats() { return StatsScope{client, registry, modDetection, combat, console}; }

    bool ConfigStringStored(int32_t index) override;
    void PlayerInfoChanged(int32_t clientNum, const char* text) override;
    void SnapshotParsed() override;

  private:
    ReplayContext(ReplayTablesPtr given, bool zero);
};

// About 1.9 MiB, most of it the entity baselines, the ring of parsed entities and the
// per-weapon and per-means counters of every row; within one huge page.
constexpr size_t REPLAY_CONTEXT_MAX_BYTES = 2048 * 1024;
static_assert(sizeof(ReplayContext) + sizeof(ReplayTables) <= REPLAY_CONTEXT_MAX_BYTES);

// A fresh context, every table zeroed as at the start of a demo, for a demo of
// `demoBytes` bytes (0 when unknown).
std::unique_ptr<ReplayContext> Replay_NewContext(size_t demoBytes = 0);
// The same on the tables an earlier context gave back (`context->tables`, not null).
std::unique_ptr<ReplayContext> Replay_NewContext(ReplayTablesPtr recycled);

// Plays the source in `context` (fresh from Replay_NewContext) to its end and fills
// `outcome`; `eventLog` (may be null) collects the events, and with `withTrack` the
// outcome's match gets the track, after an error too (`demoBytes`, the demo's size where
// known, sizes its columns at the start), and with `withOccupancy` the occupancy (on
// success only). The context is left as playback left it, for a caller that wants to look
// inside.
void Replay_Play(ReplayContext& context, DemoSource source, EventLog* eventLog,
                 kettlewick::Outcome& outcome, bool withTrack = false, size_t demoBytes = 0,
                 bool withOccupancy = false);

// The match as the result shows it, from a context that played to the end.
kettlewick::Match Replay_BuildMatch(const ReplayContext& context, const EventLog* eventLog);

}  // namespace kw

#endif  // KETTLEWICK_APP_REPLAY_CONTEXT_H_
