// The kettlewick program as a function: banner, usage check, playback and report, with
// the exit status as result. The executable's main calls it.

#ifndef KETTLEWICK_PROGRAMS_KETTLEWICK_MAIN_H_
#define KETTLEWICK_PROGRAMS_KETTLEWICK_MAIN_H_

namespace kw {

// Exit statuses as the shell sees them.
constexpr int EXIT_REPORTED = 0;
constexpr int EXIT_FAILED = 255;

// The banner line every run prints first.
constexpr const char* KETTLEWICK_BANNER = "Kettlewick 1.1 by Marrowby\n";

// Writes everything to standard output; nothing to standard error.
int Kettlewick_Main(int argc, const char* const* argv);

}  // namespace kw

#endif  // KETTLEWICK_PROGRAMS_KETTLEWICK_MAIN_H_
