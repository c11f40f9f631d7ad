/*
 * Turns a bullet impact into figures. Stats_RecordShot resolves the clients to registry slots and
 * snapshot entities, computes damage from weapon, distance and hit kind, sorts the hit into
 * situations by who hit whom recently, and adds it to the player tallies, the weapon tallies and
 * the optional event log. What one shot leaves for later ones lives in CombatState: lastDamageTime
 * with its list of rows that have hit someone, the killShotClaimed flags, and the window starts
 * that decide which later shots join the one-on-one and under-fire accuracy. An obituary index,
 * rebuilt per snapshot, tells kill shots from hits on corpses.
 */
#include "stats/hit_model.h"

#include <cmath>
#include <cstddef>

#include "client/client_state.h"
#include "match/players.h"
#include "stats/entity_view.h"
#include "stats/mod_events.h"
#include "stats/tally.h"

namespace kw {

const std::array<int32_t, WEAPON_TABLE_SIZE> weaponFireInterval = {
    0,    200,  279,  150,  1600, 2000, 50,   279,  150,  1600,  // 0..9
    150,  1000, 1000, 1000, 279,  1600, 0,    0,    0,    0,     // 10..19
    0,    0,    0,    279,  279,  279,  100,  2000, 2000, 2000,  // 20..29
    1600, 66,   279,  100,  0,    1600, 1600, 200,  200,  279,   // 30..39
    279,  279,  279,  279,  279,  1400, 1000, 200,  200,  66,    // 40..49
};

namespace {

// A 0 has two effects: hits with that weapon do no computed damage, and a target holding it does
// not count as armed in the one-on-one test of Stats_RecordShot.
constexpr std::array<int32_t, WEAPON_TABLE_SIZE> kWeaponBaseDamage = {
    0,  0,  18, 18, 0,  0,  0, 18, 18, 0,   // 0..9
    14, 0,  0,  0,  18, 0,  0, 0,  0,  0,   // 10..19
    0,  0,  0,  34, 34, 34, 0, 0,  0,  0,   // 20..29
    0,  18, 34, 15, 0,  0,  0, 18, 18, 0,   // 30..39
    0,  18, 50, 50, 30, 0,  0, 18, 18, 18,  // 40..49
};

constexpr float kShotCreditCap = 300.0f;
// The windows are in milliseconds and inclusive: an age of exactly 999, 2000 or 3000 still counts.
constexpr int32_t kAccuracyWindow = 999;
constexpr int32_t kReturnFireWindow = 2000;
constexpr int32_t kThirdPlayerWindow = 3000;
constexpr float kFullDamageDistance = 1500.0f;
constexpr float kFalloffSpan = 1000.0f;
constexpr float kFalloffSlope = 0.8f;
constexpr float kFalloffFloor = 0.2f;
constexpr float kHeadFloor = 50.0f;
constexpr float kHeadReduction = 0.8f;
constexpr float kFacingThreshold = 0.5f;
constexpr int32_t kHeadUnreducedFlag = 0x1000;

bool WeaponInTable(int32_t weapon) {
    return weapon >= 0 && weapon < WEAPON_TABLE_SIZE;
}

int32_t TruncateToInt(float value) {
    // Damage stays far below the int range; saturate rather than overflow all the same.
    if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
    // Compared with 2^31 because INT32_MAX has no exact float representation.
    if (value >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(value);
}

void CountShot(AccuracyTally& group, float credit, int32_t isHit, int32_t isHead, int32_t damage) {
    Tally_Add(group.shots, 1);
    Tally_Add(group.hits, isHit);
    Tally_Add(group.headshots, isHead);
    group.activeTime += credit;
    Tally_Add(group.damage, damage);
}

// The shot in its weapon's part of the overall window.
void CountWeaponShot(CombatState& combat, int32_t slot, int32_t weapon, float credit,
                     int32_t isHit, int32_t isHead, int32_t damage) {
    WeaponTally* tally = nullptr;
    // Numbers outside the table, negative ones included, go to the map, which creates the entry on
    // first use. Without a map the shot is missing from the weapon figures but still counts in
    // accuracyOverall.
    if (weapon >= 0 && weapon < TABLED_WEAPONS) {
        tally = &combat.weaponTallies[static_cast<size_t>(slot)][static_cast<size_t>(weapon)];
    } else if (combat.extraWeapons != nullptr) {
        tally = &combat.extraWeapons->bySlotAndWeapon[{slot, weapon}];
    } else {
        return;
    }
    Tally_Add(tally->shots, 1);
    Tally_Add(tally->hits, isHit);
    Tally_Add(tally->headshots, isHead);
    Tally_Add(tally->damage, damage);
    tally->activeTime += credit;
}

bool WindowOpen(const AccuracyTally& group, int32_t now) {
    return Tally_Age(now, group.windowStart) <= kAccuracyWindow;
}

bool SnapshotHasObituaryOf(StatsScope& scope, int32_t victimClient) {
    ObituaryIndex& obituaryIndex = scope.combat.obituaryIndex;
    const ClientState& client = scope.client;
    const ModKind mod = scope.modDetection.currentMod;
    // The index is rebuilt when the snapshot or the modification changes, so repeated dead-target
    // hits in one snapshot share a single walk. It reads every obituary present, whether or not
    // the event scan has already handled it.
    if (!obituaryIndex.built || obituaryIndex.serial != client.snapshotSerial ||
        obituaryIndex.mod != mod) {
        const ModEventNumbering& numbering = ModEvents_Of(mod);
        obituaryIndex.named.fill(false);
        for (int32_t k = 0; k < client.currentSnapshot.entityCount; ++k) {
            const EntityState& entity = CurrentEntity(client, k);
            if (ModEvents_EventNumber(numbering, entity) != numbering.obituary) continue;
            const int32_t victim = ModEvents_Field(entity, numbering.victimField);
            // The upper bound is inclusive, so `named` needs MAX_CLIENT_NUMBER + 1 entries.
            // Victims outside the range are ignored here and answered with false below.
            if (victim >= 0 && victim <= MAX_CLIENT_NUMBER) {
                obituaryIndex.named[static_cast<size_t>(victim)] = true;
            }
        }
        obituaryIndex.built = true;
        obituaryIndex.serial = client.snapshotSerial;
        obituaryIndex.mod = mod;
    }
    return victimClient >= 0 && victimClient <= MAX_CLIENT_NUMBER &&
           obituaryIndex.named[static_cast<size_t>(victimClient)];
}

void LogHit(StatsScope& scope, const LoggedHit& hit) {
    if (scope.combat.eventLog != nullptr) scope.combat.eventLog->hits.push_back(hit);
}

// Books the same damage on both sides, so what one player gave in a situation matches what the
// other received.
void AddPair(DamagePair& shooterPair, DamagePair& targetPair, int32_t damage) {
    Tally_Add(shooterPair.given, damage);
    Tally_Add(targetPair.received, damage);
}

}  // namespace

int32_t Stats_WeaponBaseDamage(int32_t weapon) {
    return WeaponInTable(weapon) ? kWeaponBaseDamage[static_cast<size_t>(weapon)] : 0;
}

float Stats_ShotCredit(int32_t weapon) {
    // Weapon numbers past the table have no known rate of fire and earn no firing time,
    // like the weapons whose interval is 0.
    const float interval = WeaponInTable(weapon)
                               ? static_cast<float>(weaponFireInterval[static_cast<size_t>(weapon)])
                               : 0.0f;
    // Weapon 5, at 2000 ms, earns 300; weapon 3, at 150 ms, earns 150.
    return interval < kShotCreditCap ? interval : kShotCreditCap;
}

int32_t Stats_HitDamage(int32_t weapon, int32_t kind, const EntityState& target, float distance) {
    const auto base = static_cast<float>(Stats_WeaponBaseDamage(weapon));
    // Leaves before the head floor, which would otherwise give 50 points of damage to a weapon
    // that has none.
    if (base == 0.0f) return 0;

    // Up to 1500 units f is at least 1 and the factor stays 1. At 2000 it is 1 - 0.5 * 0.8 = 0.6,
    // and from 2500 on the floor of 0.2 holds.
    const float f = 1.0f - ((distance - kFullDamageDistance) / kFalloffSpan) * kFalloffSlope;
    float factor = 1.0f;
    if (!(f > 1.0f)) factor = f > kFalloffFloor ? f : kFalloffFloor;

    float damage = base * factor;
    if (kind != HitKind_Head) return TruncateToInt(damage);

    damage = damage + damage;
    // The order of these steps shapes the result. A head hit with base 18 at 2000 units goes from
    // 10.8 to 21.6, is raised to 50, falls to 30 by the factor and to 24 by the reduction; a body
    // hit there gives 10. Applying the factor after the floor lets distance lower the raised value
    // too.
    if (damage < kHeadFloor) damage = kHeadFloor;
    damage = damage * factor;
    // A target with the flag set keeps the full value, as does any target of weapons 42 and 43.
    if ((target.eFlags & kHeadUnreducedFlag) == 0 && weapon != 42 && weapon != 43) {
        damage = damage * kHeadReduction;
    }
    return TruncateToInt(damage);
}

int32_t Stats_TargetFacesShooter(const EntityState& target, const EntityState& shooter) {
    Vec3 toShooter{shooter.pos.trBase.x - target.pos.trBase.x,
                   shooter.pos.trBase.y - target.pos.trBase.y,
                   shooter.pos.trBase.z - target.pos.trBase.z};
    Vec3 forward{};
    Vec_AnglesToAxes(target.apos.trBase, &forward, nullptr, nullptr);
    // Both vectors need unit length for the dot product to be the cosine of the angle between
    // them. The threshold of 0.5 then means within 60 degrees of the target's view direction, up
    // and down included.
    Vec_Normalize(forward);
    Vec_Normalize(toShooter);
    const float dot = toShooter.x * forward.x + toShooter.y * forward.y + toShooter.z * forward.z;
    return dot >= kFacingThreshold ? 1 : 0;
}

namespace {

// Whether a row other than `except` hit row `column` within `window` of now. Rows that
// never hit anyone hold 0 in every column and are answered together, so the walk covers
// only the rows that did.
bool AnyRecentDamage(const CombatState& combat, int32_t now, int32_t column, int32_t except,
                     int32_t window) {
    for (int32_t k = 0; k < combat.damageRowCount; ++k) {
        const int32_t row = combat.damageRows[static_cast<size_t>(k)];
        if (row != except &&
            Tally_Age(
                now,
                combat.lastDamageTime[static_cast<size_t>(row)][static_cast<size_t>(column)]) <=
                window) {
            return true;
        }
    }
    // Counts the rows that never hit anyone, leaving out `except` if it is one of them, since a
    // listed `except` is already outside the count. Their stored time is 0, so they answer true
    // only while `now` itself is within the window of 0, just as a walk over every row would.
    const int32_t silentRows = TALLY_SLOTS - combat.damageRowCount -
                               (combat.damageRowListed[static_cast<size_t>(except)] ? 0 : 1);
    return silentRows > 0 && Tally_Age(now, 0) <= window;
}

}  // namespace

int32_t Stats_RecentDamageMask(const CombatState& combat, int32_t now, int32_t shooterSlot,
                               int32_t targetSlot) {
    int32_t mask = 0;
    // Suppose slot 3 hits slot 5. If slot 7 hit slot 5 within the window, bit 2 is set; if slot 7
    // hit slot 3, bit 1 is set. Both together give 3.
    if (AnyRecentDamage(combat, now, targetSlot, shooterSlot, kThirdPlayerWindow)) mask |= 2;
    if (AnyRecentDamage(combat, now, shooterSlot, targetSlot, kThirdPlayerWindow)) mask |= 1;
    return mask;
}

int32_t Stats_ClaimKillShot(StatsScope& scope, int32_t victimClient) {
    int32_t& claimed = scope.combat.killShotClaimed[static_cast<size_t>(victimClient)];
    // A standing claim is used up by the next dead-target hit on this victim, which returns 0
    // without looking at obituaries. Of two such hits in the obituary's snapshot, the first gets 1
    // and the second 0. The victim number indexes the array unchecked.
    if (claimed == 1) {
        claimed = 0;
        return 0;
    }
    if (!SnapshotHasObituaryOf(scope, victimClient)) return 0;
    claimed = 1;
    return 1;
}

void Stats_RecordShot(StatsScope& scope, const Vec3& impact, int32_t shooterClient,
                      int32_t isHit, int32_t targetClient, int32_t damageKind, int32_t countKind) {
    const int32_t now = scope.client.currentSnapshot.snapTime;
    CombatState& combat = scope.combat;
    auto& lastDamageTime = combat.lastDamageTime;

    const int32_t shooterSlot = Players_FindSlotByClient(scope.registry, shooterClient);
    if (shooterSlot < 0) return;
    const int32_t targetSlot =
        isHit != 0 ? Players_FindSlotByClient(scope.registry, targetClient) : -1;
    if (isHit != 0 && targetSlot < 0) return;

    // Look-ups of the recording player share one built entity, but each builds it from the
    // same player state: references to it stay valid and unchanged.
    const EntityState* shooterFound = Snap_FindEntity(scope, shooterClient);
    // Without the shooter's entity neither weapon nor position is known, so the shot is counted
    // nowhere.
    if (shooterFound == nullptr) return;
    const EntityState& shooterEntity = *shooterFound;
    const EntityState* targetFound = isHit != 0 ? Snap_FindEntity(scope, targetClient) : nullptr;
    if (isHit != 0 && targetFound == nullptr) return;

    const PlayerRecord& shooter = scope.registry.players[static_cast<size_t>(shooterSlot)];
    PlayerTally& s = combat.tallies[static_cast<size_t>(shooterSlot)];
    const float credit = Stats_ShotCredit(shooterEntity.weapon);

    if (isHit == 0) {
        CountShot(s.accuracyOverall, credit, 0, 0, 0);
        CountWeaponShot(combat, shooterSlot, shooterEntity.weapon, credit, 0, 0, 0);
        // A miss joins windows that earlier hits opened but never opens or extends one.
        if (WindowOpen(s.accuracy1on1, now)) CountShot(s.accuracy1on1, credit, 0, 0, 0);
        if (WindowOpen(s.accuracyUnderFire, now)) CountShot(s.accuracyUnderFire, credit, 0, 0, 0);
        return;
    }

    const EntityState& targetEntity = *targetFound;
    const PlayerRecord& target = scope.registry.players[static_cast<size_t>(targetSlot)];
    PlayerTally& t = combat.tallies[static_cast<size_t>(targetSlot)];
    int32_t damage = 0;
    uint32_t situations = 0;

    // A hit on oneself is a team hit too.
    const bool teamHit = shooter.team == target.team;
    bool corpseHit = false;
    // The claim comes last in this condition because calling it changes killShotClaimed; it must
    // run only for hits on dead opponents.
    if (!teamHit && (targetEntity.eFlags & ENTITY_FLAG_DEAD) != 0 &&
        Stats_ClaimKillShot(scope, targetClient) == 0) {
        corpseHit = true;
        s.lastCorpseClient = targetClient;
        s.lastCorpseTime = now;
    }

    if (!teamHit && !corpseHit) {
        const float distance = Vec_Distance(shooterEntity.pos.trBase, impact);
        damage = Stats_HitDamage(shooterEntity.weapon, damageKind, targetEntity, distance);
        AddPair(s.damageTotal, t.damageTotal, damage);

        const int32_t mask = Stats_RecentDamageMask(combat, now, shooterSlot, targetSlot);
        if (mask != 0) {
            situations |= HIT_CROSSFIRE;
            AddPair(s.damageCrossfire, t.damageCrossfire, damage);
            if ((mask & 1) != 0) {
                situations |= HIT_ONE_VS_TWO;
                // The situation is mirrored for the target: the shooter's one against two is the
                // target's two against one. With mask 3 both pairs are booked, while the crossfire
                // pair above is booked once.
                AddPair(s.damage1vs2, t.damage2vs1, damage);
            }
            if ((mask & 2) != 0) {
                situations |= HIT_TWO_VS_ONE;
                AddPair(s.damage2vs1, t.damage1vs2, damage);
            }
        } else {
            const bool armed = Stats_WeaponBaseDamage(targetEntity.weapon) != 0;
            const bool returnedFire =
                Tally_Age(now, lastDamageTime[static_cast<size_t>(targetSlot)][static_cast<size_t>(
                                   shooterSlot)]) <= kReturnFireWindow;
            if (armed &&
                (Stats_TargetFacesShooter(targetEntity, shooterEntity) == 1 || returnedFire)) {
                situations |= HIT_ONE_ON_ONE;
                // Set before the WindowOpen tests further down, so the hit that opens a window can
                // itself be counted in it.
                s.accuracy1on1.windowStart = now;
                AddPair(s.damage1on1, t.damage1on1, damage);
            } else {
                situations |= HIT_BACK_SIDE;
                AddPair(s.damageBackSide, t.damageBackSide, damage);
            }
        }

        // Any other row counts here, the target's included, unlike in the mask, which leaves the
        // target out when it looks at hits on the shooter.
        if (AnyRecentDamage(combat, now, shooterSlot, shooterSlot, kReturnFireWindow)) {
            situations |= HIT_UNDER_FIRE;
            s.accuracyUnderFire.windowStart = now;
            AddPair(s.damageUnderFire, t.damageUnderFire, damage);
        }

        // Team hits and corpse hits never get here, so they do not make later hits look like
        // crossfire or returned fire.
        lastDamageTime[static_cast<size_t>(shooterSlot)][static_cast<size_t>(targetSlot)] = now;
        // Each row is listed once. AnyRecentDamage subtracts damageRowCount from the number of
        // slots, so a duplicate would falsify its count of silent rows.
        if (!combat.damageRowListed[static_cast<size_t>(shooterSlot)]) {
            combat.damageRowListed[static_cast<size_t>(shooterSlot)] = true;
            combat.damageRows[static_cast<size_t>(combat.damageRowCount++)] = shooterSlot;
        }
    }

    const int32_t isHead = countKind == HitKind_Head ? 1 : 0;
    // Team and corpse hits are logged and counted too, with damage 0 and no situations.
    LogHit(scope, LoggedHit{now, shooterSlot, targetSlot, damage, situations, isHead == 1, teamHit,
                            corpseHit});
    CountShot(s.accuracyOverall, credit, 1, isHead, damage);
    CountWeaponShot(combat, shooterSlot, shooterEntity.weapon, credit, 1, isHead, damage);
    // Within 999 ms of a corpse hit, while that client is still dead, the shooter's hits stay out
    // of both window tallies, whichever target they strike. The overall and weapon figures above
    // have already been updated.
    if (Snap_EntityIsDead(scope, s.lastCorpseClient) == 1 &&
        Tally_Age(now, s.lastCorpseTime) <= kAccuracyWindow) {
        return;
    }
    if (WindowOpen(s.accuracy1on1, now)) CountShot(s.accuracy1on1, credit, 1, isHead, damage);
    if (WindowOpen(s.accuracyUnderFire, now)) {
        CountShot(s.accuracyUnderFire, credit, 1, isHead, damage);
    }
}

}  // namespace kw
