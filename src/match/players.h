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
    int32_t team = PLAYER_UNSET;       // 1 or 2 once seen in a team, else PLAYER_UNSET
    int32_t clientNum = PLAYER_UNSET;  // 0..63 while connected, else PLAYER_UNSET
};

// Starts with every row free and not yet initialised.
struct PlayerRegistry {
    std::array<PlayerRecord, MAX_PLAYER_RECORDS> players;
    int32_t playersInitialised;
};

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
