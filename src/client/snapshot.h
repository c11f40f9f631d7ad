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

// The entity states of recent snapshots by running index: a ring of
// PARSE_ENTITY_RING_SIZE states, where an index reads the last state stored at the same
// index modulo that size. The states sit in the first `mask + 1` slots, a power of two
// that grows (from 1: the ring starts zeroed) whenever the states a delta may still read
// would otherwise be overwritten, up to the whole ring. Until then an index that can be
// read was stored at most `mask` indexes back, where both placements hold the same state;
// a short demo touches only the memory it needs.
struct ParseEntityRing {
    std::array<EntityState, PARSE_ENTITY_RING_SIZE> states;
    uint32_t mask;
};

inline const EntityState& ParseEntityRing_At(const ParseEntityRing& ring, uint32_t running) {
    return ring.states[running & ring.mask];
}

// Entity k (0 .. entityCount - 1) of a snapshot whose entities lie in `ring`.
inline const EntityState& Snapshot_Entity(const ParseEntityRing& ring, const Snapshot& snap,
                                          int32_t k) {
    return ParseEntityRing_At(
        ring, static_cast<uint32_t>(snap.parseEntitiesNum) + static_cast<uint32_t>(k));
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
