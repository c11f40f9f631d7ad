// The synthetic match generator: arena matches keep the bytes they always had, the truth
// beside a demo is what the engine reads from it, and on layouts players keep to the
// walkable areas, walk up and down stairs, fight, die and come back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"
#include "writers/sha256.h"

namespace kw::gen {
namespace {

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
    const auto digest = kwstats::Sha256(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string hex;
    for (const uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// The team a config string gave the client at `time`; 0 when he had none.
int32_t TeamAt(const MatchTruth& truth, int32_t client, int32_t time) {
    for (const TeamSpell& spell : truth.teams) {
        if (spell.client == client && spell.joinTime <= time &&
            (!spell.leaveTime || time < *spell.leaveTime)) {
            return spell.team;
        }
    }
    return 0;
}

bool SpellStartsAt(const MatchTruth& truth, int32_t client, int32_t time) {
    for (const TeamSpell& spell : truth.teams) {
        if (spell.client == client && spell.joinTime == time) return true;
    }
    return false;
}

const TruthSample* SampleOf(const TruthSnapshot& snapshot, int32_t client) {
    for (const TruthSample& sample : snapshot.players) {
        if (sample.client == client) return &sample;
    }
    return nullptr;
}

// What a map drawn from positions needs: an area that holds the square of the margin
// around the position whole, at the position's height.
bool WellInside(Layout layout, Vec3 p) {
    constexpr float kHalf = kWallMargin - 1.0f;  // positions are rounded to whole units
    for (const Area& area : LayoutAreas(layout)) {
        if (p.x - kHalf >= area.minX && p.x + kHalf <= area.maxX && p.y - kHalf >= area.minY &&
            p.y + kHalf <= area.maxY && std::fabs(p.z - FloorHeight(area, p.x, p.y)) <= 0.5f) {
            return true;
        }
    }
    return false;
}

// The kwgen runs whose bytes were recorded (sha256sum of the file kwgen writes) before
// there were layouts and truths.
TEST(MatchGenerator, ArenaMatchesKeepTheirBytes) {
    struct Run {
        const char* kwgenArguments;
        MatchOptions options;
        std::vector<std::string> names;
        const char* sha256;
    };
    MatchOptions jaymod;
    jaymod.mod = Modification::Jaymod;
    jaymod.seed = 7;
    jaymod.seconds = 30;
    jaymod.players = 12;
    MatchOptions scenery;
    scenery.mod = Modification::Etpub;
    scenery.scenery = 40;
    scenery.everyonePlays = true;
    scenery.seconds = 20;
    MatchOptions recorder;
    recorder.recorder = 2;
    recorder.players = 5;
    recorder.seed = 3;
    MatchOptions named;
    named.mod = Modification::Silent;
    named.seconds = 60;
    const std::vector<Run> runs = {
        {"(defaults)", {}, {}, "0783854a555c737f6a4bacb15c138448823036a87ce3e52bd3db1406fc287b20"},
        {"--mod jaymod --seed 7 --seconds 30 --players 12",
         jaymod,
         {},
         "14634891d2fecc0faffca7d8937b566ce78b111b8cae8643b336ba945355195d"},
        {"--mod etpub --scenery 40 --everyone-plays --seconds 20",
         scenery,
         {},
         "226007aab3cb33ab19658d2196cc0fda5997d13bc130a9107f2c0317e838f896"},
        {"--recorder 2 --players 5 --seed 3",
         recorder,
         {},
         "7d1b0527208dea1c82066ae5699516fb144c5431602ff8cd5fcb520c6528677d"},
        {"--mod silent --seconds 60 --name Abe --name ^1Zed",
         named,
         {"Abe", "^1Zed"},
         "c963a0ff0e7414fa29d59698f04cea49ec3a6299543a83026c2a4e900c564836"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.kwgenArguments);
        const std::vector<uint8_t> bytes = GenerateMatch(run.options, run.names);
        EXPECT_EQ(Sha256Hex(bytes), run.sha256);
        MatchTruth truth;
        EXPECT_EQ(GenerateMatch(run.options, run.names, &truth), bytes);
        EXPECT_EQ(truth.snapshots.size(), static_cast<size_t>(run.options.seconds) * 20);
        EXPECT_FALSE(truth.teams.empty());
        for (const TruthSnapshot& snapshot : truth.snapshots) {
            for (const TruthSample& sample : snapshot.players)
                ASSERT_NE(AreaAt(Layout::Arena, sample.position), nullptr);
        }
    }
}

struct Generated {
    MatchOptions options;
    MatchTruth truth;
    kettlewick::Outcome outcome;
};

// One match of three minutes on the layout, played with the event log; generated once.
const Generated& MatchOn(Layout layout) {
    static std::map<Layout, Generated> matches;
    auto [it, fresh] = matches.try_emplace(layout);
    Generated& match = it->second;
    if (!fresh) return match;
    // Each layout with another modification, so that every event numbering is read.
    constexpr Modification kMods[] = {Modification::Etpro, Modification::Jaymod,
                                      Modification::Silent, Modification::Etpub};
    match.options.mod = kMods[static_cast<size_t>(layout)];
    match.options.seed = 21;
    match.options.seconds = 180;
    match.options.players = 10;
    match.options.recorder = 1;  // changes sides (and spawns again) half way through
    match.options.layout = layout;
    const std::vector<uint8_t> bytes = GenerateMatch(match.options, {}, &match.truth);
    match.outcome =
        kettlewick::PlayMemory(bytes.data(), bytes.size(), LayoutName(layout), {.eventLog = true});
    return match;
}

constexpr Layout kLayouts[] = {Layout::Arena, Layout::Rooms, Layout::Corridors, Layout::Floors};

TEST(MatchGenerator, TruthIsWhatTheEngineReads) {
    for (const Layout layout : kLayouts) {
        SCOPED_TRACE(LayoutName(layout));
        const Generated& match = MatchOn(layout);
        const MatchTruth& truth = match.truth;
        ASSERT_TRUE(match.outcome.ok()) << match.outcome.error;

        ASSERT_EQ(truth.snapshots.size(), 180u * 20u);
        std::map<int32_t, const TruthSnapshot*> byTime;
        for (size_t i = 0; i < truth.snapshots.size(); ++i) {
            const TruthSnapshot& snapshot = truth.snapshots[i];
            ASSERT_EQ(snapshot.serverTime, match.options.startTime + static_cast<int32_t>(i) * 50);
            byTime[snapshot.serverTime] = &snapshot;
            int32_t previous = -1;
            int32_t states = 0;
            for (const TruthSample& sample : snapshot.players) {
                ASSERT_GT(sample.client, previous);
                previous = sample.client;
                EXPECT_EQ(sample.playerState, sample.client == match.options.recorder);
                states += sample.playerState ? 1 : 0;
                const int32_t team = TeamAt(truth, sample.client, snapshot.serverTime);
                ASSERT_TRUE(team == 1 || team == 2)
                    << "client " << sample.client << " at " << snapshot.serverTime;
                ASSERT_NE(AreaAt(layout, sample.position), nullptr)
                    << sample.position.x << " " << sample.position.y << " " << sample.position.z;
            }
            ASSERT_EQ(states, 1);
        }
        // Who watches, joins late or leaves: the spells end where they are announced.
        std::set<int32_t> teams;
        for (const TeamSpell& spell : truth.teams) {
            teams.insert(spell.team);
            if (spell.leaveTime) {
                EXPECT_GT(*spell.leaveTime, spell.joinTime);
            }
        }
        EXPECT_EQ(teams, (std::set<int32_t>{1, 2, 3}));

        // The engine counts the obituaries of players' doing, the world's falls aside.
        std::vector<TruthDeath> deaths;
        for (const TruthDeath& death : truth.deaths) {
            if (death.attacker != kWorldEntity) deaths.push_back(death);
        }
        const std::vector<kettlewick::Obituary>& obituaries = match.outcome.match.obituaries;
        ASSERT_EQ(obituaries.size(), deaths.size());
        ASSERT_GE(deaths.size(), 20u);
        for (size_t i = 0; i < deaths.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(obituaries[i].serverTime, deaths[i].serverTime);
            EXPECT_EQ(obituaries[i].meansOfDeath, deaths[i].meansOfDeath);
            const TruthSample* victim =
                SampleOf(*byTime.at(deaths[i].serverTime), deaths[i].victim);
            ASSERT_NE(victim, nullptr);
            EXPECT_TRUE(victim->dead);
            // The victim's entity, or the recording player's player state.
            ASSERT_TRUE(obituaries[i].victimPosition.has_value());
            EXPECT_EQ(obituaries[i].victimPosition->x, victim->position.x);
            EXPECT_EQ(obituaries[i].victimPosition->y, victim->position.y);
            EXPECT_EQ(obituaries[i].victimPosition->z, victim->position.z);
        }
    }
}

TEST(MatchGenerator, PlayersWalkWellInsideTheLayout) {
    for (const Layout layout : {Layout::Rooms, Layout::Corridors, Layout::Floors}) {
        SCOPED_TRACE(LayoutName(layout));
        const Generated& match = MatchOn(layout);
        ASSERT_TRUE(match.outcome.ok()) << match.outcome.error;
        std::map<int32_t, TruthSample> last;  // each client's sample in the snapshot before
        std::map<float, int32_t> heights;
        int32_t respawns = 0;
        for (const TruthSnapshot& snapshot : match.truth.snapshots) {
            std::map<int32_t, TruthSample> now;
            for (const TruthSample& sample : snapshot.players) {
                now[sample.client] = sample;
                if (sample.dead) continue;
                const Vec3 p = sample.position;
                ASSERT_TRUE(WellInside(layout, p))
                    << "client " << sample.client << " at " << snapshot.serverTime << ": " << p.x
                    << " " << p.y << " " << p.z;
                heights[p.z] += 1;
                const auto before = last.find(sample.client);
                if (before == last.end()) continue;
                if (before->second.dead) {
                    respawns += 1;
                } else if (!SpellStartsAt(match.truth, sample.client, snapshot.serverTime)) {
                    // A step of a run (13 units, whole-unit positions), never a jump.
                    const Vec3 q = before->second.position;
                    ASSERT_LE(std::hypot(p.x - q.x, p.y - q.y), 14.5f)
                        << "client " << sample.client << " at " << snapshot.serverTime;
                    ASSERT_LE(std::fabs(p.z - q.z), 6.0f)
                        << "client " << sample.client << " at " << snapshot.serverTime;
                }
            }
            last = std::move(now);
        }
        EXPECT_GE(respawns, 10);
        if (layout == Layout::Floors) {
            // Both floors, and the stairs between them.
            EXPECT_GT(heights[24.0f], 1000);
            EXPECT_GT(heights[280.0f], 1000);
            EXPECT_GT(heights.size(), 100u);
        } else {
            EXPECT_EQ(heights.size(), 1u);
        }

        // They find each other and fight as in the arena.
        int32_t hits = 0, kills = 0;
        for (const kettlewick::Player& player : match.outcome.match.players) {
            hits += player.accuracy.overall.hits;
            kills += player.kills;
        }
        EXPECT_GE(hits, 200);
        EXPECT_GE(kills, 20);
    }
}

}  // namespace
}  // namespace kw::gen
