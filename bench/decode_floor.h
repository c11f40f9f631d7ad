// The decode floor: the least work any playback must do, which is to turn every bit of
// every message into Huffman symbols. It reads the demo's blocks the way the player does
// and decodes each whole message as one run of codes through the 11-bit table, five codes
// per 64-bit refill, keeping nothing but a checksum. Playback is measured against it.

#ifndef KETTLEWICK_BENCH_DECODE_FLOOR_H_
#define KETTLEWICK_BENCH_DECODE_FLOOR_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "msg/huffman.h"

namespace kw::floor {

// What decoding a demo's messages gave: enough to print and to keep the work alive.
struct FloorSum {
    uint64_t blocks = 0;
    uint64_t messageBytes = 0;
    uint64_t symbols = 0;
    uint64_t checksum = 0;  // sum of the decoded symbols
};

// Room after a message for the decoder's 8-byte loads, which run up to 15 bytes past its
// end; those bytes must be zero.
constexpr size_t kFloorPadding = 16;

inline uint64_t LoadLe64(const uint8_t* p) {
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Decodes every code that starts inside the first `size` bytes of `data`, which must be
// followed by kFloorPadding zero bytes.
inline void Floor_DecodeMessage(const uint8_t* data, size_t size, FloorSum& sum) {
    constexpr uint32_t kCodesPerRefill = 5;  // 5 * 11 bits fit in the 56 a refill leaves
    constexpr uint32_t kWindowMask = HUFF_TABLE_SIZE - 1;
    const uint64_t endBit = uint64_t{size} * 8;
    const uint8_t* next = data;
    uint64_t buffer = 0;
    uint32_t available = 0;  // valid bits in buffer, from bit 0
    uint64_t checksum = 0;
    uint64_t symbols = 0;

    // bits consumed so far = 8 * (next - data) - available
    auto position = [&] { return uint64_t(next - data) * 8 - available; };
    // Tops the buffer up to 56..63 bits with one unaligned load.
    auto refill = [&] {
        buffer |= LoadLe64(next) << available;
        next += (63 - available) >> 3;
        available |= 56;
    };
    auto decode = [&] {
        const uint32_t entry = huffmanDecodeTable[buffer & kWindowMask];
        const uint32_t length = entry >> HUFF_ENTRY_LENGTH_SHIFT;
        checksum += entry & HUFF_ENTRY_SYMBOL_MASK;
        buffer >>= length;
        available -= length;
    };

    while (position() + kCodesPerRefill * HUFF_MAX_CODE_BITS <= endBit) {
        refill();
        decode();
        decode();
        decode();
        decode();
        decode();
        symbols += kCodesPerRefill;
    }
    while (position() < endBit) {
        refill();
        decode();
        ++symbols;
    }
    sum.blocks += 1;
    sum.messageBytes += size;
    sum.symbols += symbols;
    sum.checksum += checksum;
}

}  // namespace kw::floor

#endif  // KETTLEWICK_BENCH_DECODE_FLOOR_H_
