// The player registry: slot choice, names, teams and what leaving does to a row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/players.h"
#include "report/report.h"
#include "support/demo_writer.h"
#include "support/match_fixtures.h"
#include "support/report_text.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

const std::string kEtproHead =
    "etpro demo loaded.\n" + ReportHead(kEtproHost, "etpro", kEtproVersion);

// Builds the server command that replaces one player's config string. The players' strings start
// at 689, so client 5 is addressed as 694.
std::string Change(int clientNum, const std::string& value) {
    return "cs " + std::to_string(689 + clientNum) + " \"" + value + "\"";
}

// Team 3 in the update doesn't replace the stored 1, while the name in the same string is taken.
TEST(Players, OtherTeamValueKeepsTheTeamAndTakesTheName) {
    MatchEncoder match;
    match.Gamestate({{0, kEtproInfo}, {694, PlayerInfo("Old", 1)}});
    match.ServerCommand(Change(5, PlayerInfo("New", 3)));
    const RunResult result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, WithBanner(kEtproHead + NoDamageBlock(0, 5, "New")));
    EXPECT_EQ(LastReplay().registry.players[0].team, 1);
}

// A player who announces team 3 counts as teamless: when he leaves, his slot is free for the next
// arrival, but its counters aren't cleared.
TEST(Players, TeamlessLeaverFreesTheSlotWithItsCounters) {
    MatchEncoder match;
    match.Gamestate(
        {{0, kEtproInfo}, {689, PlayerInfo("Watcher", 3)}, {690, PlayerInfo("Ben", 1)}});
    SnapshotFrame frame;
    frame.serverTime = 2000;
    // Client 0 is the attacker and client 1 the victim, which gives Watcher a kill and Ben a
    // death.
    frame.entities = {EtproObituary(300, 0, 1)};
    match.Snapshot(frame);
    // An empty value means the client left. It has to come before Cat's command, or slot 0 would
    // still be taken when she arrives.
    match.ServerCommand(Change(0, ""));
    match.ServerCommand(Change(9, ""));  // nobody holds client 9
    match.ServerCommand(Change(6, PlayerInfo("Cat", 2)));
    const RunResult result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    // Cat takes slot 0 and the kill counted there before she came.
    EXPECT_EQ(result.output, WithBanner(kEtproHead + NoDamageBlock(0, 6, "Cat", 1, 0) +
                                        NoDamageBlock(1, 1, "Ben", 0, 1)));
}

// Client 11 is sent before client 0 and so gets slot 0. The strings are written one by one because
// a std::map of them would put 689 first.
TEST(Players, SlotsFollowTheArrivalOrder) {
    DemoBuilder demo;
    demo.Block(1, Ended(MessageBuilder()
                            .GamestateBegin(0)
                            .ConfigString(0, kEtproInfo)
                            .ConfigString(700, PlayerInfo("Kim", 2))
                            .ConfigString(689, PlayerInfo("Ann", 1))
                            .GamestateEnd()));
    const RunResult result = RunDemoInProcess(demo.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner(kEtproHead + NoDamageBlock(0, 11, "Kim") + NoDamageBlock(1, 0, "Ann")));
}

// The cut comes first and counts colour codes: ^1 and 298 letters are 300 characters, cut to 255,
// and dropping ^1 leaves 253. Cleaning first would leave 255.
TEST(Players, NamesAreCutThenCleaned) {
    struct Case {
        const char* label;
        std::string info;
        std::string name;
        int32_t team;
    };
    // The literal is split after \xE9 because C is a hex digit and would otherwise be read as part
    // of the escape.
    const std::vector<Case> cases = {
        {"colour codes", PlayerInfo("^1Red^7Name", 2), "RedName", 2},
        {"tab and high byte",
         PlayerInfo("A\tB\xE9"
                    "C",
                    1),
         "ABC", 1},
        {"300 characters", PlayerInfo("^1" + std::string(298, 'a'), 1), std::string(253, 'a'), 1},
        {"no name", "\\t\\1", "", 1},
        {"no team", "\\n\\Solo", "Solo", PLAYER_UNSET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MatchEncoder match;
        match.Gamestate({{0, kEtproInfo}, {689, c.info}});
        const RunResult result = RunDemoInProcess(match.bytes());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(std::string(LastReplay().registry.players[0].name.data()), c.name);
        EXPECT_EQ(LastReplay().registry.players[0].clientNum, 0);
        EXPECT_EQ(LastReplay().registry.players[0].team, c.team);
    }
}

TEST(Players, FindSlotByClientAcceptsOnly0To64) {
    PlayerRegistry& registry = FreshReplay().registry;
    const std::string info = PlayerInfo("Ann", 1);
    Players_UpdateFromConfigString(registry, info.c_str(), 0);
    // No caller passes 64, but the registry treats it as a client number like 0..63.
    Players_UpdateFromConfigString(registry, info.c_str(), 64);
    // A repeated update finds the row the client already has, so slot 2 stays unused, as checked
    // below.
    Players_UpdateFromConfigString(registry, info.c_str(), 64);
    EXPECT_EQ(Players_FindSlotByClient(registry, 0), 0);
    EXPECT_EQ(Players_FindSlotByClient(registry, 64), 1);
    EXPECT_EQ(LastReplay().registry.players[2].clientNum, PLAYER_UNSET);
    // -1 and 65 lie just outside the accepted range, and PLAYER_UNSET + 1 lies next to the marker
    // of a free slot.
    for (const int32_t outside : {-1, 65, 9999, PLAYER_UNSET + 1}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(Players_FindSlotByClient(registry, outside), -1);
    }
    // A free slot holds PLAYER_UNSET as its client number and is never found.
    EXPECT_EQ(Players_FindSlotByClient(registry, 1), -1);
}

TEST(Players, FullRegistryDropsFurtherPlayers) {
    PlayerRegistry& registry = FreshReplay().registry;
    // Each player here has a team, so leaving keeps his row, and the same client number takes a
    // new one when it returns. Four rounds of 64 clients thus fill slots 0 to 255.
    for (int round = 0; round < 4; ++round) {
        for (int32_t client = 0; client < 64; ++client) {
            const std::string info = PlayerInfo("P" + std::to_string(round * 64 + client), 1);
            Players_UpdateFromConfigString(registry, info.c_str(), client);
            Players_UpdateFromConfigString(registry, "", client);
        }
    }
    const std::string extra = PlayerInfo("Extra", 2);
    Players_UpdateFromConfigString(registry, extra.c_str(), 5);
    // No slot is free, so the update is dropped. Client 5 held rows in earlier rounds, but after
    // leaving he is no longer found by them.
    EXPECT_EQ(Players_FindSlotByClient(registry, 5), -1);

    std::string output;
    Report_Print(output, Replay_BuildMatch(LastReplay(), nullptr));
    EXPECT_EQ(output.find("Extra"), std::string::npos);
    // P255 comes from round 3, client 63: 3 * 64 + 63 = 255. His block shows client -1 because he
    // has left.
    EXPECT_NE(output.find(BlockHeaderLine(255, -1, "P255")), std::string::npos);
}

}  // namespace
}  // namespace kw::test
