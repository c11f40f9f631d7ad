#include "stats/entity_view.h"

#include <array>
#include <cstddef>

#include "client/snapshot.h"

namespace kw {

namespace {

// Look-ups by client number run several times per event: an index over the current
// snapshot maps each client number an entity carries to its last player entity, so a
// look-up does not walk every entity.
constexpr int32_t kNoMatch = -1;

const PlayerEntityIndex& CurrentIndex(StatsScope& scope) {
    const ClientState& client = scope.client;
    PlayerEntityIndex& playerIndex = scope.combat.playerIndex;
    if (playerIndex.built && playerIndex.serial == client.snapshotSerial) return playerIndex;
    playerIndex.lastMatch.fill(kNoMatch);
    playerIndex.complete = true;
    // The parser notes the player entities: only those are visited.
    ForEachEntityOfType(client, ENTITY_TYPE_PLAYER,
                        [&playerIndex](int32_t k, const EntityState& entity) {
                            if (entity.eType != ENTITY_TYPE_PLAYER) return;
                            if (entity.clientNum >= 0 && entity.clientNum < INDEXED_CLIENTS) {
                                playerIndex.lastMatch[static_cast<size_t>(entity.clientNum)] = k;
                            } else {
                                playerIndex.complete = false;
                            }
                        });
    playerIndex.built = true;
    playerIndex.serial = client.snapshotSerial;
    return playerIndex;
}

// The last player entity of the snapshot with this client number, or null.
const EntityState* FindPlayerEntity(StatsScope& scope, int32_t clientNum) {
    const ClientState& client = scope.client;
    const PlayerEntityIndex& index = CurrentIndex(scope);
    if (clientNum >= 0 && clientNum < INDEXED_CLIENTS) {
        const int32_t k = index.lastMatch[static_cast<size_t>(clientNum)];
        return k == kNoMatch ? nullptr : &CurrentEntity(client, k);
    }
    if (index.complete) return nullptr;
    const EntityState* found = nullptr;
    ForEachEntityOfType(client, ENTITY_TYPE_PLAYER,
                        [clientNum, &found](int32_t /*k*/, const EntityState& entity) {
                            if (entity.eType == ENTITY_TYPE_PLAYER && entity.clientNum == clientNum)
                                found = &entity;
                        });
    return found;
}

}  // namespace

void Snap_EntityFromPlayerState(StatsScope& scope) {
    const PlayerState& ps = scope.client.currentSnapshot.playerState;
    EntityState& snapPlayerEntity = scope.combat.snapPlayerEntity;
    snapPlayerEntity = EntityState{};
    snapPlayerEntity.pos.trBase = ps.origin;
    snapPlayerEntity.apos.trBase = ps.viewangles;
    snapPlayerEntity.eFlags =
        ps.statusValues[0] > 0 ? (ps.eFlags & ~ENTITY_FLAG_DEAD) : (ps.eFlags | ENTITY_FLAG_DEAD);
    snapPlayerEntity.weapon = ps.weapon;
}

const EntityState* Snap_FindEntity(StatsScope& scope, int32_t clientNum) {
    const EntityState* found = FindPlayerEntity(scope, clientNum);
    if (found != nullptr) return found;
    if (scope.client.currentSnapshot.playerState.clientNum == clientNum) {
        Snap_EntityFromPlayerState(scope);
        return &scope.combat.snapPlayerEntity;
    }
    return nullptr;
}

int32_t Snap_EntityIsDead(StatsScope& scope, int32_t clientNum) {
    const EntityState* entity = Snap_FindEntity(scope, clientNum);
    if (entity == nullptr) return 1;
    return entity->eFlags & ENTITY_FLAG_DEAD;
}

}  // namespace kw
