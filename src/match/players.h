// The table of the people in the match, fed by the player config strings.
//
// A row outlives its connection: a client who leaves keeps name, team and counters, and
// a client number that comes back after its row had a team gets a new row.

#ifndef KETTLEWICK_MATCH_PLAYERS_H_
#define KETTLEWICK_MATCH_PLAYERS_H_

#include <array>
#include <cstdint>

#include "stats/tally.h"

namespace kw {

constexpr int32_t MAX_PLAYER_RECORDS = 256;
constexpr int32_t PLAYER_UNSET = 9999;  // no team, or no client
constexpr int32_t MAX_PLAYER_NAME = 256;
constexpr int32_t MAX_CLIENT_NUMBER = 64;  // look-ups accept 0..64

struct PlayerRecord {
    std::array<char, MAX_PLAYER_NAME> name;  // colour codes and unprintables removed
    int32_t team;                            // 1 or 2 once seen in a team, else PLAYER_UNSET
    int32_t clientNum;                       // 0..63 while connected, else PLAYER_UNSET
    PlayerTally tally;
};

extern std::array<PlayerRecord, MAX_PLAYER_RECORDS> players;
extern int32_t playersInitialised;

// Frees every slot and clears the event scan's per-entity flags.
void Players_Reset();

// Applies a player config string (an info string with "n" and "t", or "" when the client
// left) for a client number.
void Players_UpdateFromConfigString(const char* text, int32_t clientNum);

// Slot holding the client number, or -1 (also for any number outside 0..64).
int32_t Players_FindSlotByClient(int32_t clientNum);

// Back to the program's start-up state: every slot free, not yet initialised.
void Players_ResetState();

}  // namespace kw

#endif  // KETTLEWICK_MATCH_PLAYERS_H_
