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

TEST(Concurrency, DemosPlayedInParallelEqualThemPlayedAlone) {
    using gen::Modification;
    std::vector<std::vector<uint8_t>> demos = {
        gen::GenerateMatch({Modification::Etpro, 11, 40, 8}),
        gen::GenerateMatch({Modification::Jaymod, 12, 40, 6}),
        gen::GenerateMatch({Modification::Silent, 13, 40, 10}),
        gen::GenerateMatch({Modification::Etpub, 14, 40, 8}),
    };
    // A damaged demo fails in the middle, while the others play on: cut inside a message.
    std::vector<uint8_t> damaged = demos[0];
    damaged.resize(damaged.size() / 2);
    while (kettlewick::PlayMemory(damaged.data(), damaged.size(), "d").ok())
        damaged.pop_back();
    demos.push_back(damaged);

    const kettlewick::Options options{.eventLog = true};
    std::vector<std::string> alone;
    for (const auto& demo : demos)
        alone.push_back(Fingerprint(kettlewick::PlayMemory(demo.data(), demo.size(), "d", options)));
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

}  // namespace
}  // namespace kw::test
