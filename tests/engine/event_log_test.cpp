// The event log holds the events behind every counter: summed up per player it gives
// back the report's figures, and asking for it changes nothing else.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"

namespace kw::test {
namespace {

using kettlewick::Match;

// One player's figures, added up from single events. The zero defaults matter: std::map's
// operator[] creates an entry at a slot's first mention, so a player without events compares as
// all zeros.
struct Sums {
    int32_t given = 0, received = 0, oneOnOne = 0, backSide = 0, crossfire = 0, underFire = 0;
    int32_t hits = 0, headshots = 0, kills = 0, deaths = 0, selfkills = 0;
};

// Keyed by slot for shooters and targets alike, so one hit touches two entries: 20 damage from
// slot 1 to slot 4 adds 20 to given of 1 and to received of 4.
std::map<int32_t, Sums> SumsFromTheLog(const Match& match) {
    std::map<int32_t, Sums> sums;
    for (const kettlewick::Hit& hit : match.hits) {
        // This reference stays valid when the target's entry is inserted below, since std::map
        // never moves its elements.
        Sums& shooter = sums[hit.shooterSlot];
        shooter.hits += 1;
        shooter.headshots += hit.headshot ? 1 : 0;
        shooter.given += hit.damage;
        sums[hit.targetSlot].received += hit.damage;
        // The situations are separate bits, so one hit may count under several: 20 damage flagged
        // both one-on-one and crossfire goes into both sums, and the four need not add up to
        // given.
        if ((hit.situations & kettlewick::kHitOneOnOne) != 0) shooter.oneOnOne += hit.damage;
        if ((hit.situations & kettlewick::kHitBackSide) != 0) shooter.backSide += hit.damage;
        if ((hit.situations & kettlewick::kHitCrossfire) != 0) shooter.crossfire += hit.damage;
        if ((hit.situations & kettlewick::kHitUnderFire) != 0) shooter.underFire += hit.damage;
        // Such a hit has already counted as a hit, and as a headshot if flagged, but must carry no
        // damage.
        if (hit.teamHit || hit.corpseHit) {
            EXPECT_EQ(hit.damage, 0);
        }
    }
    for (const kettlewick::Obituary& obituary : match.obituaries) {
        // A selfkill is counted on its own and adds neither a kill nor a death.
        if (obituary.attackerSlot == obituary.victimSlot) {
            sums[obituary.attackerSlot].selfkills += 1;
        } else {
            sums[obituary.attackerSlot].kills += 1;
            sums[obituary.victimSlot].deaths += 1;
        }
    }
    return sums;
}

TEST(EventLog, SumsGiveBackEveryPlayersFigures) {
    using gen::Modification;
    for (const Modification mod :
         {Modification::Etpro, Modification::Jaymod, Modification::Silent, Modification::Etpub}) {
        SCOPED_TRACE(gen::ModificationName(mod));
        const std::vector<uint8_t> demo = gen::GenerateMatch({mod, 7, 90, 10});
        // The same bytes are played without and with the log, so a difference in the report text
        // could only come from asking for it.
        const kettlewick::Outcome plain = kettlewick::PlayMemory(demo.data(), demo.size(), "m");
        const kettlewick::Outcome logged =
            kettlewick::PlayMemory(demo.data(), demo.size(), "m", {.eventLog = true});
        ASSERT_TRUE(logged.ok()) << logged.error;
        EXPECT_EQ(kettlewick::FormatProgramOutput(logged), kettlewick::FormatProgramOutput(plain));
        EXPECT_FALSE(plain.match.hasEventLog);
        EXPECT_TRUE(plain.match.hits.empty());
        ASSERT_TRUE(logged.match.hasEventLog);
        ASSERT_FALSE(logged.match.hits.empty());
        ASSERT_FALSE(logged.match.obituaries.empty());

        std::map<int32_t, Sums> sums = SumsFromTheLog(logged.match);
        for (const kettlewick::Player& player : logged.match.players) {
            SCOPED_TRACE(player.slot);
            const Sums& s = sums[player.slot];
            EXPECT_EQ(s.given, player.damage.total.given);
            EXPECT_EQ(s.received, player.damage.total.received);
            EXPECT_EQ(s.oneOnOne, player.damage.oneOnOne.given);
            EXPECT_EQ(s.backSide, player.damage.backSide.given);
            EXPECT_EQ(s.crossfire, player.damage.crossfire.given);
            EXPECT_EQ(s.underFire, player.damage.underFire.given);
            EXPECT_EQ(s.hits, player.accuracy.overall.hits);
            EXPECT_EQ(s.headshots, player.accuracy.overall.headshots);
            EXPECT_EQ(s.kills, player.kills);
            EXPECT_EQ(s.deaths, player.deaths);
            EXPECT_EQ(s.selfkills, player.selfkills);
        }
        int positioned = 0;
        for (const kettlewick::Obituary& obituary : logged.match.obituaries) {
            EXPECT_GE(obituary.meansOfDeath, 0);
            // The position is optional for a single obituary; the test asks only that at least one
            // in the match has it.
            positioned += obituary.victimPosition.has_value() ? 1 : 0;
        }
        EXPECT_GT(positioned, 0) << "victims stand in the snapshot that reports their death";
    }
}

}  // namespace
}  // namespace kw::test
