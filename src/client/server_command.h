// Numbered text commands from the server. Only changes of the player config strings
// matter here; every other command is read and dropped.

#ifndef KETTLEWICK_CLIENT_SERVER_COMMAND_H_
#define KETTLEWICK_CLIENT_SERVER_COMMAND_H_

#include "msg/message_buffer.h"

namespace kw {

void CL_HandleServerCommand(MessageBuffer& msg);

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_SERVER_COMMAND_H_
