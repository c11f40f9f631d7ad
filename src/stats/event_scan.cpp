/*
 * Visits the event entities of the current snapshot and routes each one to the combat tallies.
 * Stats_ScanSnapshotEvents first forgets numbers that have left the snapshot, then runs a headshot
 * marker pass where the modification sends markers, and last turns impacts and obituaries into
 * Stats_RecordShot and Stats_CountObituary calls. The marker pass must precede the main one,
 * because a flesh hit consumes the headshotPending it leaves on the shooter's tally. All passes
 * share eventHandled, a flag per entity number, and handledNumbers, the list of raised flags; the
 * two have to change together.
 */
#include "stats/event_scan.h"

#include <climits>
#include <cstddef>

#include "client/snapshot.h"
#include "common/console.h"
#include "match/players.h"
#include "stats/entity_view.h"
#include "stats/hit_model.h"
#include "stats/mod_events.h"
#include "stats/tally.h"

namespace kw {

namespace {

// These bounds are inclusive. Means of death 0..64 index a row of meansTallies directly, so that
// row needs at least 65 entries.
constexpr int32_t kMaxKillerClient = 63;
constexpr int32_t kMaxMeansOfDeath = 64;
constexpr int32_t kMaxVictimClient = 64;

// Entity numbers in the ring are 0..1022; anything else has no flag.
bool HasFlag(int32_t number) {
    return number >= 0 && number < NO_ENTITY;
}

// Indexes without a range check, as MarkHandled does, so callers test HasFlag first.
bool Handled(const CombatState& combat, int32_t number) {
    return combat.eventHandled[static_cast<size_t>(number)] != 0;
}

void MarkHandled(CombatState& combat, int32_t number) {
    int32_t& flag = combat.eventHandled[static_cast<size_t>(number)];
    // A number already flagged is not listed again. Without this, handledNumbers would hold
    // duplicates and handledCount could outgrow the number of distinct entities.
    if (flag != 0) return;
    flag = 1;
    combat.handledNumbers[static_cast<size_t>(combat.handledCount++)] =
        static_cast<int16_t>(number);
}

// Hit kind for counting a flesh impact under the modifications that do not carry it.
int32_t CountKindOfFleshHit(StatsScope& scope, int32_t shooterClient) {
    const PlayerState& ps = scope.client.currentSnapshot.playerState;
    int32_t& prevHitCounter = scope.combat.prevHitCounter;
    switch (scope.modDetection.currentMod) {
        case ModKind_Jaymod: {
            // The recording player's hit counter moves in its low bits for a headshot.
            int32_t kind = HitKind_Body;
            if (shooterClient == ps.clientNum) {
                // The XOR keeps the bits that differ since the last flesh hit. From 0x0012 to
                // 0x0013 only the low four bits change, so the hit is a headshot; from 0x001F to
                // 0x0020 the difference is 0x003F, which reaches the higher bits, so it stays a
                // body hit. Bits above the low 16 are ignored.
                const auto changed = static_cast<uint32_t>(prevHitCounter ^ ps.extraValues2[0]);
                if ((changed & 0xFFF0u) == 0 && (changed & 0x000Fu) != 0) kind = HitKind_Head;
            }
            // Stored on flesh hits by other shooters too, so the next comparison covers the change
            // since the last flesh hit handled, not since the recording player's own last one.
            prevHitCounter = ps.extraValues2[0];
            return kind;
        }
        case ModKind_Silent: {
            if (shooterClient != ps.clientNum) return HitKind_Body;
            const int32_t value = ps.extraValues[13];
            // Bit 0 wins over bit 1: a value of 3 is a headshot. The test of bit 1 below only
            // decides whether a line is printed, as 2 and 0 both give a body hit.
            if ((value & 1) != 0) {
                Out_Printf(scope.console, OUT_VERBOSE, "silent headshot. %d\n", value);
                return HitKind_Head;
            }
            if ((value & 2) != 0) {
                Out_Printf(scope.console, OUT_VERBOSE, "silent bodyshot. %d\n", value);
            }
            return HitKind_Body;
        }
        case ModKind_Etpub: {
            const int32_t slot = Players_FindSlotByClient(scope.registry, shooterClient);
            if (slot < 0) return HitKind_Body;
            // The marker pass sets this to 1 rather than counting up, and reading it here clears
            // it. Two markers before one hit therefore yield one headshot, and the following hit
            // is a body hit again.
            int32_t& pending = scope.combat.tallies[static_cast<size_t>(slot)].headshotPending;
            const int32_t kind = pending == 1 ? HitKind_Head : HitKind_Body;
            pending = 0;
            return kind;
        }
        default:
            return HitKind_Body;
    }
}

// An entity number keeps its handled flag only while it is in every snapshot scanned:
// a flag whose number this snapshot lacks is cleared, so that the number is handled
// afresh when it comes back. Only the numbers handled so far are looked at, in the
// parser's record of which numbers the snapshot holds.
void ForgetAbsent(StatsScope& scope) {
    CombatState& combat = scope.combat;
    if (combat.handledCount == 0) return;
    const ClientState& client = scope.client;
    SnapshotDigest walked;
    const SnapshotDigest* digest = &client.digest;
    // An incomplete digest can't be relied on for absence, so the presence bits are rebuilt from
    // the snapshot's entities. With no entities the bits stay clear and every flag is dropped.
    if (!digest->complete) {
        walked.present.fill(0);
        for (int32_t k = 0; k < client.currentSnapshot.entityCount; ++k) {
            const auto number = static_cast<uint32_t>(CurrentEntity(client, k).number);
            // The unsigned cast above lets one comparison reject negative numbers as well. Number
            // 130 lands in word 2 (130 >> 6), bit 2 (130 & 63).
            if (number < static_cast<uint32_t>(MAX_ENTITIES))
                walked.present[number >> 6] |= uint64_t{1} << (number & 63);
        }
        digest = &walked;
    }
    for (int32_t i = 0; i < combat.handledCount;) {
        const int32_t number = combat.handledNumbers[static_cast<size_t>(i)];
        if (SnapshotDigest_Has(*digest, number)) {
            ++i;
            continue;
        }
        combat.eventHandled[static_cast<size_t>(number)] = 0;
        // The last entry fills the gap and i does not advance, so the moved number is checked
        // next. With 5 absent, the list 5, 9, 12 becomes 12, 9 and position 0 is looked at again.
        combat.handledNumbers[static_cast<size_t>(i)] =
            combat.handledNumbers[static_cast<size_t>(--combat.handledCount)];
    }
}

void ScanHeadshotMarkers(StatsScope& scope, const ModEventNumbering& numbering) {
    CombatState& combat = scope.combat;
    const auto visit = [&](int32_t /*k*/, const EntityState& entity) {
        if (!HasFlag(entity.number) || Handled(combat, entity.number)) return;
        // Other events are left unmarked here, or the main pass would skip them as handled.
        if (ModEvents_EventNumber(numbering, entity) != numbering.headshotMarker) return;
        if (entity.eventParm == numbering.headshotMarkerParm) {
            // For a marker, teamNum is looked up as the client number of the shooter.
            const int32_t slot = Players_FindSlotByClient(scope.registry, entity.teamNum);
            if (slot >= 0) combat.tallies[static_cast<size_t>(slot)].headshotPending = 1;
        }
        // A marker is marked even when its parameter differs or its client has no slot, so later
        // scans pass over it while it stays in the snapshots.
        MarkHandled(combat, entity.number);
    };
    ForEachEntityAbove(scope.client, numbering.eventTypeBase, visit);
}

void HandleEvent(StatsScope& scope, const ModEventNumbering& numbering, const EntityState& entity,
                 int32_t event) {
    if (event == numbering.bulletHitFlesh) {
        const int32_t shooter = ModEvents_Field(entity, numbering.shooterField);
        const int32_t target = ModEvents_Field(entity, numbering.targetField);
        int32_t damageKind = HitKind_Body;
        int32_t countKind = HitKind_Body;
        // Where the event carries the hit kind, that value drives both damage and counting.
        // Otherwise damage is computed as for a body hit, and only the headshot count follows
        // CountKindOfFleshHit.
        if (numbering.hitKindField >= 0) {
            damageKind = ModEvents_Field(entity, numbering.hitKindField);
            countKind = damageKind;
        } else {
            countKind = CountKindOfFleshHit(scope, shooter);
        }
        Stats_RecordShot(scope, entity.pos.trBase, shooter, 1, target, damageKind, countKind);
    } else if (event == numbering.bulletHitWall) {
        const int32_t shooter = ModEvents_Field(entity, numbering.shooterField);
        Stats_RecordShot(scope, entity.pos.trBase, shooter, 0, MISS_TARGET, HitKind_None,
                         HitKind_None);
    } else if (event == numbering.obituary) {
        Stats_CountObituary(scope, entity);
    }
}

}  // namespace

void Stats_ResetForRegistry(CombatState& combat, int32_t rows) {
    for (int32_t slot = 0; slot < rows && slot < TALLY_SLOTS; ++slot)
        combat.tallies[static_cast<size_t>(slot)] = PlayerTally{};
    Stats_ClearFigureRows(combat, rows);
    for (int32_t n = 0; n < NO_ENTITY; ++n)
        combat.eventHandled[static_cast<size_t>(n)] = 0;
    // Has to be zeroed along with the flags: stale list entries without a raised flag would be
    // listed a second time by MarkHandled.
    combat.handledCount = 0;
}

void Stats_ClearFigureRows(CombatState& combat, int32_t rows) {
    for (int32_t slot = 0; slot < rows && slot < TALLY_SLOTS; ++slot) {
        combat.weaponTallies[static_cast<size_t>(slot)] = {};
        combat.meansTallies[static_cast<size_t>(slot)] = {};
    }
    if (combat.extraWeapons == nullptr) return;
    auto& extra = combat.extraWeapons->bySlotAndWeapon;
    // Keys sort by slot, then weapon, and {rows, INT32_MIN} is the smallest key row `rows` could
    // have. With rows = 3, {2, 60} is erased and {3, 50} stays.
    extra.erase(extra.begin(), extra.lower_bound({rows, INT32_MIN}));
}

void Stats_CountObituary(StatsScope& scope, const EntityState& entity) {
    const ModEventNumbering& numbering = ModEvents_Of(scope.modDetection.currentMod);
    const int32_t victim = ModEvents_Field(entity, numbering.victimField);
    const int32_t attacker = ModEvents_Field(entity, numbering.attackerField);
    const int32_t meansOfDeath = ModEvents_Field(entity, numbering.meansOfDeathField);
    // An obituary outside these ranges is dropped whole: with attacker 1022, not even the victim's
    // death is counted.
    if (attacker < 0 || attacker > kMaxKillerClient) return;
    if (meansOfDeath < 0 || meansOfDeath > kMaxMeansOfDeath) return;
    if (victim < 0 || victim > kMaxVictimClient) return;

    const int32_t attackerSlot = Players_FindSlotByClient(scope.registry, attacker);
    const int32_t victimSlot = Players_FindSlotByClient(scope.registry, victim);
    if (attackerSlot < 0 || victimSlot < 0) return;

    PlayerTally& attackerTally = scope.combat.tallies[static_cast<size_t>(attackerSlot)];
    MeansTally& attackerMeans = scope.combat.meansTallies[static_cast<size_t>(attackerSlot)]
                                                         [static_cast<size_t>(meansOfDeath)];
    // A selfkill adds to selfkills alone, neither to kills nor to deaths.
    if (victim == attacker) {
        Tally_Add(attackerTally.selfkills, 1);
        Tally_Add(attackerMeans.selfkills, 1);
    } else {
        Tally_Add(attackerTally.kills, 1);
        Tally_Add(attackerMeans.kills, 1);
        Tally_Add(scope.combat.tallies[static_cast<size_t>(victimSlot)].deaths, 1);
        Tally_Add(scope.combat.meansTallies[static_cast<size_t>(victimSlot)]
                                           [static_cast<size_t>(meansOfDeath)]
                                               .deaths,
                  1);
    }

    if (scope.combat.eventLog != nullptr) {
        LoggedObituary logged{};
        logged.serverTime = scope.client.currentSnapshot.snapTime;
        logged.attackerSlot = attackerSlot;
        logged.victimSlot = victimSlot;
        logged.meansOfDeath = meansOfDeath;
        // The position is copied only if the player's entity is found in this snapshot;
        // attackerSeen and victimSeen tell a real position from an unfilled one.
        if (const EntityState* seen = Snap_FindEntity(scope, attacker); seen != nullptr) {
            logged.attackerSeen = true;
            logged.attackerPosition = seen->pos.trBase;
        }
        if (const EntityState* seen = Snap_FindEntity(scope, victim); seen != nullptr) {
            logged.victimSeen = true;
            logged.victimPosition = seen->pos.trBase;
        }
        scope.combat.eventLog->obituaries.push_back(logged);
    }
}

void Stats_ScanSnapshotEvents(StatsScope& scope) {
    const ModEventNumbering& numbering = ModEvents_Of(scope.modDetection.currentMod);
    // Runs before the empty-snapshot return, since an empty snapshot also makes every handled
    // number absent.
    ForgetAbsent(scope);
    if (scope.client.currentSnapshot.entityCount <= 0) return;

    // EVENT_NONE is also what ModEvents_EventNumber gives for an entity that is no event, so it
    // must not be used as a marker number to match.
    if (numbering.headshotMarker != EVENT_NONE) ScanHeadshotMarkers(scope, numbering);

    const auto visit = [&](int32_t /*k*/, const EntityState& entity) {
        const int32_t event = ModEvents_EventNumber(numbering, entity);
        if (event == EVENT_NONE || !HasFlag(entity.number) || Handled(scope.combat, entity.number))
            return;
        HandleEvent(scope, numbering, entity, event);
        // Events that HandleEvent does not recognise are marked as well, and are not examined
        // again while they stay present.
        MarkHandled(scope.combat, entity.number);
    };
    ForEachEntityAbove(scope.client, numbering.eventTypeBase, visit);
}

}  // namespace kw
