// The gamestate: config strings, stored in arrival order, and entity baselines.

#ifndef KETTLEWICK_CLIENT_GAMESTATE_H_
#define KETTLEWICK_CLIENT_GAMESTATE_H_

#include <array>
#include <cstdint>

#include "common/text.h"
#include "msg/entity_state.h"
#include "msg/message_buffer.h"

namespace kw {

constexpr int32_t MAX_CONFIGSTRINGS = 1024;
constexpr int32_t MAX_GAMESTATE_CHARS = 16000;
constexpr int32_t SYSTEM_INFO_CONFIGSTRING = 1;  // the server's system info string
constexpr int32_t FIRST_PLAYER_CONFIGSTRING =
    689;  // player config strings: 689 + client number 0..63
constexpr int32_t PLAYER_CONFIGSTRING_COUNT = 64;

// Texts are appended behind each other and never removed, across every gamestate of a
// demo; an index sent again points at its new copy. An index never received has offset 0,
// the text stored first.
struct GameState {
    std::array<int32_t, MAX_CONFIGSTRINGS> textOffsets;
    std::array<char, MAX_GAMESTATE_CHARS> textData;
    int32_t textUsed;
};

struct ClientState;
class ClientListener;

// Reads a gamestate: config strings (each reported to the listener once stored; a false
// answer stops playback with "!mod not supported!") and entity baselines.
void CL_ParseGamestate(ClientState& client, ClientListener& listener, MessageBuffer& msg);

// Value of a key in the first config string stored ("" when there is none), written into
// `value`.
const char* GameState_FirstInfoValue(const GameState& store, const char* key, InfoValue& value);

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_GAMESTATE_H_
