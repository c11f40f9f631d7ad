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

using ParseEntityRing = std::array<EntityState, PARSE_ENTITY_RING_SIZE>;

// Entity k (0 .. entityCount - 1) of a snapshot whose entities lie in `ring`.
inline const EntityState& Snapshot_Entity(const ParseEntityRing& ring, const Snapshot& snap,
                                          int32_t k) {
    const auto running = static_cast<uint32_t>(snap.parseEntitiesNum) + static_cast<uint32_t>(k);
    return ring[running & PARSE_ENTITY_RING_MASK];
}

struct ClientState;

// Reads a snapshot; the result becomes client.currentSnapshot.
void CL_ParseSnapshot(ClientState& client, MessageBuffer& msg);
void CL_ParsePacketEntities(ClientState& client, MessageBuffer& msg, const Snapshot* oldFrame,
                            Snapshot& newFrame);
void CL_StoreParseEntity(ClientState& client, MessageBuffer& msg, Snapshot& frame,
                         int32_t number, const EntityState& base, int32_t unchanged);

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_SNAPSHOT_H_
