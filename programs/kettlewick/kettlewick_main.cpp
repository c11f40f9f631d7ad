/*
 * Plays the demo named by the first argument and prints the report in one piece, whether playback
 * succeeded or not.
 */
#include "kettlewick/kettlewick_main.h"

#include <cstdio>
#include <string>

#include "kettlewick.h"

namespace kw {

int Kettlewick_Main(int argc, const char* const* argv) {
    std::fputs(KETTLEWICK_BANNER, stdout);
    if (argc < 2) {
        // argc may be 0, and then argv[0] is no name.
        std::printf("Usage: %s demofile\n", argc > 0 ? argv[0] : "kettlewick");
        return EXIT_FAILED;
    }
    const kettlewick::Outcome outcome = kettlewick::PlayFile(argv[1]);
    const std::string output = kettlewick::FormatProgramOutput(outcome);
    std::fwrite(output.data(), 1, output.size(), stdout);
    return outcome.ok() ? EXIT_REPORTED : EXIT_FAILED;
}

}  // namespace kw
