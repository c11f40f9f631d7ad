// The 32-bit build must print exactly what the 64-bit build prints, for good demos and
// damaged ones alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/demo_writer.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

// A short etpro match: two players, bullet impacts on the body and the head from the
// front and from behind, and a kill.
std::vector<uint8_t> MatchDemo() {
    MatchEncoder match;
    match.Gamestate({{0, "\\sv_hostname\\^1Cross\\gamename\\etpro\\mod_version\\3.2.6"},
                     {689, PlayerInfo("Alice", 1)},
                     {690, PlayerInfo("^4Bob", 2)},
                     {691, PlayerInfo("Carol", 2)}});
    SnapshotFrame frame;
    frame.serverTime = 10000;
    frame.playerState.clientNum = 0;
    frame.playerState.statusValues[0] = 100;
    frame.playerState.weapon = 8;
    frame.playerState.viewangles = {0, 30, 0};
    frame.entities.push_back(PlayerEntity(1, {400, 30, 0}, {0, 180, 0}, 8));
    frame.entities.push_back(PlayerEntity(2, {-250, 600, 10}, {10, 75, 0}, 3));
    for (int step = 0; step < 12; ++step) {
        frame.serverTime += 50;
        // Drops the impact of the step before and keeps the two players, so each snapshot carries
        // exactly one impact.
        frame.entities.resize(2);
        EntityState impact{};
        // Numbers 200 to 211 give each impact an entity number of its own.
        impact.number = 200 + step;
        impact.eType = 61 + 57;
        impact.eFlags = step % 3;                 // shooter
        // One ahead of the shooter, so nobody hits himself: the pairs run 0 to 1, 1 to 2, 2 to 0
        // and repeat.
        impact.apos.trTime = (step + 1) % 3;      // target
        // This alternates with period 2 and the pairs with period 3, so the 12 steps go through
        // all six combinations twice.
        impact.apos.trDuration = 130 + step % 2;  // head or body
        impact.pos.trBase = {400.0f - 3.5f * static_cast<float>(step), 30, 0};
        frame.entities.push_back(impact);
        // The target's angle falls from 180 to -7 over the steps while the impacts move from x 400
        // to 361.5, so the hits meet the body from changing sides.
        frame.entities[0].apos.trBase.y = 180.0f - 17.0f * static_cast<float>(step);
        // Added before the snapshot is written, so the recorded angles run from 43.25 to 189.
        frame.playerState.viewangles.y += 13.25f;
        match.Snapshot(frame);
    }
    return match.bytes();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> GeneratedDemos() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> demos;
    const std::vector<uint8_t> match = MatchDemo();
    demos.emplace_back("match", match);
    demos.emplace_back("empty", std::vector<uint8_t>{});
    // One byte more than the longest block the reader accepts, 32768. The header stands alone, as
    // the length itself must stop the run.
    demos.emplace_back("oversized", DemoBuilder().Header(1, 32769).bytes());
    demos.emplace_back("negative length", DemoBuilder().Header(1, -7).bytes());

    // Damaged copies of the match: cut at random places and with random bytes changed.
    std::mt19937 rng(32);
    // The generator has a fixed seed and mt19937 is fully specified by the standard, so the same
    // damage comes back on every run and a failure can be repeated from its name. Adding a draw
    // before or between these loops changes all the later demos.
    for (int i = 0; i < 6; ++i) {
        std::vector<uint8_t> cut = match;
        // The remainder is at most size - 1, so a copy is always shorter than the match and may be
        // empty. Two equal lengths would share a name, but their bytes are then equal as well.
        cut.resize(rng() % match.size());
        demos.emplace_back("cut " + std::to_string(cut.size()), cut);
    }
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> damaged = match;
        // One, two or three bit flips, by turns.
        for (int k = 0; k < 1 + i % 3; ++k) {
            // Spare the first block header, so that most damage lands in the messages.
            const size_t at = 8 + rng() % (damaged.size() - 8);
            damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1u << (rng() % 8)));
        }
        demos.emplace_back("damaged " + std::to_string(i), damaged);
    }
    return demos;
}

TEST(CrossBuild, BothBuildsPrintTheSame) {
    if (Binary32Path().empty()) GTEST_SKIP() << "this configuration builds no kettlewick32";
    ASSERT_TRUE(std::filesystem::exists(Binary32Path())) << Binary32Path() << " was not built";
    // A run without arguments prints the usage and ends with 255. Checking this first shows that
    // the 32-bit program starts on this machine at all, before any demo is compared.
    const RunResult usage = RunBinary32({});
    ASSERT_EQ(usage.startError, "");
    ASSERT_EQ(usage.status, 255) << Binary32Launch() << "\n" << usage.errors;

    std::vector<std::string> paths;
    const std::filesystem::path examples = KW_SOURCE_DIR "/examples";
    // directory_iterator throws on a missing directory, so without the examples only the generated
    // demos are compared.
    if (std::filesystem::is_directory(examples)) {
        for (const auto& entry : std::filesystem::directory_iterator(examples)) {
            if (entry.is_regular_file()) paths.push_back(entry.path().string());
        }
    }
    for (const auto& [name, bytes] : GeneratedDemos())
        paths.push_back(WriteTempFile("cross " + name + ".dm", bytes));

    for (const std::string& path : paths) {
        const RunResult wide = RunBinary(KW_BINARY_PATH, {path});
        const RunResult narrow = RunBinary32({path});
        // EXPECT rather than ASSERT, so that one differing demo does not hide the results of the
        // others.
        EXPECT_EQ(narrow.output, wide.output) << path;
        EXPECT_EQ(narrow.status, wide.status) << path;
        // Equal results are not enough, since both builds could fail in the same way; any status
        // but success or a reported error fails the test.
        EXPECT_TRUE(wide.status == 0 || wide.status == 255) << path << ": " << wide.status;
        EXPECT_EQ(wide.errors, "") << path;
        EXPECT_EQ(narrow.errors, "") << path;
    }
}

TEST(CrossBuild, BothBuildsTrackTheSame) {
    const std::string narrowPrinter = Companion32Path("kw_track_print32");
    if (narrowPrinter.empty()) GTEST_SKIP() << "this configuration builds no kettlewick32";
    ASSERT_TRUE(std::filesystem::exists(narrowPrinter)) << narrowPrinter << " was not built";
    // The example has to stay first: the size check at the end takes paths.front(), and it keeps
    // two printers that both print next to nothing from passing as equal.
    std::vector<std::string> paths = {KW_SOURCE_DIR "/examples/match.dem"};
    for (const auto& [name, bytes] : GeneratedDemos())
        paths.push_back(WriteTempFile("track " + name + ".dm", bytes));
    for (const std::string& path : paths) {
        const RunResult wide = RunBinary(KW_TRACK_PRINT_PATH, {path});
        const RunResult narrow = RunProgram32(narrowPrinter, {path});
        // A printer that cannot start would fail for every path, so the test stops at the first.
        ASSERT_EQ(narrow.startError, "");
        EXPECT_EQ(narrow.output, wide.output) << path;
        EXPECT_EQ(narrow.status, wide.status) << path;
        EXPECT_EQ(narrow.errors, "") << path;
    }
    // The example's track is long and holds every kind of sample.
    EXPECT_GT(RunBinary(KW_TRACK_PRINT_PATH, {paths.front()}).output.size(), 100000u);
}

}  // namespace
}  // namespace kw::test
