// The track: one sample per player the hit attribution finds in each snapshot, exactly
// the decoded values, kept only when asked for and up to the error of a damaged demo.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"
#include "support/demo_writer.h"

namespace kw::test {
namespace {

using kettlewick::Track;

struct Sample {
    // Equality is defaulted, so floats compare exactly, with no tolerance. The rows written out in
    // the tests follow this member order, yaw before pitch, which is the reverse of the order the
    // angles have in the messages.
    int32_t time, client, slot, team, dead, weapon;
    float x, y, z, yaw, pitch;
    bool operator==(const Sample&) const = default;
};

// Turns the track's parallel columns into rows, so that whole tracks compare with one ==. A sample
// holds no time of its own: SnapshotOf(i) gives the index of its snapshot, and that index looks up
// the server time.
std::vector<Sample> SamplesOf(const Track& track) {
    std::vector<Sample> samples;
    for (size_t i = 0; i < track.size(); ++i) {
        samples.push_back({track.snapshotTimes[track.SnapshotOf(i)], track.clientNum[i],
                           track.slot[i], track.team[i], track.dead[i], track.weapon[i],
                           track.x[i], track.y[i], track.z[i], track.yaw[i], track.pitch[i]});
    }
    return samples;
}

kettlewick::Outcome Play(const std::vector<uint8_t>& demo, kettlewick::Options options) {
    return kettlewick::PlayMemory(demo.data(), demo.size(), "t", options);
}

// Alice (client 0) records; Bob and Carol play; Dave only watches; client 5 has an entity
// but no config string.
std::vector<uint8_t> SmallMatch() {
    MatchEncoder match;
    match.Gamestate({{0, "\\sv_hostname\\Track\\gamename\\etpro\\mod_version\\3.2.6"},
                     {689, PlayerInfo("Alice", 1)},
                     {690, PlayerInfo("^4Bob", 2)},
                     {691, PlayerInfo("Carol", 2)},
                     {692, PlayerInfo("Dave", 3)}});
    // The one frame is reused for all four snapshots, so whatever isn't assigned again carries
    // over. Alice's origin and angles stay as set here to the end.
    SnapshotFrame frame;
    frame.serverTime = 5000;
    frame.playerState.clientNum = 0;
    frame.playerState.statusValues[0] = 100;
    frame.playerState.eFlags = 1;  // health says alive, whatever the flag says
    frame.playerState.weapon = 8;
    frame.playerState.origin = {10.5f, -20.25f, 30};
    // Pitch comes first, then yaw: these come out as yaw 90.125 and pitch -5.5 in the expected
    // samples.
    frame.playerState.viewangles = {-5.5f, 90.125f, 0};
    EntityState bob = PlayerEntity(1, {100, 200, 300}, {1.5f, 45.0f, 0}, 3);
    // Shares client number 2 with the entity below but has another position and weapon. Neither 1,
    // 2, 3 nor weapon 3 may turn up in Carol's samples.
    EntityState carolOld = PlayerEntity(2, {1, 2, 3}, {0, 0, 0}, 3);
    // The last argument makes her dead: her samples expect dead 1. 400.0001f and 359.9f have no
    // exact binary form, so any rounding on the way into the track would show.
    EntityState carol = PlayerEntity(2, {400.0001f, -500, 64}, {12, 359.9f, 0}, 10, true);
    carol.number = 40;  // the later of two entities with client number 2, in ring order
    EntityState notAPlayer = PlayerEntity(3, {9, 9, 9}, {0, 0, 0}, 1);
    notAPlayer.number = 41;
    // Carries client number 3, which has a config string (Dave), so the entity type alone is what
    // keeps it from giving him a sample.
    notAPlayer.eType = 2;
    EntityState stranger = PlayerEntity(5, {7, 7, 7}, {0, 0, 0}, 1);
    frame.entities = {bob, carolOld, stranger, carol, notAPlayer};
    match.Snapshot(frame);

    // Bob is not sent; Alice's health is gone; an entity of her own number stands for her.
    frame.serverTime = 5050;
    // With no health left Alice's sample at 5050 is dead although her flag is now clear, the
    // opposite of the first snapshot. Position and weapon still come from the player state.
    frame.playerState.statusValues[0] = 0;
    frame.playerState.eFlags = 0;
    frame.entities = {carol};
    match.Snapshot(frame);
    // The entity wins over the player state: at 5100 Alice is at -1, -2, -3 with weapon 7, and
    // alive although the health in the player state is still 0.
    frame.entities = {PlayerEntity(0, {-1, -2, -3}, {4, 5, 6}, 7), carol};
    frame.serverTime = 5100;
    match.Snapshot(frame);

    // Bob is renamed and seen again; the server's clock goes back.
    match.ServerCommand("cs 690 \"" + PlayerInfo("Robert", 2) + "\"");
    // Below the 5100 before it, so snapshot times aren't sorted and a time can't serve as a search
    // key. The rename was written first and so already holds in this snapshot, index 3.
    frame.serverTime = 100;
    frame.playerState.statusValues[0] = 50;
    frame.entities = {bob};
    match.Snapshot(frame);
    match.demo().EndMarker();
    return match.bytes();
}

TEST(Track, SamplesEveryPlayerTheHitAttributionFinds) {
    const std::vector<uint8_t> demo = SmallMatch();
    const kettlewick::Outcome plain = Play(demo, {});
    const kettlewick::Outcome tracked = Play(demo, {.track = true});
    ASSERT_TRUE(tracked.ok()) << tracked.error;
    // Tracking must not change what the program prints.
    EXPECT_EQ(kettlewick::FormatProgramOutput(tracked), kettlewick::FormatProgramOutput(plain));
    EXPECT_FALSE(plain.match.hasTrack);
    EXPECT_TRUE(plain.match.track.snapshotTimes.empty());
    ASSERT_TRUE(tracked.match.hasTrack);

    const Track& track = tracked.match.track;
    EXPECT_TRUE(track.complete);
    EXPECT_EQ(track.snapshotTimes, (std::vector<int32_t>{5000, 5050, 5100, 100}));
    // Entry s is the index of snapshot s's first sample, and its samples run up to the next entry.
    // Snapshot 1 has samples 3 and 4; the last one has no next entry and runs from 7 to the
    // track's size, 9.
    EXPECT_EQ(track.snapshotFirstSample, (std::vector<uint32_t>{0, 3, 5, 7}));
    const std::vector<Sample> expected = {
        {5000, 0, 0, 1, 0, 8, 10.5f, -20.25f, 30, 90.125f, -5.5f},
        {5000, 1, 1, 2, 0, 3, 100, 200, 300, 45, 1.5f},
        {5000, 2, 2, 2, 1, 10, 400.0001f, -500, 64, 359.9f, 12},
        {5050, 0, 0, 1, 1, 8, 10.5f, -20.25f, 30, 90.125f, -5.5f},
        {5050, 2, 2, 2, 1, 10, 400.0001f, -500, 64, 359.9f, 12},
        {5100, 0, 0, 1, 0, 7, -1, -2, -3, 5, 4},
        {5100, 2, 2, 2, 1, 10, 400.0001f, -500, 64, 359.9f, 12},
        {100, 0, 0, 1, 0, 8, 10.5f, -20.25f, 30, 90.125f, -5.5f},
        {100, 1, 1, 2, 0, 3, 100, 200, 300, 45, 1.5f},
    };
    EXPECT_EQ(SamplesOf(track), expected);

    // Dave never had an entity, client 5 no record: neither has a sample.
    ASSERT_EQ(track.names.size(), 4u);
    // An entry gives the index of the snapshot from which a slot bears a name, as "snapshot slot
    // name nameAsSent". Bob's shows the colour code gone from the first name and kept in the
    // second.
    const auto name = [&](size_t i) {
        const kettlewick::TrackName& entry = track.names[i];
        return std::to_string(entry.snapshot) + " " + std::to_string(entry.slot) + " " +
               entry.name + " " + entry.nameAsSent;
    };
    EXPECT_EQ(name(0), "0 0 Alice Alice");
    EXPECT_EQ(name(1), "0 1 Bob ^4Bob");
    EXPECT_EQ(name(2), "0 2 Carol Carol");
    // A rename adds an entry and leaves the old one; the slot stays 1, so samples before and after
    // still belong to one player.
    EXPECT_EQ(name(3), "3 1 Robert Robert");
}

// Checks two results of the same playback against each other: positions logged with an obituary
// must be those of the track's samples in the snapshot of that time.
TEST(Track, AgreesWithTheObituaryLog) {
    for (const gen::Modification mod : {gen::Modification::Etpro, gen::Modification::Etpub}) {
        SCOPED_TRACE(gen::ModificationName(mod));
        const std::vector<uint8_t> demo = gen::GenerateMatch({mod, 11, 120, 10});
        const kettlewick::Outcome outcome = Play(demo, {.eventLog = true, .track = true});
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        const Track& track = outcome.match.track;
        // Without enough obituaries the loop below would pass having compared little or nothing.
        ASSERT_GT(outcome.match.obituaries.size(), 10u);

        // The sample of a slot in a snapshot, or none.
        const auto sampleOf = [&](size_t snapshot, int32_t slot) -> std::optional<size_t> {
            const size_t end = snapshot + 1 < track.snapshotTimes.size()
                                   ? track.snapshotFirstSample[snapshot + 1]
                                   : track.size();
            for (size_t i = track.snapshotFirstSample[snapshot]; i < end; ++i)
                if (track.slot[i] == slot) return i;
            // A slot without a sample is a valid answer: the obituary must then have no position
            // either.
            return std::nullopt;
        };
        const auto position = [&](size_t i) {
            return kettlewick::Position{track.x[i], track.y[i], track.z[i]};
        };
        // Equal when both are absent, or both present with identical coordinates. The first test
        // has to come before the dereferences, since it rules out that just one is present.
        const auto same = [](const std::optional<kettlewick::Position>& logged,
                             const std::optional<kettlewick::Position>& tracked) {
            return logged.has_value() == tracked.has_value() &&
                   (!logged || (logged->x == tracked->x && logged->y == tracked->y &&
                                logged->z == tracked->z));
        };

        // Kept across obituaries and moved forward only, which needs them in order of time.
        // Several at the same time share one snapshot.
        size_t snapshot = 0;
        int deadAfter = 0;
        for (const kettlewick::Obituary& obituary : outcome.match.obituaries) {
            // Generated server times only go forward.
            while (track.snapshotTimes[snapshot] != obituary.serverTime) ++snapshot;
            const auto attacker = sampleOf(snapshot, obituary.attackerSlot);
            const auto victim = sampleOf(snapshot, obituary.victimSlot);
            EXPECT_TRUE(same(obituary.attackerPosition,
                             attacker ? std::optional(position(*attacker)) : std::nullopt));
            EXPECT_TRUE(same(obituary.victimPosition,
                             victim ? std::optional(position(*victim)) : std::nullopt));
            // The victim may be missing from the snapshots right after the death, so the search
            // goes on to the next one that has a sample of him. That first sample must be dead;
            // later ones may show him respawned.
            for (size_t later = snapshot + 1; later < track.snapshotTimes.size(); ++later) {
                if (const auto next = sampleOf(later, obituary.victimSlot)) {
                    EXPECT_EQ(track.dead[*next], 1) << "victim " << obituary.victimSlot << " at "
                                                    << obituary.serverTime;
                    ++deadAfter;
                    break;
                }
            }
        }
        // Victims with no later sample aren't counted, so this makes sure the check above really
        // ran.
        EXPECT_GT(deadAfter, 10);
    }
}

TEST(Track, ADamagedDemoKeepsItsTrackUpToTheError) {
    const std::vector<uint8_t> demo = gen::GenerateMatch({gen::Modification::Jaymod, 5, 30, 6});
    const kettlewick::Outcome whole = Play(demo, {.track = true});
    ASSERT_TRUE(whole.ok());
    const std::vector<Sample> all = SamplesOf(whole.match.track);
    // Shared by all rounds, so each playback after the first starts from what a cut demo left
    // behind.
    kettlewick::Replayer replayer;
    // The last cut takes off just 9 bytes, and that still has to cost at least one sample.
    for (const size_t cut : {demo.size() / 3, demo.size() / 2, demo.size() - 9}) {
        SCOPED_TRACE(cut);
        const kettlewick::Outcome damaged = Play({demo.begin(), demo.begin() + cut}, {.track = true});
        ASSERT_FALSE(damaged.ok());
        ASSERT_TRUE(damaged.match.hasTrack);
        const std::vector<Sample> prefix = SamplesOf(damaged.match.track);
        ASSERT_GT(prefix.size(), 0u);
        // Also keeps the comparison below within bounds, as std::equal reads as many elements of
        // the whole track as the prefix has.
        ASSERT_LT(prefix.size(), all.size());
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), all.begin()));
        // A context used before tracks the next demo afresh.
        const kettlewick::Outcome again =
            replayer.PlayMemory(demo.data(), cut, "t", {.track = true});
        EXPECT_EQ(SamplesOf(again.match.track), prefix);
        EXPECT_EQ(again.match.track.names.size(), damaged.match.track.names.size());
    }
    // The same context, now without the option: no samples of the tracked runs may be left over.
    const kettlewick::Outcome untracked = replayer.PlayMemory(demo.data(), demo.size(), "t");
    EXPECT_FALSE(untracked.match.hasTrack);
    EXPECT_EQ(untracked.match.track.size(), 0u);
}

