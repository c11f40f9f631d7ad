// The table of the people in the match, fed by the player config strings.
//
// A row outlives its connection: a client who leaves keeps name and team (and his
// counters, which the statistics keep by row), and a client number that comes back after
// its row had a team gets a new row.

#ifndef KETTLEWICK_MATCH_PLAYERS_H_
#define KETTLEWICK_MATCH_PLAYERS_H_

#include <array>
#include <cstdint>

namespace kw {

constexpr int32_t MAX_PLAYER_RECORDS = 256;
constexpr int32_t PLAYER_UNSET = 9999;  // no team, or no client
constexpr int32_t MAX_PLAYER_NAME = 256;
constexpr int32_t MAX_CLIENT_NUMBER = 64;  // look-ups accept 0..64

struct PlayerRecord {
    std::array<char, MAX_PLAYER_NAME> name;     // colour codes and unprintables removed
    std::array<char, MAX_PLAYER_NAME> rawName;  // as sent, colour codes kept
    int32_t team;                               // 1 or 2 once seen in a team, else PLAYER_UNSET
    int32_t clientNum;                          // 0..63 while connected, else PLAYER_UNSET
};

// A row nobody holds: no name, no team, no client.
constexpr PlayerRecord FREE_PLAYER_RECORD = {{}, {}, PLAYER_UNSET, PLAYER_UNSET};

// Rows are made ready (set to FREE_PLAYER_RECORD) this many at a time, as the registry
// first needs them.
constexpr int32_t PLAYER_ROW_BLOCK = 8;
static_assert(MAX_PLAYER_RECORDS % PLAYER_ROW_BLOCK == 0);

// Rows from rowsReady on are free rows that were never written (whatever their bytes),
// so that a match touches only the rows it uses; every reader stops at rowsReady. A
// registry starts all zero and then goes through Players_Start.
struct PlayerRegistry {
    std::array<PlayerRecord, MAX_PLAYER_RECORDS> players;
    int32_t playersInitialised;
    int32_t rowsReady;  // a multiple of PLAYER_ROW_BLOCK
};

// Readies the first block of rows of an all-zero registry: every row is free, and the
// registry is not yet initialised.
void Players_Start(PlayerRegistry& registry);

// Frees every row and marks the registry initialised. The statistics' counters and
// per-entity flags must be cleared with it (Stats_ResetForRegistry).
void Players_Reset(PlayerRegistry& registry);

// Applies a player config string (an info string with "n" and "t", or "" when the client
// left) for a client number. Initialises the registry on its first call.
void Players_UpdateFromConfigString(PlayerRegistry& registry, const char* text,
                                    int32_t clientNum);

// Row holding the client number, or -1 (also for any number outside 0..64).
int32_t Players_FindSlotByClient(const PlayerRegistry& registry, int32_t clientNum);

}  // namespace kw

#endif  // KETTLEWICK_MATCH_PLAYERS_H_
