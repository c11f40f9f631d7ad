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
#include "client/client_state.h"
#include "common/console.h"
#include "kettlewick.h"
#include "match/mod_detect.h"
#include "match/players.h"
#include "stats/combat_state.h"
#include "stats/event_log.h"

namespace kw {

// The client's, the registry's and the statistics' tables, most of a context's memory.
// They start all zero and come from calloc: fresh pages that cost nothing until a demo
// writes them, where zeroing them would touch every page before the first block is read.
struct ReplayTables {
    ClientState client;
    CombatState combat;
    PlayerRegistry registry;
    // The message of the block being played, zero past its end.
    std::array<uint8_t, MAX_MSGLEN> blockData;
};
static_assert(std::is_trivial_v<ReplayTables>, "calloc's zero bytes must be a valid start");

struct ReplayTablesFree {
    void operator()(ReplayTables* tables) const { std::free(tables); }
};

struct ReplayContext final : ClientListener {
    // Every part zeroed, as at the start of a demo. Throws std::bad_alloc.
    ReplayContext();

    std::unique_ptr<ReplayTables, ReplayTablesFree> tables;
    Console console;
    DemoReader demo;
    ClientState& client;
    ModDetection modDetection;
    PlayerRegistry& registry;
    CombatState& combat;

    // The view of this replay that the statistics work on.
    StatsScope Stats() { return StatsScope{client, registry, modDetection, combat, console}; }

    bool ConfigStringStored(int32_t index) override;
    void PlayerInfoChanged(int32_t clientNum, const char* text) override;
    void SnapshotParsed() override;
};

// About 1.4 MiB, most of it the entity baselines and the ring of parsed entities.
constexpr size_t REPLAY_CONTEXT_MAX_BYTES = 1536 * 1024;
static_assert(sizeof(ReplayContext) + sizeof(ReplayTables) <= REPLAY_CONTEXT_MAX_BYTES);

// A fresh context, every table zeroed as at the start of a demo.
std::unique_ptr<ReplayContext> Replay_NewContext();

// Plays the source in `context` (fresh from Replay_NewContext) to its end and fills
// `outcome`; `eventLog` (may be null) collects the events. The context is left as
// playback left it, for a caller that wants to look inside.
void Replay_Play(ReplayContext& context, DemoSource source, EventLog* eventLog,
                 kettlewick::Outcome& outcome);

// The match as the result shows it, from a context that played to the end.
kettlewick::Match Replay_BuildMatch(const ReplayContext& context, const EventLog* eventLog);

}  // namespace kw

#endif  // KETTLEWICK_APP_REPLAY_CONTEXT_H_
