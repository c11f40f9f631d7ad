#include "client/gamestate.h"

#include <cstddef>
#include <cstring>

#include "app/console.h"
#include "client/server_message.h"
#include "common/text.h"
#include "match/mod_detect.h"
#include "match/players.h"

namespace kw {

GameState configStore{};
std::array<EntityState, MAX_ENTITIES> baselineStates{};
int32_t lastCommandSequence = 0;

namespace {

constexpr int32_t kEntityNumberBits = 10;

void StoreConfigString(MessageBuffer& msg) {
    const int32_t index = BitMsg_ReadShort(msg);
    if (index < 0 || index >= MAX_CONFIGSTRINGS) error("configstring > MAX_CONFIGSTRINGS");

    const char* text = BitMsg_ReadBigString(msg);
    const auto length = static_cast<int32_t>(std::strlen(text)) + 1;
    if (configStore.textUsed + length > MAX_GAMESTATE_CHARS) error("MAX_GAMESTATE_CHARS exceeded");

    configStore.textOffsets[static_cast<size_t>(index)] = configStore.textUsed;
    std::memcpy(configStore.textData.data() + configStore.textUsed, text,
                static_cast<size_t>(length));
    configStore.textUsed += length;

    if (Mod_Detect() == 0) error("!mod not supported!");
    if (index >= FIRST_PLAYER_CONFIGSTRING &&
        index < FIRST_PLAYER_CONFIGSTRING + PLAYER_CONFIGSTRING_COUNT) {
        Players_UpdateFromConfigString(text, index - FIRST_PLAYER_CONFIGSTRING);
    }
}

}  // namespace

void CL_ParseGamestate(MessageBuffer& msg) {
    lastCommandSequence = BitMsg_ReadLong(msg);
    for (;;) {
        const int32_t op = BitMsg_ReadByte(msg);
        if (op == ServerOp_End) {
            BitMsg_ReadLong(msg);
            BitMsg_ReadLong(msg);
            return;
        }
        if (op == ServerOp_ConfigString) {
            StoreConfigString(msg);
        } else if (op == ServerOp_Baseline) {
            const int32_t number = BitMsg_ReadBits(msg, kEntityNumberBits);
            const EntityState zero{};
            // An escape symbol in the number's byte reads as 1024 to 1027: the delta
            // decoder refuses such a number before it writes anything.
            EntityState refused{};
            EntityState& target =
                number <= NO_ENTITY ? baselineStates[static_cast<size_t>(number)] : refused;
            BitMsg_ReadDeltaEntity(msg, zero, target, number);
        } else {
            error("CL_ParseGamestate: bad command byte\n");
        }
    }
}

const char* GameState_FirstInfoValue(const char* key) {
    const char* value = InfoString_Lookup(configStore.textData.data(), key);
    return value != nullptr ? value : "";
}

}  // namespace kw
