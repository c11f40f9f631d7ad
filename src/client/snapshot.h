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

// A state of the pool, by index; index 0 is the all-zero state, never written.
using EntityStateRef = uint16_t;
constexpr EntityStateRef ZERO_ENTITY_STATE = 0;
// A base that is not in the pool (a baseline).
constexpr uint32_t NOT_POOLED = 0x10000;
// Every slot of the ring may hold a state of its own, and one more is read into before
// the slot it goes to lets go of its old one; and the zero state.
constexpr int32_t ENTITY_STATE_POOL_SIZE = PARSE_ENTITY_RING_SIZE + 2;

// The entity states of recent snapshots by running index: a ring of
// PARSE_ENTITY_RING_SIZE slots, where an index reads the last state stored at the same
// index modulo that size. A slot refers to a state of a pool: an entity a snapshot
// carries unchanged from its base shares the base's state, and only a changed entity
// takes a state of its own. A pool state is never written while a slot refers to it, so
// a slot reads exactly what a copy would have held; `users` counts the slots that refer
// to each state, and a state no slot refers to goes back to the free list.
//
// The states sit in the first `mask + 1` slots, a power of two that grows (from 1: the
// ring starts zeroed, every slot referring to the zero state) whenever the states a delta
// may still read would otherwise be overwritten, up to the whole ring. Until then an index
// that can be read was stored at most `mask` indexes back, where both placements hold the
// same state. The pool hands out its states from the front: a short demo touches only the
// memory it needs.
struct ParseEntityRing {
    std::array<EntityStateRef, PARSE_ENTITY_RING_SIZE> slots;
    uint32_t mask;
    uint32_t handedOut;  // states 1 .. handedOut have been taken at least once
    uint32_t freeCount;
    std::array<EntityStateRef, ENTITY_STATE_POOL_SIZE> freeList;
    std::array<uint16_t, ENTITY_STATE_POOL_SIZE> users;
    std::array<EntityState, ENTITY_STATE_POOL_SIZE> states;
};

inline EntityStateRef ParseEntityRing_RefAt(const ParseEntityRing& ring, uint32_t running) {
    return ring.slots[running & ring.mask];
}

inline const EntityState& ParseEntityRing_At(const ParseEntityRing& ring, uint32_t running) {
    return ring.states[ParseEntityRing_RefAt(ring, running)];
}

// Entity k (0 .. entityCount - 1) of a snapshot whose entities lie in `ring`.
inline const EntityState& Snapshot_Entity(const ParseEntityRing& ring, const Snapshot& snap,
                                          int32_t k) {
    return ParseEntityRing_At(
        ring, static_cast<uint32_t>(snap.parseEntitiesNum) + static_cast<uint32_t>(k));
}

// What the parser notes of the entities of the snapshot it stores last, so that the layers
// above can visit the few entities they look for without walking all of them: the entity
// numbers it holds, and two lists of entities (k, in order) of the types the client asks
// it to note: those above ClientState::notedTypesAbove, and those of notedType. Complete
// only for snapshots of at most SNAPSHOT_NOTED_ENTITIES entities; a larger one must be
// walked.
constexpr int32_t SNAPSHOT_NOTED_ENTITIES = 1024;
struct SnapshotDigest {
    std::array<uint64_t, MAX_ENTITIES / 64> present;  // bit n: entity number n is there
    bool complete;
    int32_t aboveCount;
    int32_t ofTypeCount;
    std::array<int16_t, SNAPSHOT_NOTED_ENTITIES> above;
    std::array<int16_t, SNAPSHOT_NOTED_ENTITIES> ofType;
};

inline bool SnapshotDigest_Has(const SnapshotDigest& digest, int32_t number) {
    const auto n = static_cast<uint32_t>(number);
    return n < static_cast<uint32_t>(MAX_ENTITIES) &&
           ((digest.present[n >> 6] >> (n & 63)) & 1) != 0;
}

struct ClientState;

// Reads a snapshot; the result becomes client.currentSnapshot.
void CL_ParseSnapshot(ClientState& client, MessageBuffer& msg);
void CL_ParsePacketEntities(ClientState& client, MessageBuffer& msg, const Snapshot* oldFrame,
                            Snapshot& newFrame);

}  // namespace kw

#endif  // KETTLEWICK_CLIENT_SNAPSHOT_H_
