// Everything the client side of one replay keeps between messages: config strings and
// baselines, the snapshot and entity rings, the command sequence, and the scratch space
// that reading a message needs. All of it starts zeroed, as when a demo is opened.
//
// The parsers report what the higher layers care about through ClientListener, an
// interface this layer defines; they never call those layers directly.

#ifndef KETTLEWICK_CLIENT_CLIENT_STATE_H_
#define KETTLEWICK_CLIENT_CLIENT_STATE_H_

#include <array>
#include <cstdint>

#include "client/gamestate.h"
#include "client/snapshot.h"
#include "common/text.h"
#include "msg/entity_state.h"
#include "msg/message_buffer.h"

namespace kw {

struct ClientState {
    // Sequence number of the demo block being parsed; new snapshots take it.
    int32_t demoBlockSequence;

    GameState configStore;
    std::array<EntityState, MAX_ENTITIES> baselineStates;
    int32_t lastCommandSequence;

    Snapshot currentSnapshot;
    std::array<Snapshot, SNAPSHOT_RING_SIZE> snapshotRing;
    ParseEntityRing parseEntityRing;
    int32_t parseEntitiesNext;
    // Changes whenever currentSnapshot or its entities change, so that look-up indexes
    // built over a snapshot know when they are stale.
    uint32_t snapshotSerial;
    // Of the snapshot parsed last, which is currentSnapshot once it is valid. The parser
    // notes the entities whose eType is above notedTypesAbove, and apart from them those
    // of notedType (as zeroed: those of eType above 0, and those of eType 0).
    SnapshotDigest digest;
    int32_t notedTypesAbove;
    int32_t notedType;

    // Strings read from the message being parsed; valid until the next read.
    StringBuffer commandText;
    BigStringBuffer configText;
    StringBuffer commandArguments;
};

// Entity k of the current snapshot.
inline const EntityState& CurrentEntity(const ClientState& client, int32_t k) {
    return Snapshot_Entity(client.parseEntityRing, client.currentSnapshot, k);
}

// Calls visit(k, entity), in snapshot order, for every entity of the current snapshot
// whose eType is above `floor` (ForEachEntityAbove) or is `type` (ForEachEntityOfType),
// and maybe for others: the digest's list when it holds them all, else every entity.
template <typename Visit>
void ForEachListedEntity(const ClientState& client, bool listed, int32_t count,
                         const std::array<int16_t, SNAPSHOT_NOTED_ENTITIES>& list, Visit visit) {
    if (listed && client.digest.complete) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = list[static_cast<size_t>(i)];
            visit(k, CurrentEntity(client, k));
        }
        return;
    }
    for (int32_t k = 0; k < client.currentSnapshot.entityCount; ++k)
        visit(k, CurrentEntity(client, k));
}

template <typename Visit>
void ForEachEntityAbove(const ClientState& client, int32_t floor, Visit visit) {
    ForEachListedEntity(client, client.notedTypesAbove <= floor, client.digest.aboveCount,
                        client.digest.above, visit);
}

// An entity of notedType goes to the first list instead when notedType lies above
// notedTypesAbove.
template <typename Visit>
void ForEachEntityOfType(const ClientState& client, int32_t type, Visit visit) {
    ForEachListedEntity(client, client.notedType == type && type <= client.notedTypesAbove,
                        client.digest.ofTypeCount, client.digest.ofType, visit);
}

// What the parsers tell the layers above them, in the order it happens.
class ClientListener {
  public:
    virtual ~ClientListener() = default;

    // A gamestate's config string has just been stored at `index`. Returning false stops
    // playback: the demo's modification is missing or unsupported.
    virtual bool ConfigStringStored(int32_t index) = 0;
    // A player config string for client `clientNum` (0..63) arrived, from a gamestate or a
    // server command: an info string, or "" when the client left. Valid during the call.
    virtual void PlayerInfoChanged(int32_t clientNum, const char* text) = 0;
    // A valid snapshot has just become currentSnapshot.
    virtual void SnapshotParsed() = 0;
};

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_CLIENT_STATE_H_
