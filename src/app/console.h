// The two output channels of the program: leveled console output and the fatal route.
//
// Everything goes to standard output. `error` prints "ERROR: ", the message and one more
// newline, closes the demo and leaves by throwing FatalError; the entry point turns that
// into exit status 255. Tests and the fuzzer catch it to play many demos in one process.

#ifndef KETTLEWICK_APP_CONSOLE_H_
#define KETTLEWICK_APP_CONSOLE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace kw {

using OutputLevel = int32_t;
constexpr OutputLevel OUT_ALWAYS = 0;
constexpr OutputLevel OUT_VERBOSE = 5;  // printed only when outputVerbosity != 0
constexpr OutputLevel OUT_DEBUG = 6;    // printed only when outputVerbosity == 2

extern int32_t outputVerbosity;

// Thrown by `error` once the message is out and the demo is closed.
struct FatalError {};

[[gnu::format(printf, 2, 3)]] void Out_Printf(OutputLevel level, const char* format, ...);

[[noreturn, gnu::format(printf, 1, 2)]] void error(const char* format, ...);

// Sends all output into `capture` instead of standard output; null restores stdout.
void Out_SetCapture(std::string* capture);

// Process-wide playback state of the demo file.
extern std::FILE* demoFile;
extern int32_t demoFinished;
extern int32_t demoBlockSequence;

// Ends playback and closes the demo file if one is open. Safe at any time.
void Demo_Close();

}  // namespace kw

#endif  // KETTLEWICK_APP_CONSOLE_H_
