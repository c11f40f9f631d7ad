// kw_decode_floor demofile: reads a demo's blocks as kettlewick does and Huffman-decodes
// every message byte, doing nothing else, then prints a checksum. Its whole-process time
// is the floor that playback is compared with (bench/compare.sh).

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "decode_floor.h"
#include "msg/message_buffer.h"

namespace {

// A little-endian 32-bit number; false when fewer than 4 bytes remain.
bool ReadInt32(std::FILE* file, int32_t& value) {
    std::array<uint8_t, 4> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
    value = static_cast<int32_t>(
        static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

std::array<uint8_t, kw::MAX_MSGLEN + kw::floor::kFloorPadding> block;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s demofile\n", argc > 0 ? argv[0] : "kw_decode_floor");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "couldn't open %s\n", argv[1]);
        return 1;
    }
    kw::floor::FloorSum sum;
    int32_t sequence = 0;
    int32_t length = 0;
    // The same framing as the player: sequence, length, message; -1 or a short header ends.
    while (ReadInt32(file, sequence) && sequence != -1 && ReadInt32(file, length) && length != -1) {
        if (length < 0 || length > kw::MAX_MSGLEN) {
            std::fprintf(stderr, "bad block length %d\n", length);
            return 1;
        }
        const auto size = static_cast<size_t>(length);
        if (std::fread(block.data(), 1, size, file) != size) {
            std::fprintf(stderr, "Demo file was truncated.\n");
            return 1;
        }
        // The decoder's loads past the message read zeros.
        std::fill_n(block.data() + size, kw::floor::kFloorPadding, uint8_t{0});
        kw::floor::Floor_DecodeMessage(block.data(), size, sum);
    }
    std::fclose(file);
    std::printf("blocks %" PRIu64 " bytes %" PRIu64 " symbols %" PRIu64 " checksum %" PRIu64 "\n",
                sum.blocks, sum.messageBytes, sum.symbols, sum.checksum);
    return 0;
}
