// The program as a function: banner, usage check, playback and report, with the exit
// status as result. The executable's main calls it; tests and the fuzzer call it too.

#ifndef KETTLEWICK_APP_KETTLEWICK_MAIN_H_
#define KETTLEWICK_APP_KETTLEWICK_MAIN_H_

#include <cstdio>

namespace kw {

// Exit statuses as the shell sees them.
constexpr int EXIT_REPORTED = 0;
constexpr int EXIT_FAILED = 255;

int Kettlewick_Main(int argc, const char* const* argv);

// Plays a demo from an open stream exactly as the program plays a file, after the banner.
// Returns the exit status.
int Kettlewick_PlayStream(std::FILE* stream);

// Puts every process-wide table back in its start-up state, so that another demo can be
// played in the same process as if it were a new one.
void Kettlewick_ResetProcessState();

}  // namespace kw

#endif  // KETTLEWICK_APP_KETTLEWICK_MAIN_H_
