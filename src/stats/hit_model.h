// Turns one bullet impact into shots, hits, damage and situations in the tallies.
//
// The demo carries no damage: it is computed from the shooter's weapon, the distance to
// the point of impact and the hit kind. Situations rest on lastDamageTime.

#ifndef KETTLEWICK_STATS_HIT_MODEL_H_
#define KETTLEWICK_STATS_HIT_MODEL_H_

#include <array>
#include <cstdint>

#include "common/vec.h"
#include "msg/entity_state.h"
#include "stats/combat_state.h"

namespace kw {

constexpr int32_t WEAPON_TABLE_SIZE = 50;
constexpr int32_t MISS_TARGET = 1022;

// Milliseconds between two shots of each weapon number.
extern const std::array<int32_t, WEAPON_TABLE_SIZE> weaponFireInterval;

void Stats_RecordShot(StatsScope& scope, const Vec3& impact, int32_t shooterClient,
                      int32_t isHit, int32_t targetClient, int32_t damageKind, int32_t countKind);

int32_t Stats_HitDamage(int32_t weapon, int32_t kind, const EntityState& target, float distance);
int32_t Stats_WeaponBaseDamage(int32_t weapon);

// Credit of one shot: the lesser of 300 ms and the weapon's fire interval.
float Stats_ShotCredit(int32_t weapon);

int32_t Stats_TargetFacesShooter(const EntityState& target, const EntityState& shooter);

// Bit 2: someone other than the shooter hit the target within 3000 ms; bit 1: someone
// other than the target hit the shooter within 3000 ms.
int32_t Stats_RecentDamageMask(const CombatState& combat, int32_t now, int32_t shooterSlot,
                               int32_t targetSlot);

// 1 when the dead-target hit being attributed is the kill shot on this victim.
int32_t Stats_ClaimKillShot(StatsScope& scope, int32_t victimClient);

}  // namespace kw

#endif  // KETTLEWICK_STATS_HIT_MODEL_H_
