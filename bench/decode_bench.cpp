// The decoding layer: building the Huffman tree, reading bits, and the two delta decoders.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "msg/entity_state.h"
#include "msg/huffman.h"
#include "msg/message_buffer.h"
#include "msg/player_state.h"
#include "support/bit_writer.h"
#include "support/demo_writer.h"
#include "support/random_states.h"

namespace kw {
namespace {

// The whole message bytes with zero bytes after them, as the demo reader holds a block.
struct Message {
    std::vector<uint8_t> data;
    int32_t size = 0;

    explicit Message(const test::BitWriter& w)
        : data(w.bytes()), size(static_cast<int32_t>(w.bytes().size())) {
        // The writing loops below stop short of MAX_MSGLEN, so this adds zeros and doesn't cut the
        // message. size was set before it and still counts only the bytes written.
        data.resize(static_cast<size_t>(MAX_MSGLEN), 0);
    }

    // Gives a fresh buffer at the start of the block, so each iteration decodes the same message.
    // msg.size is set after BitMsg_Init, which is given the padded length, so that the message's
    // own length stands.
    MessageBuffer Open() {
        MessageBuffer msg;
        BitMsg_Init(msg, data.data(), static_cast<int32_t>(data.size()));
        msg.size = size;
        return msg;
    }
};

void BM_Huffman_BuildTree(benchmark::State& state) {
    // One tree is reused by all iterations, which keeps its allocation out of the timing.
    auto tree = std::make_unique<HuffmanTree>();
    for (auto _ : state) {
        Huffman_BuildTree(*tree);
        benchmark::DoNotOptimize(tree->root);
    }
}
BENCHMARK(BM_Huffman_BuildTree)->Unit(benchmark::kMillisecond);

// Reads a nearly full block of values of one width; bytes processed are message bytes.
void BM_BitMsg_ReadBits(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    std::mt19937 rng(1);
    test::BitWriter w;
    int32_t count = 0;
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. Width 13
    // gives (1 << 13) - 1 = 8191.
    const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1;
    // The count is tested before a value is written, so the last one may pass the limit; the 64
    // spare bytes take it.
    while (w.bitCount() < 8 * (MAX_MSGLEN - 64)) {
        w.Bits(static_cast<uint32_t>(rng()) & mask, width);
        ++count;
    }
    Message message(w);
    for (auto _ : state) {
        MessageBuffer msg = message.Open();
        // Unsigned, so the sum of 32-bit values may wrap without undefined behaviour.
        uint32_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += static_cast<uint32_t>(BitMsg_ReadBits(msg, width));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * message.size);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BitMsg_ReadBits)->Arg(1)->Arg(8)->Arg(13)->Arg(32);

// The tree walk against the table look-up, symbol by symbol over typical bytes.
template <bool kFast>
void DecodeSymbols(benchmark::State& state) {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static builds the tree once for each value of kFast, outside the timed loop.
    static const std::unique_ptr<HuffmanTree> tree = [] {
        auto built = std::make_unique<HuffmanTree>();
        Huffman_BuildTree(*built);
        return built;
    }();
    // The fixed seed gives both decoders the same symbols, so their times can be compared.
    std::mt19937 rng(2);
    test::BitWriter w;
    int32_t count = 0;
    // One draw in four spans 0 to 255 and the others 0 to 15, so about 77% of the symbols are
    // below 16 (3/4 + 1/4 * 1/16).
    while (w.bitCount() < 8 * (MAX_MSGLEN - 64)) {
        // Small values dominate real messages.
        w.Symbol(static_cast<int>(rng() % 4 == 0 ? rng() % 256 : rng() % 16));
        ++count;
    }
    Message message(w);
    for (auto _ : state) {
        // The decoders advance bitPos by reference, so it must return to 0 for each pass. They are
        // given MAX_MSGLEN as the limit, which the padded block really holds.
        int32_t bitPos = 0;
        int32_t sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            sum += kFast ? Huffman_DecodeFast(message.data.data(), MAX_MSGLEN, bitPos)
                         : HuffTree_DecodeSymbol(*tree, message.data.data(), MAX_MSGLEN,
                                                 bitPos);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * message.size);
    state.SetItemsProcessed(state.iterations() * count);
}
void BM_HuffTree_DecodeSymbol(benchmark::State& state) {
    DecodeSymbols<false>(state);
}
void BM_Huffman_DecodeFast(benchmark::State& state) {
    DecodeSymbols<true>(state);
}
BENCHMARK(BM_HuffTree_DecodeSymbol);
BENCHMARK(BM_Huffman_DecodeFast);

// A block full of entity deltas, each against its own random base.
void BM_BitMsg_ReadDeltaEntity(benchmark::State& state) {
    std::mt19937 rng(3);
    test::BitWriter w;
    std::vector<EntityState> bases;
    // A delta is written whole once begun, hence a larger reserve than for single values.
    while (w.bitCount() < 8 * (MAX_MSGLEN - 1024)) {
        const EntityState base = test::RandomEntityState(rng, EntityState{}, 0.3);
        const EntityState target = test::RandomEntityState(rng, base, 0.9);
        test::WriteDeltaEntity(w, base, &target);
        // Only the base is kept: decoding rebuilds the target from it and the message.
        bases.push_back(base);
    }
    Message message(w);
    for (auto _ : state) {
        MessageBuffer msg = message.Open();
        EntityState to{};
        // Deltas must be read in the order written, each with the base it was encoded against. The
        // entity number is kept within 0 to 1023, so delta 1024 gets number 0 again.
        for (size_t i = 0; i < bases.size(); ++i) {
            BitMsg_ReadDeltaEntity(msg, bases[i], to, static_cast<int32_t>(i & 1023));
            benchmark::DoNotOptimize(to);
        }
    }
    state.SetBytesProcessed(state.iterations() * message.size);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bases.size()));
}
BENCHMARK(BM_BitMsg_ReadDeltaEntity);

void BM_BitMsg_ReadDeltaPlayerState(benchmark::State& state) {
    std::mt19937 rng(4);
    test::BitWriter w;
    std::vector<PlayerState> bases;
    while (w.bitCount() < 8 * (MAX_MSGLEN - 4096)) {
        const PlayerState base = test::RandomPlayerState(rng, PlayerState{}, 0.3);
        const PlayerState target = test::RandomPlayerState(rng, base, 0.9);
        test::WriteDeltaPlayerState(w, &base, target);
        bases.push_back(base);
    }
    Message message(w);
    for (auto _ : state) {
        MessageBuffer msg = message.Open();
        PlayerState to{};
        // The same order as in writing, so each delta meets its own base. Every result is kept
        // alive separately because the next one overwrites it.
        for (const PlayerState& base : bases) {
            BitMsg_ReadDeltaPlayerState(msg, &base, to);
            benchmark::DoNotOptimize(to);
        }
    }
    state.SetBytesProcessed(state.iterations() * message.size);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bases.size()));
}
BENCHMARK(BM_BitMsg_ReadDeltaPlayerState);

}  // namespace
}  // namespace kw
