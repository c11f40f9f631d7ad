#include "client/server_command.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "client/client_state.h"
#include "common/text.h"

namespace kw {

namespace {

// "cs", one separator character, then the arguments.
constexpr size_t kArgumentsStart = 3;

}  // namespace

void CL_HandleServerCommand(ClientState& client, ClientListener& listener, MessageBuffer& msg) {
    const int32_t sequence = BitMsg_ReadLong(msg);
    const char* text = BitMsg_ReadString(msg, client.commandText);
    if (sequence <= client.lastCommandSequence) return;
    client.lastCommandSequence = sequence;

    if (Text_CompareNoCaseN(text, "cs", 2) != 0) return;
    if (std::strlen(text) < kArgumentsStart) return;

    StringBuffer& arguments = client.commandArguments;
    Text_CopyBounded(arguments.data(), text + kArgumentsStart, STRING_SIZE);
    char* space = std::strchr(arguments.data(), ' ');
    if (space != nullptr) *space = '\0';
    const int32_t index = Text_ParseInt32(arguments.data());

    // The value lies between the first two double quotes; a quote at position 0 does not
    // count as an opening quote, so the next one takes its place.
    Text_CopyBounded(arguments.data(), text + kArgumentsStart, STRING_SIZE);
    size_t opening = 0;
    for (size_t i = 0; arguments[i] != '\0'; ++i) {
        if (arguments[i] != '"') continue;
        if (opening == 0) {
            opening = i;
        } else {
            arguments[i] = '\0';
            break;
        }
    }
    if (opening == 0) return;

    if (index < FIRST_PLAYER_CONFIGSTRING ||
        index >= FIRST_PLAYER_CONFIGSTRING + PLAYER_CONFIGSTRING_COUNT)
        return;
    listener.PlayerInfoChanged(index - FIRST_PLAYER_CONFIGSTRING, arguments.data() + opening + 1);
}

}  // namespace kw
