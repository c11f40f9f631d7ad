#include "match/players.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "stats/event_scan.h"

namespace kw {

std::array<PlayerRecord, MAX_PLAYER_RECORDS> players = [] {
    std::array<PlayerRecord, MAX_PLAYER_RECORDS> fresh{};
    for (PlayerRecord& record : fresh) {
        record.team = PLAYER_UNSET;
        record.clientNum = PLAYER_UNSET;
    }
    return fresh;
}();
int32_t playersInitialised = 0;

namespace {

void FreeAllSlots() {
    for (PlayerRecord& record : players) {
        record = PlayerRecord{};
        record.team = PLAYER_UNSET;
        record.clientNum = PLAYER_UNSET;
    }
}

int32_t FindFreeSlot() {
    for (int32_t slot = 0; slot < MAX_PLAYER_RECORDS; ++slot) {
        const PlayerRecord& record = players[static_cast<size_t>(slot)];
        if (record.clientNum == PLAYER_UNSET && record.team == PLAYER_UNSET) return slot;
    }
    return -1;
}

}  // namespace

void Players_Reset() {
    FreeAllSlots();
    Stats_ClearEntityFlags();
    playersInitialised = 1;
}

void Players_UpdateFromConfigString(const char* text, int32_t clientNum) {
    if (playersInitialised == 0) Players_Reset();

    if (text[0] == '\0') {
        for (PlayerRecord& record : players) {
            if (record.clientNum == clientNum) record.clientNum = PLAYER_UNSET;
        }
        return;
    }

    std::array<char, MAX_PLAYER_NAME> name;
    const char* rawName = InfoString_Lookup(text, "n");
    Text_CopyBounded(name.data(), rawName != nullptr ? rawName : "", MAX_PLAYER_NAME);
    Text_StripColors(name.data());

    const char* rawTeam = InfoString_Lookup(text, "t");
    const auto team = Text_ParseInt32(rawTeam != nullptr ? rawTeam : "");

    int32_t slot = Players_FindSlotByClient(clientNum);
    if (slot < 0) slot = FindFreeSlot();
    // Every row is held or left: the update has nowhere to go and is dropped.
    if (slot < 0) return;

    PlayerRecord& record = players[static_cast<size_t>(slot)];
    Text_CopyBounded(record.name.data(), name.data(), MAX_PLAYER_NAME);
    record.clientNum = clientNum;
    if (team == 1 || team == 2) record.team = team;
}

int32_t Players_FindSlotByClient(int32_t clientNum) {
    if (clientNum < 0 || clientNum > MAX_CLIENT_NUMBER) return -1;
    for (int32_t slot = 0; slot < MAX_PLAYER_RECORDS; ++slot) {
        if (players[static_cast<size_t>(slot)].clientNum == clientNum) return slot;
    }
    return -1;
}

void Players_ResetState() {
    FreeAllSlots();
    playersInitialised = 0;
}

}  // namespace kw
