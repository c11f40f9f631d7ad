// Figures per weapon and per means of death: each splits a player's overall figures
// without losing or adding anything, a shot goes to the weapon held where its impact is
// counted, and every number has a name, invented ones included.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"
#include "stats/combat_fixture.h"

namespace kw::test {
namespace {

using kettlewick::Player;

// Adding up the rows must reproduce the overall figures exactly: a shot missing from its row, or
// counted in two, makes the sums differ.
TEST(WeaponFigures, RowsAddUpToEveryPlayersOverallFiguresUnderEachModification) {
    using gen::Modification;
    for (const Modification mod :
         {Modification::Etpro, Modification::Jaymod, Modification::Silent, Modification::Etpub}) {
        SCOPED_TRACE(gen::ModificationName(mod));
        const std::vector<uint8_t> demo = gen::GenerateMatch({mod, 11, 120, 12});
        const kettlewick::Outcome outcome = kettlewick::PlayMemory(demo.data(), demo.size(), "m");
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        // Gathered over all players of one match, so the final check counts distinct numbers
        // rather than rows.
        std::set<int32_t> weaponsFired, meansCounted;
        for (const Player& player : outcome.match.players) {
            SCOPED_TRACE(player.name);
            kettlewick::AccuracyWindow sum;
            // Starting at -1 and demanding a larger number each time checks three things at once:
            // rows ascend, no weapon has two rows, and no number is negative.
            int32_t previous = -1;
            for (const kettlewick::WeaponFigures& row : player.weapons) {
                EXPECT_GT(row.weapon, previous);
                // A weapon never fired has no row, instead of one with zeros.
                EXPECT_GT(row.window.shots, 0);
                previous = row.weapon;
                sum.shots += row.window.shots;
                sum.hits += row.window.hits;
                sum.headshots += row.window.headshots;
                sum.damage += row.window.damage;
            }
            const kettlewick::AccuracyWindow& overall = player.accuracy.overall;
            EXPECT_EQ(sum.shots, overall.shots);
            EXPECT_EQ(sum.hits, overall.hits);
            EXPECT_EQ(sum.headshots, overall.headshots);
            EXPECT_EQ(sum.damage, overall.damage);

            int32_t kills = 0, deaths = 0, selfkills = 0;
            // Reset because means of death have a numbering of their own, and their rows must
            // ascend from the start again.
            previous = -1;
            for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath) {
                EXPECT_GT(row.meansOfDeath, previous);
                // A row may hold deaths alone, as for a victim, so one nonzero count of the three
                // is enough.
                EXPECT_TRUE(row.kills != 0 || row.deaths != 0 || row.selfkills != 0);
                previous = row.meansOfDeath;
                kills += row.kills;
                deaths += row.deaths;
                selfkills += row.selfkills;
            }
            EXPECT_EQ(kills, player.kills);
            EXPECT_EQ(deaths, player.deaths);
            EXPECT_EQ(selfkills, player.selfkills);
            for (const kettlewick::WeaponFigures& row : player.weapons)
                weaponsFired.insert(row.weapon);
            for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath)
                meansCounted.insert(row.meansOfDeath);
        }
        // The match is large enough for the sums to mean something.
        EXPECT_GE(weaponsFired.size(), 3u);
        EXPECT_GE(meansCounted.size(), 3u);
    }
}

constexpr int32_t A = 0;  // slot 0, team 1
constexpr int32_t B = 1;  // slot 1, team 2
constexpr int32_t kMp40 = 3;
constexpr int32_t kThompson = 8;
constexpr int32_t kUnnamedWeapon = 200;  // above the tables of names and of counters
// Impact point of the hits on B: his place in the duel, raised by 40 on the third axis.
constexpr Vec3 kAtB = {500, 0, 40};

