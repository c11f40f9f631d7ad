#include "match/players.h"

#include <cstddef>

#include "common/text.h"

namespace kw {

namespace {

int32_t FindFreeSlot(const PlayerRegistry& registry) {
    for (int32_t slot = 0; slot < MAX_PLAYER_RECORDS; ++slot) {
        const PlayerRecord& record = registry.players[static_cast<size_t>(slot)];
        if (record.clientNum == PLAYER_UNSET && record.team == PLAYER_UNSET) return slot;
    }
    return -1;
}

}  // namespace

void Players_Reset(PlayerRegistry& registry) {
    registry.players.fill(PlayerRecord{});
    registry.playersInitialised = 1;
}

void Players_UpdateFromConfigString(PlayerRegistry& registry, const char* text,
                                    int32_t clientNum) {
    if (registry.playersInitialised == 0) Players_Reset(registry);

    if (text[0] == '\0') {
        for (PlayerRecord& record : registry.players) {
            if (record.clientNum == clientNum) record.clientNum = PLAYER_UNSET;
        }
        return;
    }

    InfoValue value;
    std::array<char, MAX_PLAYER_NAME> rawName;
    const char* sentName = InfoString_Lookup(text, "n", value);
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
    if (team == 1 || team == 2) record.team = team;
}

int32_t Players_FindSlotByClient(const PlayerRegistry& registry, int32_t clientNum) {
    if (clientNum < 0 || clientNum > MAX_CLIENT_NUMBER) return -1;
    for (int32_t slot = 0; slot < MAX_PLAYER_RECORDS; ++slot) {
        if (registry.players[static_cast<size_t>(slot)].clientNum == clientNum) return slot;
    }
    return -1;
}

}  // namespace kw
