#include "app/demo_file.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "app/console.h"
#include "client/server_message.h"
#include "client/snapshot.h"
#include "msg/message_buffer.h"
#include "report/report.h"

namespace kw {

namespace {

constexpr int32_t kEndMarker = -1;

std::array<uint8_t, MAX_MSGLEN> blockData{};
// Bytes of blockData that a previous block may have left non-zero.
int32_t blockDataDirty = 0;

// Reads a little-endian 32-bit number; false when fewer than 4 bytes remain.
bool ReadInt32(int32_t& value) {
    std::array<uint8_t, 4> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), demoFile) != bytes.size()) return false;
    const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 |
                          static_cast<uint32_t>(bytes[3]) << 24;
    value = static_cast<int32_t>(word);
    return true;
}

}  // namespace

void CL_ReadDemoMessage() {
    if (demoFile == nullptr || demoFinished != 0) return;

    int32_t sequence = 0;
    if (!ReadInt32(sequence)) return Demo_Close();
    demoBlockSequence = sequence;
    if (sequence == kEndMarker) return Demo_Close();

    MessageBuffer msg;
    BitMsg_Init(msg, blockData.data(), MAX_MSGLEN);

    int32_t length = 0;
    if (!ReadInt32(length)) return Demo_Close();
    msg.size = length;
    if (length == kEndMarker) return Demo_Close();
    if (length > msg.capacity) error("CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN\n");
    // Below -1 the length is no block at all.
    if (length < 0) error("CL_ReadDemoMessage: negative demoMsglen %d\n", length);

    if (blockDataDirty < length) blockDataDirty = length;
    if (std::fread(blockData.data(), 1, static_cast<size_t>(length), demoFile) !=
        static_cast<size_t>(length)) {
        error("Demo file was truncated.\n");
    }
    // Bits read past the message come from zero bytes, never from an earlier block.
    std::memset(blockData.data() + length, 0, static_cast<size_t>(blockDataDirty - length));
    blockDataDirty = length;

    msg.readCount = 0;
    if (CL_ParseServerMessage(msg) == 0) Demo_Close();
}

void Demo_PlayStream(std::FILE* stream) {
    if (stream == nullptr) error("couldn't open the demo stream\n");
    demoFile = stream;
    demoBlockSequence = 0;
    Client_ResetState();
    demoFinished = 0;
    while (demoFinished == 0)
        CL_ReadDemoMessage();
    Demo_Close();
    Report_Print();
}

void Demo_Play(const char* path) {
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) error("couldn't open %s\n", path);
    Demo_PlayStream(stream);
}

}  // namespace kw
