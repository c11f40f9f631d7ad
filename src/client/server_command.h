// Numbered text commands from the server. Only changes of the player config strings
// matter here; every other command is read and dropped.

#ifndef KETTLEWICK_CLIENT_SERVER_COMMAND_H_
#define KETTLEWICK_CLIENT_SERVER_COMMAND_H_

#include "msg/message_buffer.h"

namespace kw {

struct ClientState;
class ClientListener;

// Reads one command; a new player config string value goes to the listener.
void CL_HandleServerCommand(ClientState& client, ClientListener& listener, MessageBuffer& msg);

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_SERVER_COMMAND_H_
