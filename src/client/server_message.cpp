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
            case svc_EOF:
                return 1;
            case svc_nop:
            case svc_download:
                break;
            case svc_gamestate:
                CL_ParseGamestate(msg);
                break;
            case svc_serverCommand:
                CL_HandleServerCommand(msg);
                break;
            case svc_snapshot:
                CL_ParseSnapshot(msg);
                if (currentSnapshot.isValid == 1) Stats_ScanSnapshotEvents();
                break;
            default:
                error("Illegible server message %d\n", op);
        }
    }
}

}  // namespace kw
