// Time in play: the server time from valid snapshot to valid snapshot while a record's
// player config string announced team 1 or 2 and its client was connected.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"
#include "support/demo_writer.h"

namespace kw::test {
namespace {

std::map<std::string, int64_t> TimesByName(const kettlewick::Match& match) {
    std::map<std::string, int64_t> times;
    for (const kettlewick::Player& player : match.players) {
        EXPECT_TRUE(player.timeInPlayMs.has_value()) << player.name;
        times[player.name + "#" + std::to_string(player.slot)] = player.timeInPlayMs.value_or(-1);
    }
    return times;
}

TEST(TimeInPlay, CountsSpellsInTeamsFromSnapshotToSnapshot) {
    MatchEncoder match;
    match.Gamestate({{0, "\\sv_hostname\\Clock\\gamename\\etpro\\mod_version\\3.2.6"},
                     {689, PlayerInfo("Alice", 1)},
                     {690, PlayerInfo("Bob", 3)},
                     {691, PlayerInfo("Carol", 2)}});
    SnapshotFrame frame;
    frame.playerState.clientNum = 0;
    frame.playerState.statusValues[0] = 100;
    const auto snapshotAt = [&](int32_t time, const std::vector<std::string>& commands = {}) {
        frame.serverTime = time;
        if (commands.empty()) {
            match.Snapshot(frame);
        } else {
            match.SnapshotWithCommands(commands, frame);
        }
    };
    snapshotAt(10000);
    snapshotAt(10050);
    // Bob joins team 2 with the snapshot at 10100: from it on he is in play.
    snapshotAt(10100, {"cs 690 \"" + PlayerInfo("Bob", 2) + "\""});
    snapshotAt(11000);
    // Bob to the spectators (the registry keeps his team 2), Carol leaves.
    snapshotAt(12000, {"cs 690 \"" + PlayerInfo("Bob", 3) + "\"", "cs 691 \"\""});
    snapshotAt(13000);
    // Bob back in team 1; Carol comes back: a new record.
    snapshotAt(14000, {"cs 690 \"" + PlayerInfo("Bob", 1) + "\"",
                       "cs 691 \"" + PlayerInfo("Carol", 2) + "\""});
    // The server's clock restarts: the step back adds nothing, the steps after it count.
    snapshotAt(500);
    snapshotAt(700);
    match.demo().EndMarker();
    const std::vector<uint8_t> demo = match.bytes();

    const kettlewick::Outcome outcome = kettlewick::PlayMemory(demo.data(), demo.size(), "t");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    // Alice: 10000..14000 (4000) and 500..700 (200). Bob: 10100..12000 (1900), then from
    // 14000: 200 after the restart. Carol: 10000..12000 (2000); back as a new record from
    // 14000: 200.
    const std::map<std::string, int64_t> expected = {
        {"Alice#0", 4200}, {"Bob#1", 2100}, {"Carol#2", 2000}, {"Carol#3", 200}};
    EXPECT_EQ(TimesByName(outcome.match), expected);
}

TEST(TimeInPlay, IsTheRecordingsSpanForThoseWhoPlayItAll) {
    gen::MatchOptions options;
    options.seconds = 60;
    options.players = 6;
    options.everyonePlays = true;
    const std::vector<uint8_t> demo = gen::GenerateMatch(options);
    const kettlewick::Outcome outcome = kettlewick::PlayMemory(demo.data(), demo.size(), "t");
    ASSERT_TRUE(outcome.ok());
    const kettlewick::ServerTimeSpan span = *outcome.match.serverTimeSpan;
    ASSERT_EQ(outcome.match.players.size(), 6u);
    for (const kettlewick::Player& player : outcome.match.players)
        EXPECT_EQ(player.timeInPlayMs, span.last - span.first) << player.name;
}

}  // namespace
}  // namespace kw::test
