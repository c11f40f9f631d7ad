// Situations of a hit (one on one, back/side, crossfire, under fire), the accuracy
// windows, team hits and kill shots, each at the edges of its rule, through small demos.

#include <gtest/gtest.h>

#include "common/vec.h"
#include "stats/combat_fixture.h"
#include "stats/hit_model.h"
#include "stats/tally.h"

namespace kw::test {
namespace {

constexpr int32_t A = 0;     // slot 0, team 1
constexpr int32_t B = 1;     // slot 1, team 2
constexpr int32_t C = 2;     // slot 2
constexpr int32_t kGun = 8;  // base damage 18, fires every 150 ms

// A at the origin, B 500 units ahead of A looking away from him (yaw 0), both armed.
CombatMatch Duel(int32_t teamOfC = 1) {
    CombatMatch m(Mod::Etpro, {{A, 1}, {B, 2}, {C, teamOfC}});
    m.Place(A, {0, 0, 0}, 0, kGun);
    m.Place(B, {500, 0, 0}, 0, kGun);
    m.Place(C, {0, 500, 0}, 0, kGun);
    return m;
}

EntityState Hit(int32_t number, int32_t shooter, int32_t target, Vec3 at) {
    return FleshHit(Mod::Etpro, number, shooter, target, at);
}

constexpr Vec3 kAtA = {0, 0, 40};
constexpr Vec3 kAtB = {500, 0, 40};

TEST(Situation, ReturnFireWithin2000MakesOneOnOneAndUnderFire) {
    for (const int32_t gap : {2000, 2001}) {
        SCOPED_TRACE(gap);
        CombatMatch m = Duel();
        m.Snap(kT0, {Hit(100, B, A, kAtA)});
        m.Snap(kT0 + gap, {Hit(101, A, B, kAtB)});
        m.Play();
        const PlayerTally& a = Tally(A);
        const bool within = gap == 2000;
        EXPECT_EQ(a.damageTotal.given, 18);
        EXPECT_EQ(a.damageCrossfire.given, 0);
        EXPECT_EQ(a.damage1on1.given, within ? 18 : 0);
        EXPECT_EQ(a.damageBackSide.given, within ? 0 : 18);
        EXPECT_EQ(a.damageUnderFire.given, within ? 18 : 0);
        EXPECT_EQ(Tally(B).damageUnderFire.received, within ? 18 : 0);
        // The hit that opens a window counts into it.
        EXPECT_EQ(a.accuracy1on1.hits, within ? 1 : 0);
        EXPECT_EQ(a.accuracyUnderFire.hits, within ? 1 : 0);
        EXPECT_EQ(LastReplay().combat.lastDamageTime[A][B], kT0 + gap);
    }
}

TEST(Situation, ThirdPlayerWithin3000MakesCrossfire) {
    struct Case {
        const char* what;
        int32_t teamOfC;
        int32_t victimOfC;
        int32_t gap;
    };
    const Case cases[] = {
        {"C hit the target", 1, B, 3000},
        {"C hit the target", 1, B, 3001},
        {"C hit the shooter", 2, A, 3000},
        {"C hit the shooter", 2, A, 3001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.gap));
        CombatMatch m = Duel(c.teamOfC);
        m.Snap(kT0, {Hit(100, C, c.victimOfC, c.victimOfC == A ? kAtA : kAtB)});
        m.Snap(kT0 + c.gap, {Hit(101, A, B, kAtB)});
        m.Play();
        const PlayerTally& a = Tally(A);
        const PlayerTally& b = Tally(B);
        const int32_t crossfire = c.gap == 3000 ? 18 : 0;
        const bool targetWasHit = c.victimOfC == B;
        EXPECT_EQ(a.damageCrossfire.given, crossfire);
        EXPECT_EQ(b.damageCrossfire.received, crossfire);
        EXPECT_EQ(a.damageBackSide.given, 18 - crossfire);  // B looks away
        EXPECT_EQ(a.damage2vs1.given, targetWasHit ? crossfire : 0);
        EXPECT_EQ(b.damage1vs2.received, targetWasHit ? crossfire : 0);
        EXPECT_EQ(a.damage1vs2.given, targetWasHit ? 0 : crossfire);
        EXPECT_EQ(b.damage2vs1.received, targetWasHit ? 0 : crossfire);
        EXPECT_EQ(a.damageUnderFire.given, 0);  // 3000 ms is too long ago for that
    }
}

TEST(Situation, AccuracyWindowsLast999Milliseconds) {
    for (const int32_t gap : {999, 1000}) {
        SCOPED_TRACE(gap);
        CombatMatch m = Duel();
        m.Body(B).apos.trBase.y = 180;  // B faces A
        m.Snap(kT0 - 500, {Hit(100, B, A, kAtA)});
        m.Snap(kT0, {Hit(101, A, B, kAtB)});  // opens both of A's windows
        m.Snap(kT0 + gap, {WallHit(Mod::Etpro, 102, A, {600, 50, 30})});
        m.Play();
        const PlayerTally& a = Tally(A);
        const int32_t shots = gap == 999 ? 2 : 1;
        EXPECT_EQ(a.accuracyOverall.shots, 2);
        EXPECT_EQ(a.accuracy1on1.shots, shots);
        EXPECT_EQ(a.accuracyUnderFire.shots, shots);
        EXPECT_EQ(a.accuracy1on1.hits, 1);
        EXPECT_FLOAT_EQ(a.accuracy1on1.activeTime, 150.0f * static_cast<float>(shots));
        EXPECT_EQ(a.accuracy1on1.windowStart, kT0);
    }
}

TEST(Situation, FacingAndArmedTargetMakesOneOnOne) {
    // The target stands at the origin looking along +x; the shooter stands at 60 degrees
    // off that line (cosine exactly 0.5 in single precision), just beyond it, or ahead.
    struct Case {
        Vec3 shooterAt;
        int32_t targetWeapon;
        bool oneOnOne;
    };
    const Case cases[] = {
        {{1000, 1732.0508f, 0}, kGun, true},
        {{1000, -1732.0508f, 0}, kGun, true},
        {{1000, 1733.0f, 0}, kGun, false},
        {{1000, 0, 0}, kGun, true},
        {{1000, 0, 0}, 5, false},  // no base damage: unarmed
        {{-1000, 0, 0}, kGun, false},
    };
    {
        // The first case lies exactly on the threshold.
        Vec3 forward{};
        Vec_AnglesToAxes({0, 0, 0}, &forward, nullptr, nullptr);
        Vec3 toShooter = cases[0].shooterAt;
        Vec_Normalize(forward);
        Vec_Normalize(toShooter);
        ASSERT_EQ(toShooter.x * forward.x + toShooter.y * forward.y + toShooter.z * forward.z,
                  0.5f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.shooterAt.x << "," << c.shooterAt.y << " weapon " << c.targetWeapon);
        CombatMatch m(Mod::Etpro, {{A, 1}, {B, 2}});
        m.Place(A, c.shooterAt, 180, kGun);
        m.Place(B, {0, 0, 0}, 0, c.targetWeapon);
        m.Snap(kT0, {Hit(100, A, B, {0, 0, 0})});
        m.Play();
        const PlayerTally& a = Tally(A);
        ASSERT_GT(a.damageTotal.given, 0);
        EXPECT_EQ(a.damage1on1.given, c.oneOnOne ? a.damageTotal.given : 0);
        EXPECT_EQ(a.damageBackSide.given, c.oneOnOne ? 0 : a.damageTotal.given);
        EXPECT_EQ(a.accuracy1on1.shots, c.oneOnOne ? 1 : 0);
    }
}

TEST(Situation, TeamHitsCountAShotAndAHitButNoDamage) {
    // C is A's team mate; D and E never got a team (both unset); A also hits himself.
    constexpr int32_t D = 3;
    constexpr int32_t E = 4;
    CombatMatch m(Mod::Etpro, {{A, 1}, {B, 2}, {C, 1}, {D, 3}, {E, 3}});
    m.Place(A, {0, 0, 0}, 0, kGun);
    m.Place(B, {500, 0, 0}, 0, kGun);
    m.Place(C, {0, 500, 0}, 0, kGun);
    m.Place(D, {0, -500, 0}, 0, kGun);
    m.Place(E, {0, -900, 0}, 0, kGun);
    m.Snap(kT0, {Hit(100, C, A, kAtA), Hit(101, D, E, {0, -900, 40}), Hit(102, A, A, kAtA)});
    // Team hits write no hit time: A is not under fire and the hit on B is back/side.
    m.Snap(kT0 + 100, {Hit(103, A, B, kAtB)});
    m.Play();

    for (const int32_t slot : {C, D}) {
        const PlayerTally& t = Tally(slot);
        EXPECT_EQ(t.accuracyOverall.shots, 1);
        EXPECT_EQ(t.accuracyOverall.hits, 1);
        EXPECT_EQ(t.accuracyOverall.damage, 0);
        EXPECT_FLOAT_EQ(t.accuracyOverall.activeTime, 150.0f);
        EXPECT_EQ(t.damageTotal.given, 0);
    }
    EXPECT_EQ(Tally(E).damageTotal.received, 0);
    EXPECT_EQ(LastReplay().combat.lastDamageTime[C][A], 0);
    EXPECT_EQ(LastReplay().combat.lastDamageTime[D][E], 0);
    EXPECT_EQ(LastReplay().combat.lastDamageTime[A][A], 0);
    const PlayerTally& a = Tally(A);
    EXPECT_EQ(a.accuracyOverall.shots, 2);
    EXPECT_EQ(a.accuracyOverall.hits, 2);
    EXPECT_EQ(a.damageTotal.given, 18);
    EXPECT_EQ(a.damageTotal.received, 0);
    EXPECT_EQ(a.damageBackSide.given, 18);
    EXPECT_EQ(a.damageUnderFire.given, 0);
}

TEST(Situation, KillShotCountsCorpseHitsDoNotAndTheClaimCarriesOver) {
    CombatMatch m = Duel();
    m.Body(B).eFlags = 1;  // dead
    // The kill: obituary, the kill shot and a second hit on the body in one snapshot.
    m.Snap(kT0, {Obituary(Mod::Etpro, 100, B, A), Hit(101, A, B, kAtB), Hit(102, A, B, kAtB)});
    m.Body(B).eFlags = 0;
    m.Snap(kT0 + 5000);
    // Second death with a single hit: the kill shot, and its claim is left standing ...
    m.Body(B).eFlags = 1;
    m.Snap(kT0 + 10000, {Obituary(Mod::Etpro, 103, B, A), Hit(104, A, B, kAtB)});
    m.Body(B).eFlags = 0;
    m.Snap(kT0 + 15000);
    // ... so the first hit of the third death only clears it.
    m.Body(B).eFlags = 1;
    m.Snap(kT0 + 20000, {Obituary(Mod::Etpro, 105, B, A), Hit(106, A, B, kAtB)});
    // A hit on a body without an obituary in the snapshot is a corpse hit.
    m.Snap(kT0 + 25000, {Hit(107, A, B, kAtB)});
    m.Play();

    const PlayerTally& a = Tally(A);
    EXPECT_EQ(a.kills, 3);
    EXPECT_EQ(Tally(B).deaths, 3);
    EXPECT_EQ(a.accuracyOverall.shots, 5);
    EXPECT_EQ(a.accuracyOverall.hits, 5);
    EXPECT_EQ(a.damageTotal.given, 36);
    EXPECT_EQ(a.accuracyOverall.damage, 36);
    EXPECT_EQ(Tally(B).damageTotal.received, 36);
    EXPECT_EQ(a.lastCorpseClient, B);
    EXPECT_EQ(a.lastCorpseTime, kT0 + 25000);
    EXPECT_EQ(LastReplay().combat.killShotClaimed[B], 0);
    EXPECT_EQ(LastReplay().combat.lastDamageTime[A][B], kT0 + 10000);
}

TEST(Situation, WeaponsPastTheTableEarnNoFiringTime) {
    struct Case {
        int32_t weapon;
        float credit;
    };
    const Case cases[] = {{49, 66.0f}, {45, 300.0f}, {50, 0.0f}, {200, 0.0f}, {255, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        CombatMatch m = Duel();
        m.Place(A, {0, 0, 0}, 0, c.weapon);
        m.Snap(kT0, {Hit(100, A, B, kAtB), WallHit(Mod::Etpro, 101, A, {600, 0, 0})});
        m.Play();
        const PlayerTally& a = Tally(A);
        EXPECT_EQ(a.accuracyOverall.shots, 2);
        EXPECT_EQ(a.accuracyOverall.hits, 1);
        EXPECT_FLOAT_EQ(a.accuracyOverall.activeTime, 2 * c.credit);
        if (c.weapon >= 50) {
            EXPECT_EQ(a.accuracyOverall.damage, 0);
        }
    }
}

}  // namespace
}  // namespace kw::test
