/*
 * Applies player config strings to a table of rows that is readied in blocks as it fills.
 * Players_UpdateFromConfigString parses the name and team, then takes the row that already holds
 * the client number or, failing that, the first free one. FindFreeSlot extends the ready part
 * through ReadyNextBlock, and scans stop at rowsReady because the bytes beyond it mean nothing
 * yet.
 */
#include "match/players.h"

#include <cstddef>

#include "common/text.h"

namespace kw {

namespace {

// Rows past the ready ones, a block of them, set free.
void ReadyNextBlock(PlayerRegistry& registry) {
    for (int32_t k = 0; k < PLAYER_ROW_BLOCK; ++k)
        registry.players[static_cast<size_t>(registry.rowsReady + k)] = FREE_PLAYER_RECORD;
    registry.rowsReady += PLAYER_ROW_BLOCK;
}

// The first free row; rows past the ready ones are free, and a block of them is made
// ready when none before is.
int32_t FindFreeSlot(PlayerRegistry& registry) {
    for (int32_t slot = 0; slot < registry.rowsReady; ++slot) {
        const PlayerRecord& record = registry.players[static_cast<size_t>(slot)];
        // A client who leaves after being in team 1 or 2 keeps that team, so his row is not
        // reused; one who never had a team frees his row by leaving.
        if (record.clientNum == PLAYER_UNSET && record.team == PLAYER_UNSET) return slot;
    }
    if (registry.rowsReady >= MAX_PLAYER_RECORDS) return -1;
    // Taken before the block is readied: with rowsReady at 8, row 8 is returned and rowsReady
    // becomes 16.
    const int32_t slot = registry.rowsReady;
    ReadyNextBlock(registry);
    return slot;
}

}  // namespace

void Players_Start(PlayerRegistry& registry) {
    if (registry.rowsReady == 0) ReadyNextBlock(registry);
}

void Players_Reset(PlayerRegistry& registry) {
    for (int32_t slot = 0; slot < registry.rowsReady; ++slot)
        registry.players[static_cast<size_t>(slot)] = FREE_PLAYER_RECORD;
    registry.playersInitialised = 1;
}

void Players_UpdateFromConfigString(PlayerRegistry& registry, const char* text,
                                    int32_t clientNum) {
    if (registry.playersInitialised == 0) Players_Reset(registry);

    if (text[0] == '\0') {
        for (int32_t slot = 0; slot < registry.rowsReady; ++slot) {
            PlayerRecord& record = registry.players[static_cast<size_t>(slot)];
            if (record.clientNum == clientNum) record.clientNum = PLAYER_UNSET;
        }
        return;
    }

    InfoValue value;
    std::array<char, MAX_PLAYER_NAME> rawName;
    const char* sentName = InfoString_Lookup(text, "n", value);
    // Copied out now because the look-up of "t" writes into the same buffer.
    Text_CopyBounded(rawName.data(), sentName != nullptr ? sentName : "", MAX_PLAYER_NAME);

    const char* rawTeam = InfoString_Lookup(text, "t", value);
    const auto team = Text_ParseInt32(rawTeam != nullptr ? rawTeam : "");

    int32_t slot = Players_FindSlotByClient(registry, clientNum);
    if (slot < 0) slot = FindFreeSlot(registry);
    // Every row is held or left: the update has nowhere to go and is dropped.
    if (slot < 0) return;

    PlayerRecord& record = registry.players[static_cast<size_t>(slot)];
    record.rawName = rawName;
    record.name = rawName;
    Text_StripColors(record.name.data());
    record.clientNum = clientNum;
    // Other values, such as the 0 from a missing "t", leave the last known team in place.
    if (team == 1 || team == 2) record.team = team;
}

int32_t Players_FindSlotByClient(const PlayerRegistry& registry, int32_t clientNum) {
    // The range check also keeps PLAYER_UNSET from matching a row that has no client.
    if (clientNum < 0 || clientNum > MAX_CLIENT_NUMBER) return -1;
    for (int32_t slot = 0; slot < registry.rowsReady; ++slot) {
        if (registry.players[static_cast<size_t>(slot)].clientNum == clientNum) return slot;
    }
    return -1;
}

}  // namespace kw
