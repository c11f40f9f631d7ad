// Walks one server message: an acknowledge number, then commands introduced by opcode
// bytes, up to the end-of-message opcode.

#ifndef KETTLEWICK_CLIENT_SERVER_MESSAGE_H_
#define KETTLEWICK_CLIENT_SERVER_MESSAGE_H_

#include <cstdint>

#include "msg/message_buffer.h"

namespace kw {

enum ServerOp : int32_t {
    ServerOp_Bad = 0,
    ServerOp_Nop = 1,
    ServerOp_Gamestate = 2,
    ServerOp_ConfigString = 3,  // only inside a gamestate
    ServerOp_Baseline = 4,      // only inside a gamestate
    ServerOp_ServerCommand = 5,
    ServerOp_Ignored = 6,
    ServerOp_Snapshot = 7,
    ServerOp_End = 8,
};

struct ClientState;
class ClientListener;

// Returns 1 at the end-of-message opcode; every other way out is a fatal error. What the
// message changes is reported to the listener as it happens.
int32_t CL_ParseServerMessage(ClientState& client, ClientListener& listener, MessageBuffer& msg);

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_SERVER_MESSAGE_H_
