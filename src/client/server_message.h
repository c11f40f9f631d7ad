// Walks one server message: an acknowledge number, then commands introduced by opcode
// bytes, up to the end-of-message opcode.

#ifndef KETTLEWICK_CLIENT_SERVER_MESSAGE_H_
#define KETTLEWICK_CLIENT_SERVER_MESSAGE_H_

#include <cstdint>

#include "msg/message_buffer.h"

namespace kw {

enum ServerOp : int32_t {
    svc_bad = 0,
    svc_nop = 1,
    svc_gamestate = 2,
    svc_configstring = 3,  // only inside a gamestate
    svc_baseline = 4,      // only inside a gamestate
    svc_serverCommand = 5,
    svc_download = 6,  // ignored
    svc_snapshot = 7,
    svc_EOF = 8,
};

// Returns 1 at the end-of-message opcode; every other way out is a fatal error.
int32_t CL_ParseServerMessage(MessageBuffer& msg);

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_SERVER_MESSAGE_H_
