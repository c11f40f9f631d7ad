#include "client/snapshot.h"

#include <cstddef>

#include "client/client_state.h"
#include "client/gamestate.h"
#include "common/console.h"

namespace kw {

namespace {

constexpr int32_t kEndOfOldList = 99999;
constexpr int32_t kEntityNumberBits = 10;

// Running indexes and sequence numbers wrap like 32-bit counters.
int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

Snapshot& RingSlot(ClientState& client, int32_t sequence) {
    return client.snapshotRing[static_cast<uint32_t>(sequence) & SNAPSHOT_RING_MASK];
}

// Walks the entity list of the base snapshot.
struct OldCursor {
    const ParseEntityRing& ring;
    const Snapshot* frame;
    int32_t index;
    int32_t number;

    uint32_t Running() const {
        return static_cast<uint32_t>(frame->parseEntitiesNum) + static_cast<uint32_t>(index);
    }
    const EntityState& Entity() const { return ParseEntityRing_At(ring, Running()); }
    EntityStateRef Ref() const { return ParseEntityRing_RefAt(ring, Running()); }

    void Load() {
        number = (frame != nullptr && index < frame->entityCount) ? Entity().number : kEndOfOldList;
    }
    void Advance() {
        ++index;
        Load();
    }
};

// How far back, in running indexes from `next`, the entities of the snapshots a delta may
// still start from begin: every valid snapshot of the ring counts.
uint32_t LiveEntityReach(const ClientState& client, int32_t next) {
    uint32_t reach = 0;
    for (const Snapshot& snap : client.snapshotRing) {
        if (snap.isValid == 0) continue;
        const uint32_t back =
            static_cast<uint32_t>(next) - static_cast<uint32_t>(snap.parseEntitiesNum);
        if (back > reach) reach = back;
    }
    return reach;
}

// A pool state that no slot refers to yet.
EntityStateRef TakeState(ParseEntityRing& ring) {
    if (ring.freeCount > 0) return ring.freeList[--ring.freeCount];
    return static_cast<EntityStateRef>(++ring.handedOut);
}

// Points `slot` at state `ref`, letting go of the state it referred to before.
void Refer(ParseEntityRing& ring, uint32_t slot, EntityStateRef ref) {
    const EntityStateRef before = ring.slots[slot];
    if (ref != ZERO_ENTITY_STATE) ++ring.users[ref];
    ring.slots[slot] = ref;
    if (before != ZERO_ENTITY_STATE && --ring.users[before] == 0)
        ring.freeList[ring.freeCount++] = before;
}

// Makes room to store the next entity without overwriting any of the `reach` entities
// before it: the ring's slots in use double until they hold more than that, and the
// stored states move to their places in the larger ring.
void MakeRoom(ParseEntityRing& ring, int32_t next, uint32_t reach) {
    if (reach <= ring.mask || ring.mask == PARSE_ENTITY_RING_MASK) return;
    uint32_t mask = ring.mask;
    while (mask < reach && mask != PARSE_ENTITY_RING_MASK)
        mask = mask * 2 + 1;
    // Every state in the old slots is one of the last mask + 1 stored; each goes to its
    // place under the new mask, which is free as no slot beyond the old ones was used.
    const uint32_t oldSlots = ring.mask + 1;
    for (uint32_t back = 1; back <= oldSlots; ++back) {
        const uint32_t running = static_cast<uint32_t>(next) - back;
        const uint32_t from = running & ring.mask;
        const uint32_t to = running & mask;
        if (from != to) Refer(ring, to, ring.slots[from]);
    }
    ring.mask = mask;
}

// Notes entity k of the snapshot being stored in the client's digest.
inline void NoteEntity(ClientState& client, int32_t k, const EntityState& entity) {
    SnapshotDigest& digest = client.digest;
    const auto number = static_cast<uint32_t>(entity.number);
    digest.present[number >> 6] |= uint64_t{1} << (number & 63);
    if (k >= SNAPSHOT_NOTED_ENTITIES) return;
    if (entity.eType > client.notedTypesAbove) {
        digest.above[static_cast<size_t>(digest.aboveCount++)] = static_cast<int16_t>(k);
    } else if (entity.eType == client.notedType) {
        digest.ofType[static_cast<size_t>(digest.ofTypeCount++)] = static_cast<int16_t>(k);
    }
}

// Entity `number` carried from the base as it is: its slot shares the base's state.
inline void CarryParseEntity(ClientState& client, Snapshot& frame, const EntityState& base,
                             EntityStateRef baseRef) {
    ParseEntityRing& ring = client.parseEntityRing;
    Refer(ring, static_cast<uint32_t>(client.parseEntitiesNext) & ring.mask, baseRef);
    if (base.number != NO_ENTITY) {
        NoteEntity(client, frame.entityCount, base);
        client.parseEntitiesNext = WrapAdd(client.parseEntitiesNext, 1);
        frame.entityCount = WrapAdd(frame.entityCount, 1);
    }
}

// Entity `number` rebuilt from `base` by the delta at the read position; `baseRef` is the
// pool index of `base`, or NOT_POOLED.
inline void DeltaParseEntity(ClientState& client, BitCursor& cursor, Snapshot& frame,
                             int32_t number, const EntityState& base, uint32_t baseRef) {
    const EntityDelta kind = BitCursor_ReadEntityDeltaKind(cursor, number);
    if (kind == EntityDelta::Unchanged && baseRef != NOT_POOLED && base.number == number) {
        CarryParseEntity(client, frame, base, static_cast<EntityStateRef>(baseRef));
        return;
    }
    ParseEntityRing& ring = client.parseEntityRing;
    const EntityStateRef stored = TakeState(ring);
    EntityState& target = ring.states[stored];
    if (kind == EntityDelta::Removed) {
        target = EntityState{};
        target.number = NO_ENTITY;
    } else {
        Record_Copy(target, base);
        target.number = number;
        if (kind == EntityDelta::Changed) BitCursor_ReadEntityDeltaRows(cursor, target);
    }
    Refer(ring, static_cast<uint32_t>(client.parseEntitiesNext) & ring.mask, stored);
    if (target.number != NO_ENTITY) {
        NoteEntity(client, frame.entityCount, target);
        client.parseEntitiesNext = WrapAdd(client.parseEntitiesNext, 1);
        frame.entityCount = WrapAdd(frame.entityCount, 1);
    }
}

}  // namespace

void CL_ParsePacketEntities(ClientState& client, MessageBuffer& msg, const Snapshot* oldFrame,
                            Snapshot& newFrame) {
    newFrame.parseEntitiesNum = client.parseEntitiesNext;
    newFrame.entityCount = 0;
    SnapshotDigest& digest = client.digest;
    digest.present.fill(0);
    digest.aboveCount = 0;
    digest.ofTypeCount = 0;
    digest.complete = false;

    OldCursor old{client.parseEntityRing, oldFrame, 0, kEndOfOldList};
    old.Load();

    // The oldest entity a delta may still read; no store may overwrite it or any later one.
    // Once the whole ring is in use the stores overwrite as the ring does.
    ParseEntityRing& ring = client.parseEntityRing;
    const bool growing = ring.mask != PARSE_ENTITY_RING_MASK;
    const uint32_t oldestLive = static_cast<uint32_t>(client.parseEntitiesNext) -
                                (growing ? LiveEntityReach(client, client.parseEntitiesNext) : 0);
    auto makeRoom = [&client, &ring, growing, oldestLive] {
        if (!growing) return;
        const uint32_t reach = static_cast<uint32_t>(client.parseEntitiesNext) - oldestLive;
        if (reach > ring.mask) MakeRoom(ring, client.parseEntitiesNext, reach);
    };

    // The whole list is read with one cursor, its position written back at the end.
    BitCursor cursor(msg);
    for (;;) {
        const auto number = static_cast<int32_t>(cursor.Bits(kEntityNumberBits));
        if (number == NO_ENTITY) break;
        if (cursor.PastEnd()) error("CL_ParsePacketEntities: end of message\n");

        while (old.number < number) {
            makeRoom();
            CarryParseEntity(client, newFrame, old.Entity(), old.Ref());
            old.Advance();
        }
        makeRoom();
        if (old.number == number) {
            DeltaParseEntity(client, cursor, newFrame, number, old.Entity(), old.Ref());
            old.Advance();
        } else {
            // An escape symbol in the number's byte reads as 1024 to 1027: no baseline
            // exists for it, and the delta decoder refuses the number.
            static const EntityState noBaseline{};
            const EntityState& base =
                number <= NO_ENTITY ? client.baselineStates[static_cast<size_t>(number)] : noBaseline;
            DeltaParseEntity(client, cursor, newFrame, number, base, NOT_POOLED);
        }
    }
    cursor.Store();

    while (old.number != kEndOfOldList) {
        makeRoom();
        CarryParseEntity(client, newFrame, old.Entity(), old.Ref());
        old.Advance();
    }
    // Past the list, or past what the ring holds at once: the digest no longer says all.
    digest.complete = newFrame.entityCount <= SNAPSHOT_NOTED_ENTITIES;
}

void CL_ParseSnapshot(ClientState& client, MessageBuffer& msg) {
    // The snapshot is read in place of the current one, which no reader looks at until it
    // is whole (an error ends playback), and then copied once into its ring slot.
    const int32_t previousSeq = client.currentSnapshot.messageSeq;
    Snapshot& snap = client.currentSnapshot;
    snap.isValid = 0;
    snap.snapTime = BitMsg_ReadLong(msg);
    snap.messageSeq = client.demoBlockSequence;

    const int32_t deltaNum = BitMsg_ReadByte(msg);
    snap.deltaSeq = deltaNum == 0 ? -1 : WrapSub(snap.messageSeq, deltaNum);
    BitMsg_ReadByte(msg);  // flags, not kept

    const Snapshot* base = nullptr;
    if (snap.deltaSeq <= 0) {
        snap.isValid = 1;
    } else {
        const Snapshot& candidate = RingSlot(client, snap.deltaSeq);
        if (candidate.isValid == 0) {
            error("Delta from invalid frame (not supposed to happen!).\n");
        } else if (candidate.messageSeq != snap.deltaSeq) {
            error("Delta frame too old.\n");
        } else if (WrapSub(client.parseEntitiesNext, candidate.parseEntitiesNum) > MAX_BASE_ENTITY_AGE) {
            error("Delta parseEntitiesNum too old.\n");
        }
        base = &candidate;
        snap.isValid = 1;
    }

    const int32_t areaBytes = BitMsg_ReadByte(msg);
    if (static_cast<uint32_t>(areaBytes) > static_cast<uint32_t>(MAX_AREAMASK_BYTES)) {
        error("CL_ParseSnapshot: Invalid size %d for areamask.", areaBytes);
    }
    std::array<uint8_t, MAX_AREAMASK_BYTES> areamask{};
    BitMsg_ReadData(msg, areamask.data(), areaBytes);

    BitMsg_ReadDeltaPlayerState(msg, base != nullptr ? &base->playerState : nullptr,
                                snap.playerState);
    CL_ParsePacketEntities(client, msg, base, snap);

    // Messages that brought no snapshot leave nothing to delta from.
    int32_t first = WrapAdd(previousSeq, 1);
    if (WrapSub(snap.messageSeq, first) >= SNAPSHOT_RING_SIZE)
        first = WrapSub(snap.messageSeq, SNAPSHOT_RING_MASK);
    // The range is compared as plain integers; after a wrap of the sequence numbers it can
    // span billions of numbers, which clear every slot just the same.
    const int64_t skipped = int64_t{snap.messageSeq} - int64_t{first};
    for (int64_t i = 0; i < skipped && i < SNAPSHOT_RING_SIZE; ++i) {
        RingSlot(client, static_cast<int32_t>(int64_t{first} + i)).isValid = 0;
    }

    ++client.snapshotSerial;
    Record_Copy(RingSlot(client, snap.messageSeq), snap);
}

}  // namespace kw
