// Event numbering and headshot rules of each modification, handling of event entities
// across snapshots, and the ranges an obituary must fall in.

#include <gtest/gtest.h>

#include "stats/combat_fixture.h"
#include "stats/tally.h"

namespace kw::test {
namespace {

constexpr int32_t A = 0;  // slot 0, team 1
constexpr int32_t B = 1;  // slot 1, team 2
constexpr int32_t kGun = 8;
constexpr Vec3 kAtB = {500, 0, 40};

CombatMatch Duel(Mod mod) {
    CombatMatch m(mod, {{A, 1}, {B, 2}});
    m.Place(A, {0, 0, 0}, 0, kGun);
    m.Place(B, {500, 0, 0}, 0, kGun);
    return m;
}

TEST(ModEvents, EachModificationNumbersItsEventsAndFields) {
    for (const Mod mod : {Mod::Etpro, Mod::Jaymod, Mod::Silent, Mod::Etpub}) {
        SCOPED_TRACE(GameName(mod));
        CombatMatch m = Duel(mod);
        m.Body(B).eFlags = 1;
        m.Snap(kT0, {FleshHit(mod, 100, A, B, kAtB), WallHit(mod, 101, A, {700, 0, 0}),
                     Obituary(mod, 102, B, A)});
        m.Play();
        EXPECT_EQ(Tally(A).accuracyOverall.shots, 2);
        EXPECT_EQ(Tally(A).accuracyOverall.hits, 1);
        EXPECT_EQ(Tally(A).damageTotal.given, 18);  // the kill shot
        EXPECT_EQ(Tally(A).kills, 1);
        EXPECT_EQ(Tally(B).deaths, 1);
    }
}

TEST(ModEvents, OtherModificationsNumbersAreNotEvents) {
    // Jaymod's flesh impact read as etpro (eType 147 is no event there) and etpro's
    // flesh impact (eType 118) read under jaymod, where it is no event either.
    CombatMatch etpro = Duel(Mod::Etpro);
    EntityState jaymodHit = FleshHit(Mod::Jaymod, 100, A, B, kAtB);
    jaymodHit.eFlags = A;
    jaymodHit.apos.trTime = B;
    etpro.Snap(kT0, {jaymodHit});
    etpro.Play();
    EXPECT_EQ(Tally(A).accuracyOverall.shots, 0);

    CombatMatch jaymod = Duel(Mod::Jaymod);
    EntityState etproHit = FleshHit(Mod::Etpro, 100, A, B, kAtB);
    etproHit.otherEntityNum = A;
    etproHit.eventParm = B;
    EntityState notAnEvent = FleshHit(Mod::Jaymod, 101, A, B, kAtB);
    notAnEvent.eType = 64;
    jaymod.Snap(kT0, {etproHit, notAnEvent});
    jaymod.Play();
    EXPECT_EQ(Tally(A).accuracyOverall.shots, 0);
}

TEST(ModEvents, EtproHitKindDecidesHeadshotAndDamage) {
    CombatMatch m = Duel(Mod::Etpro);
    m.Snap(kT0, {FleshHit(Mod::Etpro, 100, A, B, kAtB, 130)});
    m.Snap(kT0 + 5000, {FleshHit(Mod::Etpro, 101, A, B, kAtB, 131)});
    m.Play();
    EXPECT_EQ(Tally(A).accuracyOverall.headshots, 1);
    EXPECT_EQ(Tally(A).damageTotal.given, 40 + 18);
}

TEST(ModEvents, JaymodReadsTheRecordingPlayersHitCounter) {
    // Counter changes seen by the recording player's flesh hits, one snapshot each, and
    // whether each makes a headshot: only low-nibble changes do.
    struct Step {
        int32_t counter;
        bool head;
    };
    const Step steps[] = {{0x0001, true}, {0x0011, false}, {0x0011, false},
                          {0x0013, true}, {0x0104, false}, {0x0105, true}};
    CombatMatch m = Duel(Mod::Jaymod);
    m.state().clientNum = A;  // A travels as the player state
    m.state().weapon = kGun;
    m.Remove(A);
    int32_t time = kT0;
    int32_t number = 100;
    int32_t expectedHeads = 0;
    for (const Step& s : steps) {
        m.state().extraValues2[0] = s.counter;
        m.Snap(time, {FleshHit(Mod::Jaymod, number++, A, B, kAtB)});
        time += 5000;
        expectedHeads += s.head ? 1 : 0;
    }
    // Two hits in one snapshot: the first sees the change, the second none.
    m.state().extraValues2[0] = 0x0106;
    m.Snap(time, {FleshHit(Mod::Jaymod, 200, A, B, kAtB), FleshHit(Mod::Jaymod, 201, A, B, kAtB)});
    ++expectedHeads;
    // Hits of other players never count as headshots, but move the remembered counter.
    m.state().extraValues2[0] = 0x0107;
    m.Snap(time + 5000, {FleshHit(Mod::Jaymod, 202, B, A, {0, 0, 40})});
    m.Snap(time + 10000, {FleshHit(Mod::Jaymod, 203, A, B, kAtB)});
    m.Play();

    const PlayerTally& a = Tally(A);
    EXPECT_EQ(a.accuracyOverall.hits, 9);
    EXPECT_EQ(a.accuracyOverall.headshots, expectedHeads);
    EXPECT_EQ(a.damageTotal.given, 9 * 18);  // always computed as body hits
    EXPECT_EQ(Tally(B).accuracyOverall.headshots, 0);
    EXPECT_EQ(LastReplay().combat.prevHitCounter, 0x0107);
}

TEST(ModEvents, SilentReadsTheRecordingPlayersHitBits) {
    const int32_t values[] = {1, 2, 3, 0, 0x101};
    CombatMatch m = Duel(Mod::Silent);
    m.state().clientNum = A;
    m.state().weapon = kGun;
    m.Remove(A);
    int32_t time = kT0;
    int32_t number = 100;
    for (const int32_t v : values) {
        m.state().extraValues[13] = v;
        m.Snap(time, {FleshHit(Mod::Silent, number++, A, B, kAtB)});
        time += 5000;
    }
    // Another shooter's hit while the bits say head: a body hit.
    m.Snap(time, {FleshHit(Mod::Silent, number++, B, A, {0, 0, 40})});
    m.Play();
    EXPECT_EQ(Tally(A).accuracyOverall.headshots, 3);  // 1, 3 and 0x101
    EXPECT_EQ(Tally(A).damageTotal.given, 5 * 18);
    EXPECT_EQ(Tally(B).accuracyOverall.hits, 1);
    EXPECT_EQ(Tally(B).accuracyOverall.headshots, 0);
}

TEST(ModEvents, EtpubMarkerMakesTheShootersNextFleshHitAHeadshot) {
    CombatMatch m = Duel(Mod::Etpub);
    // Marker after the impact in the ring, same snapshot: headshot.
    m.Snap(kT0, {FleshHit(Mod::Etpub, 100, A, B, kAtB), EtpubMarker(101, A)});
    // Marker before the impact: headshot.
    m.Snap(kT0 + 5000, {EtpubMarker(102, A), FleshHit(Mod::Etpub, 103, A, B, kAtB)});
    // Marker with another parameter, or for the other player: nothing.
    m.Snap(kT0 + 10000,
           {EtpubMarker(104, A, 37), EtpubMarker(105, B), FleshHit(Mod::Etpub, 106, A, B, kAtB)});
    // A marker alone waits for the shooter's next flesh hit; a miss does not use it.
    m.Snap(kT0 + 15000, {EtpubMarker(107, A)});
    m.Snap(kT0 + 20000, {WallHit(Mod::Etpub, 108, A, {700, 0, 0})});
    m.Snap(kT0 + 25000, {FleshHit(Mod::Etpub, 109, A, B, kAtB)});
    m.Snap(kT0 + 30000, {FleshHit(Mod::Etpub, 110, A, B, kAtB)});
    m.Play();
    const PlayerTally& a = Tally(A);
    EXPECT_EQ(a.accuracyOverall.shots, 6);
    EXPECT_EQ(a.accuracyOverall.hits, 5);
    EXPECT_EQ(a.accuracyOverall.headshots, 3);
    EXPECT_EQ(a.damageTotal.given, 5 * 18);
    EXPECT_EQ(a.headshotPending, 0);
    EXPECT_EQ(Tally(B).headshotPending, 1);  // B's marker still waits
}

TEST(ModEvents, EventEntityIsHandledOncePerStay) {
    // An impact riding three snapshots counts once; after a snapshot without it, the same
    // number counts again.
    CombatMatch m = Duel(Mod::Etpro);
    const EntityState impact = FleshHit(Mod::Etpro, 100, A, B, kAtB);
    const EntityState death = Obituary(Mod::Etpro, 101, B, A);
    m.Snap(kT0, {impact, death});
    m.Snap(kT0 + 50, {impact, death});
    m.Snap(kT0 + 100, {impact, death});
    m.Snap(kT0 + 150);
    m.Snap(kT0 + 200, {impact, death});
    m.Snap(kT0 + 250, {impact, death});
    m.Play();
    EXPECT_EQ(Tally(A).accuracyOverall.shots, 2);
    EXPECT_EQ(Tally(A).accuracyOverall.hits, 2);
    EXPECT_EQ(Tally(A).kills, 2);
    EXPECT_EQ(Tally(B).deaths, 2);
}

TEST(ModEvents, ObituaryRanges) {
    struct Case {
        const char* what;
        int32_t victim;
        int32_t attacker;
        int32_t meansOfDeath;
        int32_t kills, deaths, selfkills;  // of A (kills, selfkills) and B (deaths)
    };
    const Case cases[] = {
        {"kill", B, A, 64, 1, 1, 0},
        {"selfkill", A, A, 37, 0, 0, 1},
        {"world", B, 64, 33, 0, 0, 0},
        {"world 1022", B, 1022, 33, 0, 0, 0},
        {"means of death 65", B, A, 65, 0, 0, 0},
        {"victim 65", 65, A, 9, 0, 0, 0},
        {"attacker without a slot", B, 5, 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CombatMatch m = Duel(Mod::Jaymod);
        m.Snap(kT0, {Obituary(Mod::Jaymod, 100, c.victim, c.attacker, c.meansOfDeath)});
        m.Play();
        EXPECT_EQ(Tally(A).kills, c.kills);
        EXPECT_EQ(Tally(A).selfkills, c.selfkills);
        EXPECT_EQ(Tally(A).deaths, 0);
        EXPECT_EQ(Tally(B).deaths, c.deaths);
    }
}

}  // namespace
}  // namespace kw::test
