#include "stats/entity_view.h"

#include <array>
#include <cstddef>

#include "client/snapshot.h"

namespace kw {

EntityState snapPlayerEntity{};

namespace {

// Look-ups by client number run several times per event: an index over the current
// snapshot maps each client number an entity carries to its last player entity, so a
// look-up does not walk every entity. Entity client numbers are 8-bit fields (at most
// 256 with an escaped byte); an entity outside the index sends look-ups back to the walk.
constexpr int32_t kIndexedClients = 512;
constexpr int32_t kNoMatch = -1;

struct PlayerEntityIndex {
    bool built = false;
    bool complete = true;
    uint32_t serial = 0;
    std::array<int32_t, kIndexedClients> lastMatch{};
};

PlayerEntityIndex playerIndex;

const PlayerEntityIndex& CurrentIndex() {
    if (playerIndex.built && playerIndex.serial == snapshotSerial) return playerIndex;
    playerIndex.lastMatch.fill(kNoMatch);
    playerIndex.complete = true;
    for (int32_t k = 0; k < currentSnapshot.entityCount; ++k) {
        const EntityState& entity = Snapshot_Entity(currentSnapshot, k);
        if (entity.eType != ENTITY_TYPE_PLAYER) continue;
        if (entity.clientNum >= 0 && entity.clientNum < kIndexedClients) {
            playerIndex.lastMatch[static_cast<size_t>(entity.clientNum)] = k;
        } else {
            playerIndex.complete = false;
        }
    }
    playerIndex.built = true;
    playerIndex.serial = snapshotSerial;
    return playerIndex;
}

// The last player entity of the snapshot with this client number, or null.
const EntityState* FindPlayerEntity(int32_t clientNum) {
    const PlayerEntityIndex& index = CurrentIndex();
    if (clientNum >= 0 && clientNum < kIndexedClients) {
        const int32_t k = index.lastMatch[static_cast<size_t>(clientNum)];
        return k == kNoMatch ? nullptr : &Snapshot_Entity(currentSnapshot, k);
    }
    if (index.complete) return nullptr;
    const EntityState* found = nullptr;
    for (int32_t k = 0; k < currentSnapshot.entityCount; ++k) {
        const EntityState& entity = Snapshot_Entity(currentSnapshot, k);
        if (entity.eType == ENTITY_TYPE_PLAYER && entity.clientNum == clientNum) found = &entity;
    }
    return found;
}

}  // namespace

void Snap_EntityFromPlayerState() {
    const PlayerState& ps = currentSnapshot.playerState;
    snapPlayerEntity = EntityState{};
    snapPlayerEntity.pos.trBase = ps.origin;
    snapPlayerEntity.apos.trBase = ps.viewangles;
    snapPlayerEntity.eFlags =
        ps.statusValues[0] > 0 ? (ps.eFlags & ~ENTITY_FLAG_DEAD) : (ps.eFlags | ENTITY_FLAG_DEAD);
    snapPlayerEntity.weapon = ps.weapon;
}

const EntityState* Snap_FindEntity(int32_t clientNum) {
    const EntityState* found = FindPlayerEntity(clientNum);
    if (found != nullptr) return found;
    if (currentSnapshot.playerState.clientNum == clientNum) {
        Snap_EntityFromPlayerState();
        return &snapPlayerEntity;
    }
    return nullptr;
}

int32_t Snap_EntityIsDead(int32_t clientNum) {
    const EntityState* entity = Snap_FindEntity(clientNum);
    if (entity == nullptr) return 1;
    return entity->eFlags & ENTITY_FLAG_DEAD;
}

}  // namespace kw