// A fires the MP40 (a hit and a miss), switches to the Thompson mid-fight (two hits),
// then to a weapon number nobody named (one hit), and kills B with the MP40's means.
TEST(WeaponFigures, SwitchingWeaponMidFightPutsEachWeaponsShotsInItsOwnRow) {
    CombatMatch m(Mod::Etpro, {{A, 1}, {B, 2}});
    m.Place(A, {0, 0, 0}, 0, kMp40);
    m.Place(B, {500, 0, 0}, 0, kThompson);
    m.Snap(kT0, {FleshHit(Mod::Etpro, 100, A, B, kAtB)});
    m.Snap(kT0 + 200, {WallHit(Mod::Etpro, 101, A, {600, 0, 0})});
    // Changed between two snapshots, so the impact at kT0 + 400 is the first one counted for the
    // Thompson.
    m.Body(A).weapon = kThompson;
    m.Snap(kT0 + 400, {FleshHit(Mod::Etpro, 102, A, B, kAtB)});
    m.Snap(kT0 + 600, {FleshHit(Mod::Etpro, 103, A, B, kAtB, gen::kHitKindHead)});
    m.Body(A).weapon = kUnnamedWeapon;
    m.Snap(kT0 + 800, {FleshHit(Mod::Etpro, 104, A, B, kAtB)});
    // The victim comes first, then the attacker, then the means: A kills B with 9, and on the next
    // line A is both, which makes a selfkill with 26.
    m.Snap(kT0 + 1000, {Obituary(Mod::Etpro, 105, B, A, 9)});
    m.Snap(kT0 + 1200, {Obituary(Mod::Etpro, 106, A, A, 26)});

    const kettlewick::Outcome outcome =
        kettlewick::PlayMemory(m.bytes().data(), m.bytes().size(), "duel");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    ASSERT_EQ(outcome.match.players.size(), 2u);
    const Player& a = outcome.match.players[0];
    const Player& b = outcome.match.players[1];

    // Must stop the test on a mismatch, because the loop below indexes expected by the size of
    // a.weapons.
    ASSERT_EQ(a.weapons.size(), 3u);
    struct Row {
        int32_t weapon, shots, hits, headshots;
    };
    // Traced from the snapshots: the MP40 has one flesh and one wall impact, so 2 shots and 1 hit;
    // the Thompson has two flesh impacts, one to the head, so 2, 2 and 1; weapon 200 has a single
    // flesh impact. Rows come by weapon number: 3, 8, 200.
    const Row expected[] = {{kMp40, 2, 1, 0}, {kThompson, 2, 2, 1}, {kUnnamedWeapon, 1, 1, 0}};
    for (size_t i = 0; i < a.weapons.size(); ++i) {
        SCOPED_TRACE(expected[i].weapon);
        EXPECT_EQ(a.weapons[i].weapon, expected[i].weapon);
        EXPECT_EQ(a.weapons[i].window.shots, expected[i].shots);
        EXPECT_EQ(a.weapons[i].window.hits, expected[i].hits);
        EXPECT_EQ(a.weapons[i].window.headshots, expected[i].headshots);
    }
    // The unnamed weapon has no base damage; both guns have.
    EXPECT_GT(a.weapons[0].window.damage, 0);
    // Two Thompson hits, one of them to the head, against a single MP40 hit.
    EXPECT_GT(a.weapons[1].window.damage, a.weapons[0].window.damage);
    EXPECT_EQ(a.weapons[2].window.damage, 0);
    // B holds a Thompson but never fires, and holding alone makes no row.
    EXPECT_TRUE(b.weapons.empty());

    ASSERT_EQ(a.meansOfDeath.size(), 2u);
    EXPECT_EQ(a.meansOfDeath[0].meansOfDeath, 9);
    EXPECT_EQ(a.meansOfDeath[0].kills, 1);
    EXPECT_EQ(a.meansOfDeath[1].meansOfDeath, 26);
    EXPECT_EQ(a.meansOfDeath[1].selfkills, 1);
    ASSERT_EQ(b.meansOfDeath.size(), 1u);
    EXPECT_EQ(b.meansOfDeath[0].meansOfDeath, 9);
    EXPECT_EQ(b.meansOfDeath[0].deaths, 1);
}

// A number outside the tables gets a label and key made from the number itself. The cases sit on
// both sides of the tables' ends: 49 and 50 for weapons, 64 and 65 for means, and -1 below the
// start.
TEST(WeaponFigures, EveryNumberHasALabelAndAKey) {
    struct Case {
        bool weapon;
        int32_t number;
        const char* label;
        const char* key;
    };
    const Case cases[] = {
        {true, 0, "none", "none"},
        {true, 3, "MP40", "mp40"},
        {true, 49, "Mobile MG42 (set up)", "mobile_mg42_set"},
        {true, 50, "weapon 50", "weapon_50"},
        {true, 200, "weapon 200", "weapon_200"},
        {true, -1, "weapon -1", "weapon_-1"},
        {false, 0, "unknown", "unknown"},
        {false, 9, "MP40", "mp40"},
        {false, 64, "switched team", "switch_team"},
        {false, 65, "means 65", "means_65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // The two numberings are separate: the MP40 is weapon 3 but means of death 9, so the flag
        // picks the table.
        const kettlewick::NumberName name =
            c.weapon ? kettlewick::WeaponName(c.number) : kettlewick::MeansOfDeathName(c.number);
        EXPECT_EQ(name.label, c.label);
        EXPECT_EQ(name.key, c.key);
    }
}

// A context reused for the next demo starts that demo's per-weapon rows from zero.
TEST(WeaponFigures, AReplayerStartsEachDemoFromEmptyRows) {
    // The first demo is a different match under another modification, so leftovers would show as
    // extra rows or higher counts in the second.
    const std::vector<uint8_t> first = gen::GenerateMatch({gen::Modification::Etpro, 3, 60, 8});
    const std::vector<uint8_t> second = gen::GenerateMatch({gen::Modification::Jaymod, 4, 30, 4});
    kettlewick::Replayer replayer;
    // The outcome is dropped: this run is here only to fill the replayer's state.
    replayer.PlayMemory(first.data(), first.size(), "first");
    const kettlewick::Outcome reused = replayer.PlayMemory(second.data(), second.size(), "second");
    const kettlewick::Outcome fresh = kettlewick::PlayMemory(second.data(), second.size(), "second");
    ASSERT_TRUE(reused.ok()) << reused.error;
    ASSERT_EQ(reused.match.players.size(), fresh.match.players.size());
    for (size_t i = 0; i < fresh.match.players.size(); ++i) {
        const Player& r = reused.match.players[i];
        const Player& f = fresh.match.players[i];
        // The sizes must agree before the loop may index both lists with w.
        ASSERT_EQ(r.weapons.size(), f.weapons.size());
        for (size_t w = 0; w < f.weapons.size(); ++w) {
            EXPECT_EQ(r.weapons[w].weapon, f.weapons[w].weapon);
            EXPECT_EQ(r.weapons[w].window.shots, f.weapons[w].window.shots);
            EXPECT_EQ(r.weapons[w].window.damage, f.weapons[w].window.damage);
        }
        ASSERT_EQ(r.meansOfDeath.size(), f.meansOfDeath.size());
        for (size_t k = 0; k < f.meansOfDeath.size(); ++k) {
            EXPECT_EQ(r.meansOfDeath[k].meansOfDeath, f.meansOfDeath[k].meansOfDeath);
            EXPECT_EQ(r.meansOfDeath[k].kills, f.meansOfDeath[k].kills);
            EXPECT_EQ(r.meansOfDeath[k].deaths, f.meansOfDeath[k].deaths);
        }
    }
}

}  // namespace
}  // namespace kw::test
