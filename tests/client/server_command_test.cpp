// Server commands end to end: sequence numbers, and how a player config string change is
// picked out of the command text and handed to the registry.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/gamestate.h"
#include "match/players.h"
#include "support/demo_writer.h"
#include "support/match_fixtures.h"
#include "support/report_text.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

using Commands = std::vector<std::pair<int32_t, std::string>>;

const std::string kEtproHead =
    "etpro demo loaded.\n" + ReportHead(kEtproHost, "etpro", kEtproVersion);

// A gamestate with the given command sequence and no players, then one message with the
// commands.
DemoBuilder CommandDemo(const Commands& commands, int32_t gamestateSequence = 0) {
    DemoBuilder demo;
    demo.Block(1, Ended(MessageBuilder()
                            .GamestateBegin(gamestateSequence)
                            .ConfigString(0, kEtproInfo)
                            .GamestateEnd()));
    MessageBuilder message;
    for (const auto& [sequence, text] : commands)
        message.ServerCommand(sequence, text);
    demo.Block(2, Ended(message));
    return demo;
}

std::string Change(int index, std::string_view name, int team) {
    return "cs " + std::to_string(index) + " \"" + PlayerInfo(name, team) + "\"";
}

TEST(ServerCommand, SequenceNumbersThatDoNotRiseAreDropped) {
    const RunResult result = RunDemoInProcess(CommandDemo({{5, Change(689, "Ann", 1)},
                                                           {5, Change(690, "Ben", 1)},
                                                           {4, Change(691, "Cat", 1)},
                                                           {6, Change(692, "Dan", 2)}})
                                                  .bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner(kEtproHead + NoDamageBlock(0, 0, "Ann") + NoDamageBlock(1, 3, "Dan")));
    EXPECT_EQ(LastReplay().client.lastCommandSequence, 6);
}

TEST(ServerCommand, EachGamestateSetsTheSequence) {
    DemoBuilder demo = CommandDemo({{7, Change(689, "Ann", 1)}, {8, Change(690, "Ben", 1)}}, 7);
    // A later gamestate may lower the sequence: 3 is accepted after it.
    demo.Block(3, Ended(MessageBuilder().GamestateBegin(2).GamestateEnd().ServerCommand(
                      3, Change(691, "Cat", 2))));
    const RunResult result = RunDemoInProcess(demo.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner(kEtproHead + NoDamageBlock(0, 1, "Ben") + NoDamageBlock(1, 2, "Cat")));
    EXPECT_EQ(LastReplay().client.lastCommandSequence, 3);
}

TEST(ServerCommand, ConfigStringChangesReachTheRegistry) {
    struct Case {
        std::string text;
        // Expected row in slot 0; an empty name means no row was taken.
        std::string name;
        int32_t clientNum;
        int32_t team;
    };
    const std::vector<Case> cases = {
        {"CS 689 \"\\n\\Ann\\t\\1\"", "Ann", 0, 1},
        {Change(752, "Zed", 2), "Zed", 63, 2},
        {Change(688, "Ann", 1), "", 0, 0},
        {Change(753, "Ann", 1), "", 0, 0},
        {"cs 689 \"\\n\\Ann\"\\t\\2", "Ann", 0, PLAYER_UNSET},  // the closing quote ends the value
        {"cs 689 \"\\n\\Ann\\t\\2", "Ann", 0, 2},               // no closing quote: to the end
        {"cs 689    \"\\n\\Ann\\t\\1\"", "Ann", 0, 1},          // spaces before the quote
        {"cs:689 \"\\n\\Ann\\t\\1\"", "Ann", 0, 1},             // any separator
        {"cs 689x \"\\n\\Ann\\t\\1\"", "Ann", 0, 1},            // digits up to the first non-digit
        {"cs  689 \"\\n\\Ann\\t\\1\"", "", 0, 0},               // index cut at the first space: ""
        {"csum 689 \"\\n\\Ann\\t\\1\"", "", 0, 0},              // index read from "m"
        {"cs 689 \\n\\Ann\\t\\1", "", 0, 0},                    // no quoted value
        {"print \"cs 689\"", "", 0, 0},
        {"cs 689", "", 0, 0},
        {"cs", "", 0, 0},
        {"cs 689 \"\\n\\A\xE9%B^2x\\t\\1\"", "A..Bx", 0, 1},  // high bytes and % arrive as .
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RunResult result = RunDemoInProcess(CommandDemo({{1, c.text}}).bytes());
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(LastReplay().client.lastCommandSequence, 1);
        const PlayerRecord& row = LastReplay().registry.players[0];
        EXPECT_STREQ(row.name.data(), c.name.c_str());
        if (c.name.empty()) {
            EXPECT_EQ(row.clientNum, PLAYER_UNSET);
            EXPECT_EQ(result.output, WithBanner(kEtproHead));
        } else {
            EXPECT_EQ(row.clientNum, c.clientNum);
            EXPECT_EQ(row.team, c.team);
        }
    }
}

TEST(ServerCommand, LeaverKeepsHisRowAndARejoinGetsANewOne) {
    MatchEncoder match;
    match.Gamestate({{0, kEtproInfo}, {689, PlayerInfo("Ann", 1)}, {700, PlayerInfo("Kim", 2)}});
    SnapshotFrame frame;
    frame.serverTime = 2000;
    frame.entities = {EtproObituary(300, 11, 0)};
    match.Snapshot(frame);
    match.ServerCommand("cs 700 \"\"");
    match.ServerCommand(Change(700, "Kim", 2));
    const RunResult result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner(kEtproHead + NoDamageBlock(0, 0, "Ann", 0, 1) +
                         NoDamageBlock(1, -1, "Kim", 1, 0) + NoDamageBlock(2, 11, "Kim")));
}

}  // namespace
}  // namespace kw::test
