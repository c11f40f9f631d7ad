// Whole generated matches of every modification: the tallies must add up, and scenery
// must not move them; a match where everyone plays has every client firing.

#include <gtest/gtest.h>

#include "match/players.h"
#include "match_generator.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

void ExpectOrdered(const AccuracyTally& group, const char* name, int32_t slot) {
    EXPECT_LE(group.headshots, group.hits) << name << " slot " << slot;
    EXPECT_LE(group.hits, group.shots) << name << " slot " << slot;
    EXPECT_GE(group.headshots, 0) << name << " slot " << slot;
}

TEST(Invariants, GeneratedMatchesAddUp) {
    using gen::Modification;
    for (const Modification mod :
         {Modification::Etpro, Modification::Jaymod, Modification::Silent, Modification::Etpub}) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << gen::ModificationName(mod) << " seed " << seed);
            const RunResult result = RunDemoInProcess(gen::GenerateMatch({mod, seed, 60, 10}));
            ASSERT_EQ(result.status, 0) << result.output;

            int64_t given = 0, received = 0, kills = 0, deaths = 0, hits = 0, headshots = 0;
            for (int32_t slot = 0; slot < MAX_PLAYER_RECORDS; ++slot) {
                const PlayerTally& t = LastReplay().combat.tallies[static_cast<size_t>(slot)];
                EXPECT_EQ(t.damageTotal.given,
                          t.damageCrossfire.given + t.damage1on1.given + t.damageBackSide.given)
                    << "slot " << slot;
                EXPECT_EQ(
                    t.damageTotal.received,
                    t.damageCrossfire.received + t.damage1on1.received + t.damageBackSide.received)
                    << "slot " << slot;
                EXPECT_EQ(t.accuracyOverall.damage, t.damageTotal.given) << "slot " << slot;
                ExpectOrdered(t.accuracyOverall, "overall", slot);
                ExpectOrdered(t.accuracy1on1, "1on1", slot);
                ExpectOrdered(t.accuracyUnderFire, "under fire", slot);
                given += t.damageTotal.given;
                received += t.damageTotal.received;
                kills += t.kills;
                deaths += t.deaths;
                hits += t.accuracyOverall.hits;
                headshots += t.accuracyOverall.headshots;
            }
            // Every hit and every kill names two players with a row.
            EXPECT_EQ(given, received);
            EXPECT_EQ(kills, deaths);
            // The match is no empty one.
            EXPECT_GT(hits, 20);
            // Jaymod and silent show headshots of the recording player only.
            if (mod == Modification::Etpro || mod == Modification::Etpub) {
                EXPECT_GT(headshots, 0);
            }
            EXPECT_GT(kills, 0);
        }
    }
}

TEST(Invariants, SceneryLeavesTheFiguresAsTheyWere) {
    // Scenery puts 150 entities between the players and the events of every snapshot,
    // carried unchanged for the whole match or changed in every snapshot; the players'
    // match is the same, so every figure of the report must be too.
    using gen::Modification;
    for (const Modification mod :
         {Modification::Etpro, Modification::Jaymod, Modification::Silent, Modification::Etpub}) {
        const RunResult plain = RunDemoInProcess(gen::GenerateMatch({mod, 4, 45, 12}));
        ASSERT_EQ(plain.status, 0) << plain.output;
        for (const int32_t change : {0, 100}) {
            SCOPED_TRACE(testing::Message() << gen::ModificationName(mod) << " " << change << "%");
            const RunResult result =
                RunDemoInProcess(gen::GenerateMatch({mod, 4, 45, 12, 150, change}));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, plain.output);
        }
    }
}

TEST(Invariants, EveryonePlaysPutsEveryClientInTheFight) {
    // Ten clients: by default the last only watches and others leave or come back (a
    // return takes a row of its own); with everyonePlays ten rows shoot, one per client.
    for (const bool everyone : {false, true}) {
        SCOPED_TRACE(everyone ? "everyone plays" : "default roster");
        gen::MatchOptions options{gen::Modification::Etpro, 5, 60, 10};
        options.everyonePlays = everyone;
        const RunResult result = RunDemoInProcess(gen::GenerateMatch(options));
        ASSERT_EQ(result.status, 0) << result.output;
        int32_t shooters = 0;
        for (const PlayerTally& t : LastReplay().combat.tallies)
            shooters += t.accuracyOverall.shots > 0 ? 1 : 0;
        if (everyone) {
            EXPECT_EQ(shooters, 10);
        } else {
            EXPECT_NE(shooters, 10);
        }
    }
}

}  // namespace
}  // namespace kw::test
