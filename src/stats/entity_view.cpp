#include "stats/entity_view.h"

#include "client/snapshot.h"

namespace kw {

EntityState snapPlayerEntity{};

void Snap_EntityFromPlayerState() {
    const PlayerState& ps = currentSnapshot.playerState;
    snapPlayerEntity = EntityState{};
    snapPlayerEntity.pos.trBase = ps.origin;
    snapPlayerEntity.apos.trBase = ps.viewangles;
    snapPlayerEntity.eFlags =
        ps.statusValues[0] > 0 ? (ps.eFlags & ~EF_DEAD) : (ps.eFlags | EF_DEAD);
    snapPlayerEntity.weapon = ps.weapon;
}

const EntityState* Snap_FindEntity(int32_t clientNum) {
    const EntityState* found = nullptr;
    for (int32_t k = 0; k < currentSnapshot.entityCount; ++k) {
        const EntityState& entity = Snapshot_Entity(currentSnapshot, k);
        if (entity.eType == ET_PLAYER && entity.clientNum == clientNum) found = &entity;
    }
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
    return entity->eFlags & EF_DEAD;
}

}  // namespace kw
