// The entity that stands for a player in the snapshot just parsed. The recording player
// arrives as the snapshot's player state; an entity is built from it when no entity of
// the snapshot stands for him. Valid until the next snapshot.

#ifndef KETTLEWICK_STATS_ENTITY_VIEW_H_
#define KETTLEWICK_STATS_ENTITY_VIEW_H_

#include <cstdint>

#include "msg/entity_state.h"
#include "stats/combat_state.h"

namespace kw {

constexpr int32_t ENTITY_TYPE_PLAYER = 1;
constexpr int32_t ENTITY_FLAG_DEAD = 0x1;

// Rebuilds combat.snapPlayerEntity from the player state of the current snapshot.
void Snap_EntityFromPlayerState(StatsScope& scope);

// The last player entity of the current snapshot with this client number, else the
// recording player's built entity when the number is his, else null. The built entity is
// shared by every look-up of the recording player: valid until the next look-up.
const EntityState* Snap_FindEntity(StatsScope& scope, int32_t clientNum);

// 1 when the player is dead or not in the snapshot, else 0.
int32_t Snap_EntityIsDead(StatsScope& scope, int32_t clientNum);

}  // namespace kw

#endif  // KETTLEWICK_STATS_ENTITY_VIEW_H_
