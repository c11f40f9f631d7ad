/*
 * Hands each opcode of a server message to the reader of its payload, all of them sharing the read
 * position in msg. No payload length is read here, so a reader that stops early or late makes the
 * next byte a wrong opcode.
 */
#include "client/server_message.h"

#include "client/client_state.h"
#include "client/gamestate.h"
#include "client/server_command.h"
#include "client/snapshot.h"
#include "common/console.h"

namespace kw {

int32_t CL_ParseServerMessage(ClientState& client, ClientListener& listener, MessageBuffer& msg) {
    BitMsg_ReadLong(msg);  // acknowledge number, not used

    for (;;) {
        // Checked before each opcode, so an overrun in one command is caught only after its
        // handler has returned.
        if (BitMsg_PastEnd(msg)) error("CL_ParseServerMessage: read past end of server message\n");

        const int32_t op = BitMsg_ReadByte(msg);
        switch (op) {
            case ServerOp_End:
                return 1;
            case ServerOp_Nop:
            case ServerOp_Ignored:
                break;
            case ServerOp_Gamestate:
                CL_ParseGamestate(client, listener, msg);
                break;
            case ServerOp_ServerCommand:
                CL_HandleServerCommand(client, listener, msg);
                break;
            case ServerOp_Snapshot:
                CL_ParseSnapshot(client, msg);
                if (client.currentSnapshot.isValid == 1) listener.SnapshotParsed();
                break;
            // Opcodes 0, 3 and 4 are fatal at this level too.
            default:
                error("Illegible server message %d\n", op);
        }
    }
}

}  // namespace kw
