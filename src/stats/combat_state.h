// What the combat statistics keep while one demo plays: every row's counters, the
// bookkeeping tables shared by the event scan and the hit attribution, and the look-up
// indexes built over the current snapshot. StatsScope hands the statistics the parts of
// a replay they read and write.

#ifndef KETTLEWICK_STATS_COMBAT_STATE_H_
#define KETTLEWICK_STATS_COMBAT_STATE_H_

#include <array>
#include <cstdint>

#include "client/client_state.h"
#include "common/console.h"
#include "match/mod_detect.h"
#include "match/players.h"
#include "msg/entity_state.h"
#include "stats/event_log.h"
#include "stats/tally.h"

namespace kw {

constexpr int32_t ENTITY_FLAG_COUNT = 1024;
// Entity client numbers are 8-bit fields (at most 256 with an escaped byte); the index
// covers twice that, and an entity outside it sends look-ups back to a walk.
constexpr int32_t INDEXED_CLIENTS = 512;

// The last player entity of the current snapshot for each client number (k, or -1).
struct PlayerEntityIndex {
    bool built;
    bool complete;  // no player entity of the snapshot lies outside the index
    uint32_t serial;
    std::array<int32_t, INDEXED_CLIENTS> lastMatch;
};

// Victims (client numbers 0..64) that an obituary of the current snapshot names.
struct ObituaryIndex {
    bool built;
    uint32_t serial;
    ModKind mod;
    std::array<bool, MAX_CLIENT_NUMBER + 1> named;
};

// Starts all zero.
struct CombatState {
    std::array<PlayerTally, TALLY_SLOTS> tallies;  // by registry row
    // lastDamageTime[a][b]: snapTime of the last hit of row a on row b that went through
    // the damage model.
    std::array<std::array<int32_t, TALLY_SLOTS>, TALLY_SLOTS> lastDamageTime;
    // The rows of lastDamageTime ever written, in the order of their first hit; every
    // other row is all zero.
    int32_t damageRowCount;
    std::array<int32_t, TALLY_SLOTS> damageRows;
    std::array<bool, TALLY_SLOTS> damageRowListed;
    std::array<int32_t, TALLY_SLOTS> killShotClaimed;  // by client number
    std::array<int32_t, ENTITY_FLAG_COUNT> eventHandled;
    // The entity numbers whose eventHandled is set, in no order.
    int32_t handledCount;
    std::array<int16_t, ENTITY_FLAG_COUNT> handledNumbers;
    int32_t prevHitCounter;
    // The recording player's entity, built from the player state when a look-up needs it.
    EntityState snapPlayerEntity;
    PlayerEntityIndex playerIndex;
    ObituaryIndex obituaryIndex;
    EventLog* eventLog;  // null unless the caller asked for the log
    // Per-weapon counters of the higher weapon numbers; set by the replay context (null
    // only in a bare CombatState, where those shots go uncounted per weapon).
    ExtraWeaponTallies* extraWeapons;
    // The per-weapon and per-means counters by registry row. The largest tables, last:
    // a reused context clears them only for the rows the previous demo made ready.
    std::array<std::array<MeansTally, MEANS_OF_DEATH_COUNT>, TALLY_SLOTS> meansTallies;
    std::array<std::array<WeaponTally, TABLED_WEAPONS>, TALLY_SLOTS> weaponTallies;
};

// The parts of a replay the statistics see: the client's snapshots (read), the match's
// registry and modification (read), their own state and the console (written).
struct StatsScope {
    const ClientState& client;
    const PlayerRegistry& registry;
    const ModDetection& modDetection;
    CombatState& combat;
    Console& console;
};

}  // namespace kw

#endif  // KETTLEWICK_STATS_COMBAT_STATE_H_
