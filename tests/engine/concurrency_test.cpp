// Replay contexts share nothing: demos played at the same time in several threads give
// exactly what each gives played alone.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"

namespace kw::test {
namespace {

// Everything an outcome holds, as text, so that two outcomes compare in one step.
std::string Fingerprint(const kettlewick::Outcome& outcome) {
    std::string text = kettlewick::FormatProgramOutput(outcome);
    for (const kettlewick::Hit& hit : outcome.match.hits) {
        text += std::to_string(hit.serverTime) + ":" + std::to_string(hit.shooterSlot) + ">" +
                std::to_string(hit.targetSlot) + "=" + std::to_string(hit.damage) + "/" +
                std::to_string(hit.situations) + (hit.headshot ? "h" : "") + "\n";
    }
    for (const kettlewick::Obituary& o : outcome.match.obituaries) {
        text += std::to_string(o.serverTime) + ":" + std::to_string(o.attackerSlot) + "x" +
                std::to_string(o.victimSlot) + "\n";
    }
    return text;
}

// Demos of every modification, the last one damaged so that it fails in the middle.
std::vector<std::vector<uint8_t>> MixedDemos() {
    using gen::Modification;
    std::vector<std::vector<uint8_t>> demos = {
        gen::GenerateMatch({Modification::Etpro, 11, 40, 8}),
        gen::GenerateMatch({Modification::Jaymod, 12, 40, 6}),
        gen::GenerateMatch({Modification::Silent, 13, 40, 10}),
        gen::GenerateMatch({Modification::Etpub, 14, 40, 8}),
    };
    // Cut inside a message.
    std::vector<uint8_t> damaged = demos[0];
    damaged.resize(damaged.size() / 2);
    while (kettlewick::PlayMemory(damaged.data(), damaged.size(), "d").ok())
        damaged.pop_back();
    demos.push_back(damaged);
    return demos;
}

std::vector<std::string> PlayedAlone(const std::vector<std::vector<uint8_t>>& demos,
                                     const kettlewick::Options& options) {
    std::vector<std::string> alone;
    for (const auto& demo : demos)
        alone.push_back(
            Fingerprint(kettlewick::PlayMemory(demo.data(), demo.size(), "d", options)));
    return alone;
}

TEST(Concurrency, DemosPlayedInParallelEqualThemPlayedAlone) {
    const std::vector<std::vector<uint8_t>> demos = MixedDemos();
    const kettlewick::Options options{.eventLog = true};
    const std::vector<std::string> alone = PlayedAlone(demos, options);
    ASSERT_NE(alone.back().find("ERROR: "), std::string::npos);

    constexpr int kThreads = 6;
    constexpr int kRounds = 3;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const size_t which = static_cast<size_t>(t + round) % demos.size();
                const auto& demo = demos[which];
                const std::string got =
                    Fingerprint(kettlewick::PlayMemory(demo.data(), demo.size(), "d", options));
                if (got != alone[which]) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// A reused context must not carry anything over: a big match (many players, a grown
// entity ring) before a small one, a failure in the middle, every modification in turn.
TEST(Concurrency, ReplayerReusedFromDemoToDemoGivesWhatFreshContextsGive) {
    std::vector<std::vector<uint8_t>> demos = MixedDemos();
    demos.insert(demos.begin(), gen::GenerateMatch({gen::Modification::Etpro, 15, 90, 20}));
    const kettlewick::Options options{.eventLog = true};
    const std::vector<std::string> alone = PlayedAlone(demos, options);

    kettlewick::Replayer replayer;
    for (int round = 0; round < 2; ++round) {
        for (size_t which = 0; which < demos.size(); ++which) {
            const auto& demo = demos[which];
            EXPECT_EQ(Fingerprint(replayer.PlayMemory(demo.data(), demo.size(), "d", options)),
                      alone[which])
                << "demo " << which << ", round " << round;
        }
    }
    // A moved-from replayer still plays.
    kettlewick::Replayer moved = std::move(replayer);
    EXPECT_EQ(Fingerprint(moved.PlayMemory(demos[1].data(), demos[1].size(), "d", options)),
              alone[1]);
    EXPECT_EQ(Fingerprint(replayer.PlayMemory(demos[2].data(), demos[2].size(), "d", options)),
              alone[2]);
}

}  // namespace
}  // namespace kw::test
