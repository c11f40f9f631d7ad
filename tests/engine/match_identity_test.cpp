// What a match says about itself: the map's name from the server info, the server's
// number for the map load from the system info, and the server time the recording spans.
// An archive tells recordings of one game apart from others by these, so an id read from
// the wrong string or a span left over from the demo before would merge two games.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"
#include "support/demo_writer.h"

namespace kw::test {
namespace {

constexpr const char* kServerInfo = "\\sv_hostname\\Host\\gamename\\etpro\\mod_version\\3.2.6";

// One gamestate per entry of `loads`, then a snapshot at each of `times`.
std::vector<uint8_t> Demo(const std::vector<std::map<int, std::string>>& loads,
                          const std::vector<int32_t>& times = {}) {
    MatchEncoder match;
    for (const std::map<int, std::string>& configs : loads)
        match.Gamestate(configs);
    for (const int32_t time : times) {
        SnapshotFrame frame;
        frame.serverTime = time;
        match.Snapshot(frame);
    }
    return match.bytes();
}

kettlewick::Match Played(const std::vector<uint8_t>& demo) {
    const kettlewick::Outcome outcome = kettlewick::PlayMemory(demo.data(), demo.size(), "demo");
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    return outcome.match;
}

TEST(MatchIdentity, MapAndServerIdAreReadFromTheirInfoStrings) {
    struct Case {
        const char* what;
        std::string serverInfo;
        std::optional<std::string> systemInfo;  // config string 1; none when empty
        std::string map;
        std::optional<int32_t> serverId;
    };
    const std::string info = kServerInfo;
    const std::vector<Case> cases = {
        {"both", info + "\\mapname\\oasis", "\\sv_serverid\\31337", "oasis", 31337},
        {"map as sent", info + "\\mapname\\^1Oa^7sis", "\\sv_serverid\\5", "^1Oa^7sis", 5},
        {"no map", info, "\\sv_serverid\\5", "", 5},
        {"key case-blind", info, "\\sv_pure\\1\\SV_SERVERID\\77", "", 77},
        {"negative", info, "\\sv_serverid\\-42", "", -42},
        {"largest", info, "\\sv_serverid\\2147483647", "", 2147483647},
        // A lenient conversion would give a number for each of these.
        {"past int32", info, "\\sv_serverid\\2147483648", "", std::nullopt},
        {"trailing text", info, "\\sv_serverid\\12x", "", std::nullopt},
        {"leading blank", info, "\\sv_serverid\\ 12", "", std::nullopt},
        {"empty value", info, "\\sv_serverid\\", "", std::nullopt},
        {"no key", info, "\\sv_pure\\1", "", std::nullopt},
        // Without config string 1 nothing else may stand in for it, not even a server
        // info that happens to carry the key.
        {"no system info", info + "\\sv_serverid\\99", std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<int, std::string> configs = {{0, c.serverInfo}};
        if (c.systemInfo) configs[1] = *c.systemInfo;
        const kettlewick::Match match = Played(Demo({configs}));
        EXPECT_EQ(match.map, c.map);
        EXPECT_EQ(match.serverId, c.serverId);
        EXPECT_EQ(match.server, "Host");
    }
}

// The host name comes from the first config string stored; the map and the id belong
// with it, to the map load the recording started in.
TEST(MatchIdentity, MapAndServerIdAreThoseOfTheFirstMapLoad) {
    const std::string info = kServerInfo;
    const kettlewick::Match twoLoads =
        Played(Demo({{{0, info + "\\mapname\\first"}, {1, "\\sv_serverid\\1"}},
                     {{0, info + "\\mapname\\second"}, {1, "\\sv_serverid\\2"}}}));
    EXPECT_EQ(twoLoads.map, "first");
    EXPECT_EQ(twoLoads.serverId, 1);

    // A first gamestate without a system info leaves the id to the first that has one.
    const kettlewick::Match lateId =
        Played(Demo({{{0, info + "\\mapname\\first"}},
                     {{0, info + "\\mapname\\second"}, {1, "\\sv_serverid\\2"}}}));
    EXPECT_EQ(lateId.map, "first");
    EXPECT_EQ(lateId.serverId, 2);
}

TEST(MatchIdentity, TimeSpanIsTheFirstAndTheLastSnapshotInArrivalOrder) {
    struct Case {
        std::vector<int32_t> times;
        std::optional<kettlewick::ServerTimeSpan> span;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{5000}, kettlewick::ServerTimeSpan{5000, 5000}},
        {{1000, 1050, 1100}, kettlewick::ServerTimeSpan{1000, 1100}},
        {{9000, 200}, kettlewick::ServerTimeSpan{9000, 200}},  // not the smallest and largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.times));
        const kettlewick::Match match = Played(Demo({{{0, kServerInfo}}}, c.times));
        ASSERT_EQ(match.serverTimeSpan.has_value(), c.span.has_value());
        if (!c.span) continue;
        EXPECT_EQ(match.serverTimeSpan->first, c.span->first);
        EXPECT_EQ(match.serverTimeSpan->last, c.span->last);
    }
}

TEST(MatchIdentity, GeneratedMatchesAnnounceWhatTheyWereToldTo) {
    struct Case {
        const char* what;
        std::string map;
        std::optional<int32_t> serverId;
        int32_t startTime;
    };
    const std::vector<Case> cases = {
        {"defaults", "quarry_yard", std::nullopt, 245000},
        {"given", "oasis", 4242, 1000},
        {"no map, clock at zero", "", 7, 0},
    };
    constexpr int32_t kSeconds = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen::MatchOptions options;
        options.seconds = kSeconds;
        options.players = 4;
        options.map = c.map;
        options.serverId = c.serverId;
        options.startTime = c.startTime;
        const kettlewick::Match match = Played(gen::GenerateMatch(options));
        EXPECT_EQ(match.map, c.map);
        ASSERT_TRUE(match.serverId.has_value());
        if (c.serverId) {
            EXPECT_EQ(*match.serverId, *c.serverId);
        } else {
            // Drawn from the seed, in the range the generator draws from.
            EXPECT_GE(*match.serverId, 10000);
            EXPECT_LE(*match.serverId, 99999);
        }
        ASSERT_TRUE(match.serverTimeSpan.has_value());
        EXPECT_EQ(match.serverTimeSpan->first, c.startTime);
        EXPECT_EQ(match.serverTimeSpan->last, c.startTime + (kSeconds * 20 - 1) * 50);
    }
}

// Two players recording one game: different bytes, one identity. The figures are the
// same too where the events carry every hit (etpro, etpub); jaymod and silent count
// headshots only for the player the demo follows, from his own state.
TEST(MatchIdentity, TwoRecordersOfOneGameShareItsIdentity) {
    using gen::Modification;
    for (const Modification mod :
         {Modification::Etpro, Modification::Jaymod, Modification::Silent, Modification::Etpub}) {
        SCOPED_TRACE(gen::ModificationName(mod));
        gen::MatchOptions options;
        options.mod = mod;
        options.seconds = 30;
        options.players = 8;
        const std::vector<uint8_t> first = gen::GenerateMatch(options);
        options.recorder = 2;
        const std::vector<uint8_t> second = gen::GenerateMatch(options);
        EXPECT_NE(first, second);

        const kettlewick::Match a = Played(first);
        const kettlewick::Match b = Played(second);
        EXPECT_EQ(a.server, b.server);
        EXPECT_EQ(a.map, b.map);
        EXPECT_EQ(a.serverId, b.serverId);
        ASSERT_TRUE(a.serverTimeSpan && b.serverTimeSpan);
        EXPECT_EQ(a.serverTimeSpan->first, b.serverTimeSpan->first);
        EXPECT_EQ(a.serverTimeSpan->last, b.serverTimeSpan->last);
        if (mod == Modification::Etpro || mod == Modification::Etpub) {
            EXPECT_EQ(kettlewick::FormatReport(a), kettlewick::FormatReport(b));
        }
    }
}

// A context reused for the next demo keeps nothing of this from the demo before.
TEST(MatchIdentity, AReplayerForgetsTheDemoBefore) {
    gen::MatchOptions options;
    options.seconds = 2;
    options.players = 2;
    const std::vector<uint8_t> generated = gen::GenerateMatch(options);
    const std::vector<uint8_t> bare = Demo({{{0, kServerInfo}}});
    kettlewick::Replayer replayer;
    ASSERT_TRUE(replayer.PlayMemory(generated.data(), generated.size(), "generated").ok());
    const kettlewick::Outcome after = replayer.PlayMemory(bare.data(), bare.size(), "bare");
    ASSERT_TRUE(after.ok()) << after.error;
    EXPECT_EQ(after.match.map, "");
    EXPECT_FALSE(after.match.serverId.has_value());
    EXPECT_FALSE(after.match.serverTimeSpan.has_value());
}

}  // namespace
}  // namespace kw::test
