#include "client/server_message.h"

#include "app/console.h"
#include "client/gamestate.h"
#include "client/server_command.h"
#include "client/snapshot.h"
#include "stats/event_scan.h"

namespace kw {

int32_t CL_ParseServerMessage(MessageBuffer& msg) {
    BitMsg_ReadLong(msg);  // acknowledge number, not used

    for (;;) {
        if (BitMsg_PastEnd(msg)) error("CL_ParseServerMessage: read past end of server message\n");

        const int32_t op = BitMsg_ReadByte(msg);
        switch (op) {
            case ServerOp_End:
                return 1;
            case ServerOp_Nop:
            case ServerOp_Ignored:
                break;
            case ServerOp_Gamestate:
                CL_ParseGamestate(msg);
                break;
            case ServerOp_ServerCommand:
                CL_HandleServerCommand(msg);
                break;
            case ServerOp_Snapshot:
                CL_ParseSnapshot(msg);
                if (currentSnapshot.isValid == 1) Stats_ScanSnapshotEvents();
                break;
            default:
                error("Illegible server message %d\n", op);
        }
    }
}

}  // namespace kw
