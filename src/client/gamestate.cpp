/*
 * Reads a gamestate message into ClientState: config strings are packed end to end in configStore,
 * and baselines go to baselineStates. CL_ParseGamestate takes command bytes until the end marker
 * and leaves each config string to StoreConfigString, which stores it before telling the listener.
 * The code after each check uses the values without testing again, so it counts on error() not
 * returning.
 */
#include "client/gamestate.h"

#include <cstddef>
#include <cstring>

#include "client/client_state.h"
#include "client/server_message.h"
#include "common/console.h"
#include "common/text.h"

namespace kw {

namespace {

constexpr int32_t kEntityNumberBits = 10;

void StoreConfigString(ClientState& client, ClientListener& listener, MessageBuffer& msg) {
    GameState& configStore = client.configStore;
    const int32_t index = BitMsg_ReadShort(msg);
    if (index < 0 || index >= MAX_CONFIGSTRINGS) error("configstring > MAX_CONFIGSTRINGS");

    const char* text = BitMsg_ReadBigString(msg, client.configText);
    // The terminating zero counts too, so an empty string takes one byte.
    const auto length = static_cast<int32_t>(std::strlen(text)) + 1;
    if (configStore.textUsed + length > MAX_GAMESTATE_CHARS) error("MAX_GAMESTATE_CHARS exceeded");

    // An index sent again gets a new offset; its old text stays in place and keeps its share of
    // textUsed.
    configStore.textOffsets[static_cast<size_t>(index)] = configStore.textUsed;
    std::memcpy(configStore.textData.data() + configStore.textUsed, text,
                static_cast<size_t>(length));
    configStore.textUsed += length;

    if (!listener.ConfigStringStored(index)) error("!mod not supported!");
    if (index >= FIRST_PLAYER_CONFIGSTRING &&
        index < FIRST_PLAYER_CONFIGSTRING + PLAYER_CONFIGSTRING_COUNT) {
        listener.PlayerInfoChanged(index - FIRST_PLAYER_CONFIGSTRING, text);
    }
}

}  // namespace

void CL_ParseGamestate(ClientState& client, ClientListener& listener, MessageBuffer& msg) {
    client.lastCommandSequence = BitMsg_ReadLong(msg);
    for (;;) {
        const int32_t op = BitMsg_ReadByte(msg);
        if (op == ServerOp_End) {
            // Two values that nothing here uses, read so that the buffer stands past them when the
            // caller goes on.
            BitMsg_ReadLong(msg);
            BitMsg_ReadLong(msg);
            return;
        }
        if (op == ServerOp_ConfigString) {
            StoreConfigString(client, listener, msg);
        } else if (op == ServerOp_Baseline) {
            const int32_t number = BitMsg_ReadBits(msg, kEntityNumberBits);
            const EntityState zero{};
            // An escape symbol in the number's byte reads as 1024 to 1027: the delta
            // decoder refuses such a number before it writes anything.
            EntityState refused{};
            EntityState& target =
                number <= NO_ENTITY ? client.baselineStates[static_cast<size_t>(number)] : refused;
            BitMsg_ReadDeltaEntity(msg, zero, target, number);
        } else {
            error("CL_ParseGamestate: bad command byte\n");
        }
    }
}

// Searches from the start of textData, where the string stored first lies whatever its index, and
// gives "" rather than null when the key is not found.
const char* GameState_FirstInfoValue(const GameState& store, const char* key, InfoValue& value) {
    const char* found = InfoString_Lookup(store.textData.data(), key, value);
    return found != nullptr ? found : "";
}

}  // namespace kw
