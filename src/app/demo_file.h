// Plays one demo: a plain run of blocks, each a little-endian 32-bit sequence number, a
// 32-bit length and that many bytes of server message. A sequence or length of -1, or a
// header cut short by the end of the file, ends the demo normally; a read that fails
// before the end of the file is an error.

#ifndef KETTLEWICK_APP_DEMO_FILE_H_
#define KETTLEWICK_APP_DEMO_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "msg/message_buffer.h"

namespace kw {

struct ReplayContext;

// Where the blocks come from: an open stream (read, never closed here) or bytes in
// memory. `name` stands for the demo in error messages.
struct DemoSource {
    std::FILE* stream = nullptr;
    const uint8_t* memory = nullptr;
    size_t memorySize = 0;
    size_t memoryPosition = 0;
    std::string name;
};

// The demo being played. Starts zeroed (no source, not finished).
struct DemoReader {
    DemoSource source;
    int32_t demoFinished;
    // Bytes of the context's block buffer (ReplayTables::blockData) that a previous block
    // may have left non-zero.
    int32_t blockDataDirty;
};

// Plays every block of the context's demo source until the demo ends. Failures leave
// through `error`.
void Demo_Play(ReplayContext& context);

// Reads and parses the next block, or ends playback (sets demoFinished).
void CL_ReadDemoMessage(ReplayContext& context);

}  // namespace kw

#endif  // KETTLEWICK_APP_DEMO_FILE_H_
