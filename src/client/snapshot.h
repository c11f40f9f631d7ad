// Snapshots and their entities.
//
// Each snapshot is delta-coded against an earlier one (or none), so the client keeps a
// ring of recent snapshots and a ring of the entity states they hold.

#ifndef KETTLEWICK_CLIENT_SNAPSHOT_H_
#define KETTLEWICK_CLIENT_SNAPSHOT_H_

#include <array>
#include <cstdint>

#include "msg/entity_state.h"
#include "msg/message_buffer.h"
#include "msg/player_state.h"

namespace kw {

constexpr int32_t SNAPSHOT_RING_SIZE = 32;
constexpr int32_t SNAPSHOT_RING_MASK = SNAPSHOT_RING_SIZE - 1;
constexpr int32_t PARSE_ENTITY_RING_SIZE = 2048;
constexpr int32_t PARSE_ENTITY_RING_MASK = PARSE_ENTITY_RING_SIZE - 1;
// A base whose entity states lie further back than this may have been overwritten.
constexpr int32_t MAX_BASE_ENTITY_AGE = PARSE_ENTITY_RING_SIZE - 128;
constexpr int32_t MAX_AREAMASK_BYTES = 32;

struct Snapshot {
    int32_t isValid;
    int32_t snapTime;
    int32_t messageSeq;
    int32_t deltaSeq;  // -1 when not delta-coded
    PlayerState playerState;
    int32_t entityCount;
    int32_t parseEntitiesNum;  // running index of the first entity in parseEntityRing
};

extern Snapshot currentSnapshot;
extern std::array<Snapshot, SNAPSHOT_RING_SIZE> snapshotRing;
extern std::array<EntityState, PARSE_ENTITY_RING_SIZE> parseEntityRing;
extern int32_t parseEntitiesNext;
// Changes whenever currentSnapshot or its entities change, so that look-up indexes built
// over a snapshot know when they are stale.
extern uint32_t snapshotSerial;

// Entity k (0 .. entityCount - 1) of a snapshot.
inline const EntityState& Snapshot_Entity(const Snapshot& snap, int32_t k) {
    const auto running = static_cast<uint32_t>(snap.parseEntitiesNum) + static_cast<uint32_t>(k);
    return parseEntityRing[running & PARSE_ENTITY_RING_MASK];
}

void CL_ParseSnapshot(MessageBuffer& msg);
void CL_ParsePacketEntities(MessageBuffer& msg, const Snapshot* oldFrame, Snapshot& newFrame);
void CL_StoreParseEntity(MessageBuffer& msg, Snapshot& frame, int32_t number,
                         const EntityState& base, int32_t unchanged);

// Zeroes the client-side game state, as when a demo is opened.
void Client_ResetState();

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_SNAPSHOT_H_
