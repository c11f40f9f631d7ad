// The synthetic match generator: arena matches keep the bytes they always had, the truth
// beside a demo is what the engine reads from it, and on layouts players keep to the
// walkable areas, walk up and down stairs, fight, die and come back. Hidden skills of 1
// change no byte, and over a season the engine's figures follow them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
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
        // Skills of 1 are no skills at all.
        MatchOptions average = run.options;
        average.skills.assign(static_cast<size_t>(run.options.players), 1.0);
        EXPECT_EQ(GenerateMatch(average, run.names), bytes);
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

// Spearman's rank correlation of two equally long series (ties take their mean rank).
double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
    auto ranks = [](const std::vector<double>& values) {
        std::vector<double> rank(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            double below = 0, equal = 0;
            for (const double other : values) {
                below += other < values[i] ? 1 : 0;
                equal += other == values[i] ? 1 : 0;
            }
            rank[i] = below + (equal + 1) / 2;
        }
        return rank;
    };
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    const double mean = (static_cast<double>(a.size()) + 1) / 2;
    double cov = 0, va = 0, vb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        cov += (ra[i] - mean) * (rb[i] - mean);
        va += (ra[i] - mean) * (ra[i] - mean);
        vb += (rb[i] - mean) * (rb[i] - mean);
    }
    return cov / std::sqrt(va * vb);
}

struct Figures {
    int32_t kills = 0, deaths = 0, damage = 0;
    int64_t playedMs = 0;
    double killsPerDeath() const { return kills / std::max(1.0, static_cast<double>(deaths)); }
    double damagePerMinute() const {
        return damage * 60000.0 / std::max(1.0, static_cast<double>(playedMs));
    }
};

// What the engine counts for each player of the outcome, by name as sent, added to `into`.
void AddFigures(const kettlewick::Outcome& outcome, std::map<std::string, Figures>& into) {
    for (const kettlewick::Player& player : outcome.match.players) {
        Figures& f = into[player.nameAsSent];
        f.kills += player.kills;
        f.deaths += player.deaths;
        f.damage += player.damage.total.given;
        f.playedMs += player.timeInPlayMs.value_or(0);
    }
}

// Eight players, all in each of a dozen matches of two to four minutes, with skills
// spread from 0.6 to 1.4: over the season the engine's kills per death and damage per
// minute rank them by skill; a single match still is largely luck.
TEST(MatchGenerator, SeasonFiguresFollowTheHiddenSkills) {
    SeasonOptions options;
    options.seed = 5;
    options.matches = 12;
    options.pool = 8;
    options.minPlayers = 8;
    options.maxPlayers = 8;
    options.seconds = 240;
    options.minSkill = 0.6;
    options.maxSkill = 1.4;
    const std::vector<SeasonPlayer> pool = SeasonPool(options);
    std::map<std::string, Figures> season;
    double lowestInOneMatch = 1;
    for (const SeasonMatch& match : GenerateSeason(options)) {
        const kettlewick::Outcome outcome =
            kettlewick::PlayMemory(match.bytes.data(), match.bytes.size(), match.fileName, {});
        ASSERT_TRUE(outcome.ok()) << match.fileName << ": " << outcome.error;
        AddFigures(outcome, season);
        std::map<std::string, Figures> one;
        AddFigures(outcome, one);
        std::vector<double> skills, killsPerDeath;
        for (const SeasonPlayer& player : pool) {
            if (!one.contains(player.name)) continue;
            skills.push_back(player.skill);
            killsPerDeath.push_back(one[player.name].killsPerDeath());
        }
        lowestInOneMatch = std::min(lowestInOneMatch, Spearman(skills, killsPerDeath));
    }
    std::vector<double> skills, killsPerDeath, damagePerMinute;
    for (const SeasonPlayer& player : pool) {
        ASSERT_TRUE(season.contains(player.name)) << player.name;
        const Figures& f = season[player.name];
        skills.push_back(player.skill);
        killsPerDeath.push_back(f.killsPerDeath());
        damagePerMinute.push_back(f.damagePerMinute());
    }
    EXPECT_GE(Spearman(skills, killsPerDeath), 0.8);
    EXPECT_GE(Spearman(skills, damagePerMinute), 0.8);
    EXPECT_LT(lowestInOneMatch, 0.6);
}

