// kw_track_print DEMO: the demo's track as CSV on standard output, then "error: ..." and
// the engine's message when playback stopped. Built in the 64-bit and the 32-bit build.

#include <kettlewick.h>

#include <cstdio>
#include <string>

#include "writers/track_csv.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kw_track_print DEMO\n");
        return 2;
    }
    kettlewick::Options options;
    options.track = true;
    const kettlewick::Outcome outcome = kettlewick::PlayFile(argv[1], options);
    std::string text = kwstats::TrackCsv(outcome.match.track);
    if (!outcome.ok()) text += "error: " + outcome.error;
    std::fwrite(text.data(), 1, text.size(), stdout);
    return outcome.ok() ? 0 : 1;
}
