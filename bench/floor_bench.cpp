// Playback against its floor, in bytes of demo per second: the pure Huffman decode of
// every message byte (decode_floor.h), full playback, playback with the event log, and
// the start-up cost of a tiny demo. The demos come from the match generator: a 30-minute
// match of 20 players, a 20-second one of 8 (about 60 KB) and a 1-second one of 2.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "decode_floor.h"
#include "kettlewick.h"
#include "match_generator.h"
#include "msg/message_buffer.h"

namespace kw {
namespace {

enum DemoSize : int64_t { kLargeMatch, kSmallDemo, kTinyDemo };

const std::vector<uint8_t>& Demo(int64_t size) {
    static const std::array<std::vector<uint8_t>, 3> demos = [] {
        gen::MatchOptions large;
        large.seconds = 1800;
        large.players = 20;
        gen::MatchOptions small;
        small.seconds = 20;
        small.players = 8;
        gen::MatchOptions tiny;
        tiny.seconds = 1;
        tiny.players = 2;
        return std::array<std::vector<uint8_t>, 3>{
            gen::GenerateMatch(large), gen::GenerateMatch(small), gen::GenerateMatch(tiny)};
    }();
    return demos[static_cast<size_t>(size)];
}

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The floor over a demo in memory: each block copied out as the player's reader does,
// then decoded.
floor::FloorSum DecodeFloor(const std::vector<uint8_t>& demo) {
    static std::array<uint8_t, MAX_MSGLEN + floor::kFloorPadding> block;
    floor::FloorSum sum;
    size_t at = 0;
    while (at + 8 <= demo.size()) {
        const auto sequence = static_cast<int32_t>(ReadLe32(demo.data() + at));
        const auto length = static_cast<int32_t>(ReadLe32(demo.data() + at + 4));
        if (sequence == -1 || length < 0 || length > MAX_MSGLEN) break;
        const auto size = static_cast<size_t>(length);
        at += 8;
        if (at + size > demo.size()) break;
        std::copy_n(demo.data() + at, size, block.data());
        std::fill_n(block.data() + size, floor::kFloorPadding, uint8_t{0});
        floor::Floor_DecodeMessage(block.data(), size, sum);
        at += size;
    }
    return sum;
}

void BM_DecodeFloor(benchmark::State& state) {
    const std::vector<uint8_t>& demo = Demo(state.range(0));
    for (auto _ : state) {
        const floor::FloorSum sum = DecodeFloor(demo);
        benchmark::DoNotOptimize(sum.checksum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(demo.size()));
}

template <bool kEventLog>
void BM_Playback(benchmark::State& state) {
    const std::vector<uint8_t>& demo = Demo(state.range(0));
    kettlewick::Options options;
    options.eventLog = kEventLog;
    for (auto _ : state) {
        const kettlewick::Outcome outcome =
            kettlewick::PlayMemory(demo.data(), demo.size(), "bench", options);
        if (!outcome.ok()) {
            state.SkipWithError("the generated demo does not play");
            break;
        }
        benchmark::DoNotOptimize(outcome.match.players.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(demo.size()));
}

void BM_PlaybackNoLog(benchmark::State& state) {
    BM_Playback<false>(state);
}
void BM_PlaybackEventLog(benchmark::State& state) {
    BM_Playback<true>(state);
}

// Start-up: a fresh context, a gamestate and a second of play.
void BM_StartupTinyDemo(benchmark::State& state) {
    const std::vector<uint8_t>& demo = Demo(kTinyDemo);
    for (auto _ : state) {
        const kettlewick::Outcome outcome =
            kettlewick::PlayMemory(demo.data(), demo.size(), "bench");
        benchmark::DoNotOptimize(outcome.match.players.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(demo.size()));
}

BENCHMARK(BM_DecodeFloor)->Arg(kLargeMatch)->Arg(kSmallDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackNoLog)->Arg(kLargeMatch)->Arg(kSmallDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackEventLog)->Arg(kLargeMatch)->Arg(kSmallDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupTinyDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kw