TEST(MatchGenerator, SeasonPoolSpreadsTheSkillsOverDistinctNames) {
    SeasonOptions options;
    options.pool = 40;  // past the 32 names of the roster
    options.minSkill = 0.5;
    options.maxSkill = 1.5;
    const std::vector<SeasonPlayer> pool = SeasonPool(options);
    ASSERT_EQ(pool.size(), 40u);
    std::set<std::string> names;
    std::vector<double> skills;
    for (const SeasonPlayer& player : pool) {
        names.insert(player.name);
        EXPECT_EQ(player.name.find('^'), std::string::npos) << player.name;
        EXPECT_NE(player.name, kSeasonWatcher);
        skills.push_back(player.skill);
    }
    EXPECT_EQ(names.size(), 40u);
    EXPECT_TRUE(names.contains("Ashfall2"));
    std::sort(skills.begin(), skills.end());
    EXPECT_EQ(skills.front(), 0.5);
    EXPECT_EQ(skills.back(), 1.5);
    for (size_t i = 1; i < skills.size(); ++i)
        EXPECT_NEAR(skills[i] - skills[i - 1], 1.0 / 39, 0.0011);
    // Dealt in an order of the seed's.
    options.seed = 2;
    const std::vector<SeasonPlayer> other = SeasonPool(options);
    EXPECT_TRUE(std::any_of(
        pool.begin(), pool.end(),
        [&, i = size_t{0}](const SeasonPlayer& p) mutable { return p.skill != other[i++].skill; }));
}

// The date and time of a file name's start as seconds since 1970, read by the C library.
std::string DateOfName(int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm civil{};
    gmtime_r(&time, &civil);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &civil);
    return text;
}

TEST(MatchGenerator, SeasonMatchesFollowOneAnotherAmongThePool) {
    SeasonOptions options;
    options.seed = 9;
    options.matches = 40;
    options.pool = 20;
    options.firstDay = *ParseSeasonDay("2028-02-28");
    std::map<std::string, double> skillOf;
    for (const SeasonPlayer& player : SeasonPool(options))
        skillOf[player.name] = player.skill;
    const std::vector<SeasonMatch> season = PlanSeason(options);
    ASSERT_EQ(season.size(), 40u);
    EXPECT_EQ(season.front().fileName.substr(0, 13), "2028-02-28-20");
    std::set<Layout> layouts;
    std::set<std::string> days;
    for (size_t i = 0; i < season.size(); ++i) {
        const SeasonMatch& match = season[i];
        SCOPED_TRACE(match.fileName);
        EXPECT_TRUE(match.bytes.empty());
        EXPECT_EQ(match.fileName,
                  DateOfName(match.startSeconds) + "-" + match.options.map + ".dem");
        days.insert(match.fileName.substr(0, 10));
        if (i > 0) {
            const SeasonMatch& before = season[i - 1];
            EXPECT_GT(match.startSeconds, before.startSeconds + before.options.seconds);
            EXPECT_LT(before.fileName, match.fileName);
        }
        EXPECT_GE(match.options.seconds, options.seconds / 2);
        EXPECT_LE(match.options.seconds, options.seconds);
        layouts.insert(match.options.layout);
        // 8 to 16 of the pool, each once, with his skill; then the one who watches.
        ASSERT_EQ(match.options.players, static_cast<int32_t>(match.names.size()));
        ASSERT_EQ(match.names.back(), kSeasonWatcher);
        ASSERT_EQ(match.options.skills.size(), match.names.size() - 1);
        EXPECT_GE(match.options.skills.size(), 8u);
        EXPECT_LE(match.options.skills.size(), 16u);
        std::set<std::string> names;
        for (size_t c = 0; c < match.options.skills.size(); ++c) {
            names.insert(match.names[c]);
            ASSERT_TRUE(skillOf.contains(match.names[c])) << match.names[c];
            EXPECT_EQ(match.options.skills[c], skillOf[match.names[c]]);
        }
        EXPECT_EQ(names.size(), match.options.skills.size());
    }
    // Past the leap day, a few matches an evening.
    EXPECT_EQ(season.back().fileName.substr(0, 8), "2028-03-");
    EXPECT_GE(days.size(), 5u);
    EXPECT_EQ(layouts.size(), 4u);
    // A shorter season is the start of a longer one.
    options.matches = 7;
    const std::vector<SeasonMatch> start = PlanSeason(options);
    ASSERT_EQ(start.size(), 7u);
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_EQ(start[i].fileName, season[i].fileName);
        EXPECT_EQ(start[i].names, season[i].names);
        EXPECT_EQ(start[i].options.seed, season[i].options.seed);
    }
}

TEST(MatchGenerator, SeasonDaysAreDatesFrom1970On) {
    const struct {
        const char* text;
        std::optional<int64_t> days;
    } cases[] = {
        {"1970-01-01", 0},
        {"2026-03-02", SeasonOptions{}.firstDay},
        {"2028-02-29", 21243},
        {"2027-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-04-31", std::nullopt},
        {"2026-3-02", std::nullopt},
        {"2026-03-02x", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSeasonDay(c.text), c.days) << c.text;
}

}  // namespace
}  // namespace kw::gen
