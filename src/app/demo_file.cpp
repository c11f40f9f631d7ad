#include "app/demo_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/replay_context.h"
#include "client/server_message.h"
#include "common/console.h"

namespace kw {

namespace {

constexpr int32_t kEndMarker = -1;

// Reads up to `count` bytes; fewer only at the end of the demo. A stream that fails
// before its end is an error naming the demo.
size_t ReadBytes(DemoSource& source, uint8_t* dest, size_t count) {
    if (source.stream == nullptr) {
        const size_t left = source.memorySize - source.memoryPosition;
        const size_t taken = std::min(count, left);
        if (taken > 0) std::memcpy(dest, source.memory + source.memoryPosition, taken);
        source.memoryPosition += taken;
        return taken;
    }
    errno = 0;
    const size_t got = std::fread(dest, 1, count, source.stream);
    if (got < count && std::ferror(source.stream) != 0) {
        const int cause = errno;
        error("couldn't read %s: %s\n", source.name.c_str(),
              cause != 0 ? std::strerror(cause) : "read error");
    }
    return got;
}

// Reads a little-endian 32-bit number; false when fewer than 4 bytes remain.
bool ReadInt32(DemoSource& source, int32_t& value) {
    std::array<uint8_t, 4> bytes{};
    if (ReadBytes(source, bytes.data(), bytes.size()) != bytes.size()) return false;
    const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 |
                          static_cast<uint32_t>(bytes[3]) << 24;
    value = static_cast<int32_t>(word);
    return true;
}

}  // namespace

void CL_ReadDemoMessage(ReplayContext& context) {
    DemoReader& demo = context.demo;
    std::array<uint8_t, MAX_MSGLEN>& blockData = context.tables->blockData;
    if (demo.demoFinished != 0) return;

    int32_t sequence = 0;
    if (!ReadInt32(demo.source, sequence)) {
        demo.demoFinished = 1;
        return;
    }
    context.client.demoBlockSequence = sequence;
    if (sequence == kEndMarker) {
        demo.demoFinished = 1;
        return;
    }

    MessageBuffer msg;
    BitMsg_Init(msg, blockData.data(), MAX_MSGLEN);

    int32_t length = 0;
    if (!ReadInt32(demo.source, length) || length == kEndMarker) {
        demo.demoFinished = 1;
        return;
    }
    msg.size = length;
    if (length > msg.capacity) error("CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN\n");
    // Below -1 the length is no block at all.
    if (length < 0) error("CL_ReadDemoMessage: negative demoMsglen %d\n", length);

    if (demo.blockDataDirty < length) demo.blockDataDirty = length;
    if (ReadBytes(demo.source, blockData.data(), static_cast<size_t>(length)) !=
        static_cast<size_t>(length)) {
        error("Demo file was truncated.\n");
    }
    // Bits read past the message come from zero bytes, never from an earlier block.
    std::memset(blockData.data() + length, 0, static_cast<size_t>(demo.blockDataDirty - length));
    demo.blockDataDirty = length;

    msg.readCount = 0;
    if (CL_ParseServerMessage(context.client, context, msg) == 0) demo.demoFinished = 1;
}

void Demo_Play(ReplayContext& context) {
    context.demo.demoFinished = 0;
    while (context.demo.demoFinished == 0)
        CL_ReadDemoMessage(context);
}

}  // namespace kw
