/*
 * Plays a small two-player match, one gamestate and two snapshots, through the program in-process
 * and checks that it ends with status 0. The report is printed for reading rather than compared
 * with an expected text.
 */
#include <gtest/gtest.h>

#include "support/demo_writer.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

TEST(Smoke, EtproMatchWithOneHit) {
    MatchEncoder match;
    match.Gamestate({{0, "\\sv_hostname\\^1Test\\gamename\\etpro\\mod_version\\3.2.6"},
                     {689, PlayerInfo("Alice", 1)},
                     {690, PlayerInfo("Bob", 2)}});
    SnapshotFrame frame;
    frame.serverTime = 10000;
    frame.playerState.clientNum = 0;
    frame.playerState.statusValues[0] = 100;
    frame.playerState.weapon = 8;
    frame.entities.push_back(PlayerEntity(1, {100, 0, 0}, {0, 180, 0}, 8));
    EntityState impact{};
    impact.number = 200;
    impact.eType = 61 + 57;
    impact.eFlags = 0;                 // shooter
    impact.apos.trTime = 1;            // target
    impact.apos.trDuration = 131;      // body
    impact.pos.trBase = {100, 0, 0};
    frame.entities.push_back(impact);
    match.Snapshot(frame);
    // The impact entity stays in the frame, so the snapshot sent 50 later carries it a second
    // time.
    frame.serverTime += 50;
    match.Snapshot(frame);

    const RunResult result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    std::printf("%s", result.output.c_str());
}

}  // namespace
}  // namespace kw::test
