// Plays one demo file: a plain run of blocks, each a little-endian 32-bit sequence number,
// a 32-bit length and that many bytes of server message. A sequence or length of -1, or
// a header cut short by the end of the file, ends the demo normally.

#ifndef KETTLEWICK_APP_DEMO_FILE_H_
#define KETTLEWICK_APP_DEMO_FILE_H_

#include <cstdio>

namespace kw {

// Opens and plays the demo, then prints the report. Failures leave through `error`.
void Demo_Play(const char* path);

// Plays an already open stream as a demo; the stream is closed when playback ends.
void Demo_PlayStream(std::FILE* stream);

// Reads and parses the next block, or ends playback.
void CL_ReadDemoMessage();

}  // namespace kw

#endif  // KETTLEWICK_APP_DEMO_FILE_H_
