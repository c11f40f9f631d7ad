// The page's DEFLATE encoder on generated columns: bytes of input per second, and the
// compressed size as a share of the input (counter `ratio`).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "writers/deflate.h"

namespace kwstats {
namespace {

// Like a column of position deltas: steady speeds with a little jitter, stretches of
// standing still (arg 0); or pseudo-random bytes, which go out as stored blocks (arg 1).
std::string Input(int64_t kind, size_t size) {
    std::mt19937 random(17);
    std::string bytes;
    bytes.reserve(size);
    int speed = 0;
    while (bytes.size() < size) {
        const uint32_t r = random();
        if (kind == 1) {
            bytes += static_cast<char>(r);
            continue;
        }
        if (r % 64 == 0) speed = static_cast<int>(random() % 15) - 7;
        if (r % 512 == 1) bytes.append(random() % 400, '\0');
        const int jitter = (r >> 8) % 8 == 0 ? static_cast<int>((r >> 11) % 3) - 1 : 0;
        bytes += static_cast<char>(speed + jitter);
    }
    bytes.resize(size);
    return bytes;
}

void BM_DeflateRaw(benchmark::State& state) {
    const std::string input = Input(state.range(0), 10'000'000);
    size_t compressed = 0;
    for (auto _ : state) {
        compressed = DeflateRaw(input).size();
        benchmark::DoNotOptimize(compressed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(input.size());
}
BENCHMARK(BM_DeflateRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kwstats
