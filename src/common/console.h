// The two ways the engine speaks while a demo plays: leveled console output and the fatal
// route.
//
// Console output (which modification was detected, and lines that only a verbose run
// prints) goes to the replay's own console, never to a process-wide stream. A detected
// failure leaves through `error`, which throws FatalError carrying the exact message; the
// replay that started playback catches it and reports it as its result.

#ifndef KETTLEWICK_COMMON_CONSOLE_H_
#define KETTLEWICK_COMMON_CONSOLE_H_

#include <cstdint>
#include <string>

namespace kw {

using OutputLevel = int32_t;
constexpr OutputLevel OUT_ALWAYS = 0;
constexpr OutputLevel OUT_VERBOSE = 5;  // printed only when verbosity != 0
constexpr OutputLevel OUT_DEBUG = 6;    // printed only when verbosity == 2

// One replay's console: what it printed so far, at which verbosity. The text is reserved
// when the console is made, so ordinary output does not allocate.
struct Console {
    int32_t verbosity = 0;
    std::string text;
};

// Formats like printf and appends to the console when the level is printed at its
// verbosity (OUT_ALWAYS always; any level other than the three above never).
[[gnu::format(printf, 3, 4)]] void Out_Printf(Console& console, OutputLevel level,
                                              const char* format, ...);

// The failure that stops playback. `message` is what the program prints after "ERROR: "
// (one more newline follows it there).
struct FatalError {
    std::string message;
};

// Formats the message like printf and throws FatalError. Never returns.
[[noreturn, gnu::format(printf, 1, 2)]] void error(const char* format, ...);

}  // namespace kw

#endif  // KETTLEWICK_COMMON_CONSOLE_H_