// On every layout, what the generator wrote is what the track holds, sample for sample.
TEST(Track, IsTheGeneratorsTruthOnEveryLayout) {
    for (const gen::Layout layout :
         {gen::Layout::Arena, gen::Layout::Rooms, gen::Layout::Corridors, gen::Layout::Floors}) {
        SCOPED_TRACE(gen::LayoutName(layout));
        gen::MatchOptions options;
        options.seed = 21;
        options.seconds = 150;
        options.players = 10;
        // Client 1 records, so his samples are read from the player state and the others' from
        // entities; both ways are checked against the truth.
        options.recorder = 1;
        options.layout = layout;
        gen::MatchTruth truth;
        const std::vector<uint8_t> demo = gen::GenerateMatch(options, {}, &truth);
        const kettlewick::Outcome outcome = Play(demo, {.track = true});
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        const Track& track = outcome.match.track;

        ASSERT_EQ(track.snapshotTimes.size(), truth.snapshots.size());
        // Runs on through all snapshots without a reset. Comparing it with each snapshot's first
        // sample pins a missing or extra sample to the snapshot where it occurs.
        size_t i = 0;
        size_t deadSamples = 0;
        for (size_t s = 0; s < truth.snapshots.size(); ++s) {
            const gen::TruthSnapshot& snapshot = truth.snapshots[s];
            ASSERT_EQ(track.snapshotTimes[s], snapshot.serverTime);
            ASSERT_EQ(track.snapshotFirstSample[s], i);
            // Samples are paired by position alone, so the track must list a snapshot's players in
            // the truth's order, by ascending client.
            for (const gen::TruthSample& sample : snapshot.players) {
                ASSERT_LT(i, track.size());
                EXPECT_EQ(track.clientNum[i], sample.client);
                EXPECT_EQ(track.x[i], sample.position.x);
                EXPECT_EQ(track.y[i], sample.position.y);
                EXPECT_EQ(track.z[i], sample.position.z);
                EXPECT_EQ(track.yaw[i], sample.yaw);
                EXPECT_EQ(track.pitch[i], sample.pitch);
                EXPECT_EQ(track.dead[i] == 1, sample.dead) << "client " << sample.client << " at "
                                                          << snapshot.serverTime;
                EXPECT_EQ(track.weapon[i], sample.weapon);
                // A sampled player plays: his team is the one last announced.
                for (const gen::TeamSpell& spell : truth.teams) {
                    // A spell includes its join time and excludes its leave time, so at a change
                    // of team the new spell counts. One without a leave time lasts to the end.
                    if (spell.client == sample.client && spell.joinTime <= snapshot.serverTime &&
                        (!spell.leaveTime || snapshot.serverTime < *spell.leaveTime)) {
                        EXPECT_EQ(track.team[i], spell.team);
                    }
                }
                deadSamples += sample.dead ? 1 : 0;
                ++i;
            }
        }
        // Catches samples left over after the last snapshot, which the checks inside the loop
        // can't see.
        EXPECT_EQ(i, track.size());
        // Makes sure the dead flag was compared for dead players too, not just for living ones.
        EXPECT_GT(deadSamples, 0u);
    }
}

}  // namespace
}  // namespace kw::test
