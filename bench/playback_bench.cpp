// Whole demos played in this process, from the first block to the report.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"
#include "support/demo_writer.h"
#include "support/run_demo.h"

namespace kw {
namespace {

// Client 0 is the recording player, carried in the frame's playerState; clients 1 to 11 are sent
// as entities.
constexpr int kPlayers = 12;

// An etpro match of `snapshots` snapshots, 50 ms apart: twelve players running in circles
// and turning, a few bullet impacts in every snapshot.
std::vector<uint8_t> GenerateMatch(int snapshots) {
    using namespace test;
    std::map<int, std::string> configStrings = {
        {0, "\\sv_hostname\\Bench\\gamename\\etpro\\mod_version\\3.2.6"}};
    // Teams alternate by client number: client 0 gets 1, client 1 gets 2, client 2 gets 1, so each
    // side has six players.
    for (int client = 0; client < kPlayers; ++client)
        configStrings[689 + client] = PlayerInfo("Player" + std::to_string(client), 1 + client % 2);
    MatchEncoder match;
    match.Gamestate(configStrings);

    // The fixed seed gives the same impacts, and so the same demo, in every run, which keeps
    // timings comparable.
    std::mt19937 rng(5);
    SnapshotFrame frame;
    frame.serverTime = 10000;
    frame.playerState.clientNum = 0;
    frame.playerState.statusValues[0] = 100;
    frame.playerState.weapon = 8;
    for (int step = 0; step < snapshots; ++step) {
        frame.serverTime += 50;
        // One frame is reused for all snapshots, so the last step's entities must go first or they
        // would pile up.
        frame.entities.clear();
        // Seconds of play: 0.05 per step, matching the 50 ms added to serverTime.
        const float t = static_cast<float>(step) * 0.05f;
        frame.playerState.viewangles.y = std::fmod(37.0f * t, 360.0f);
        frame.playerState.origin = {100.0f * std::cos(t), 100.0f * std::sin(t), 0};
        for (int client = 1; client < kPlayers; ++client) {
            // One radian between neighbours spreads the players around the shared circle.
            const float phase = t + static_cast<float>(client);
            frame.entities.push_back(
                PlayerEntity(client, {300.0f * std::cos(phase), 300.0f * std::sin(phase), 0},
                             {0, std::fmod(90.0f * phase, 360.0f), 0}, client % 2 == 0 ? 8 : 3));
        }
        // Impact numbers run from 200 to 799, clear of the players' 1 to 11. Step 0 uses 200 to
        // 202, step 1 uses 203 to 205, and step 200 starts again at 200. As 600 is a multiple of
        // 3, the wrap never falls inside a snapshot, so its numbers stay ascending.
        for (int k = 0; k < 3; ++k) {
            EntityState impact{};
            impact.number = 200 + (step * 3 + k) % 600;
            impact.eType = 61 + 57;
            impact.eFlags = static_cast<int32_t>(rng() % kPlayers);       // shooter
            impact.apos.trTime = static_cast<int32_t>(rng() % kPlayers);  // target
            impact.apos.trDuration = 130 + static_cast<int32_t>(rng() % 2);
            impact.pos.trBase = {static_cast<float>(rng() % 600) - 300.0f,
                                 static_cast<float>(rng() % 600) - 300.0f, 0};
            frame.entities.push_back(impact);
        }
        match.Snapshot(frame);
    }
    return match.bytes();
}

void BM_PlayGeneratedMatch(benchmark::State& state) {
    const auto snapshots = static_cast<int>(state.range(0));
    // Built before the loop, so encoding the match is not timed.
    const std::vector<uint8_t> demo = GenerateMatch(snapshots);
    for (auto _ : state) {
        const test::RunResult result = test::RunDemoInProcess(demo);
        if (result.status != 0) {
            state.SkipWithError(("the generated match does not play: " + result.output).c_str());
            // SkipWithError only marks the run as failed; the loop has to be left by hand.
            break;
        }
        benchmark::DoNotOptimize(result.output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(demo.size()));
    // Items are snapshots, so the item rate reads as snapshots played per second.
    state.SetItemsProcessed(state.iterations() * snapshots);
    state.counters["demo_bytes"] = static_cast<double>(demo.size());
}
// At 50 ms a snapshot, these are 5 and 100 seconds of play.
BENCHMARK(BM_PlayGeneratedMatch)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// The 30-minute 20-player match where every player moves in every snapshot, played with
// the track (argument 1) and without it (0): the track's cost over playback, and its bytes.
void BM_PlayWithTrack(benchmark::State& state) {
    gen::MatchOptions options;
    options.seconds = 1800;
    options.players = 20;
    options.everyonePlays = true;
    // Static, so the long match is generated once and shared by both arguments and by the
    // library's repeated calls; the options are the same each time.
    static const std::vector<uint8_t> demo = gen::GenerateMatch(options);
    const bool track = state.range(0) != 0;
    // Kept across iterations, so constructing the replayer is not part of the measured time.
    kettlewick::Replayer replayer;
    size_t samples = 0;
    for (auto _ : state) {
        const kettlewick::Outcome outcome =
            replayer.PlayMemory(demo.data(), demo.size(), "bench", {.track = track});
        if (!outcome.ok()) {
            state.SkipWithError(outcome.error.c_str());
            break;
        }
        samples = outcome.match.track.size();
        benchmark::DoNotOptimize(outcome.match.track.x.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(demo.size()));
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["track_MB"] =
        static_cast<double>(samples * kettlewick::kTrackBytesPerSample) / 1e6;
}
BENCHMARK(BM_PlayWithTrack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kw
