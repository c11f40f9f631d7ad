/*
 * Runs the replay as a command-line program would and reduces the result to an exit status. Both
 * entry points print the banner, start playback and turn a FatalError into EXIT_FAILED. Playback
 * works on process-wide state, so Kettlewick_ResetProcessState has to run between two demos in one
 * process.
 */
#include "app/kettlewick_main.h"

#include "app/console.h"
#include "app/demo_file.h"
#include "client/snapshot.h"
#include "common/text.h"
#include "match/mod_detect.h"
#include "match/players.h"
#include "stats/entity_view.h"
#include "stats/tally.h"

namespace kw {

namespace {

constexpr const char* kBanner = "Kettlewick 1.1 by Marrowby\n";

void PrintBanner() {
    // Set before printing, so that a level left by an earlier run does not carry over.
    outputVerbosity = 0;
    Out_Printf(OUT_ALWAYS, "%s", kBanner);
}

}  // namespace

int Kettlewick_Main(int argc, const char* const* argv) {
    PrintBanner();
    if (argc < 2) {
        // argc may be 0, and then argv[0] holds no program name to show.
        Out_Printf(OUT_ALWAYS, "Usage: %s demofile\n", argc > 0 ? argv[0] : "kettlewick");
        return EXIT_FAILED;
    }
    try {
        Demo_Play(argv[1]);
    } catch (const FatalError&) {
        return EXIT_FAILED;
    }
    return EXIT_REPORTED;
}

int Kettlewick_PlayStream(std::FILE* stream) {
    PrintBanner();
    try {
        Demo_PlayStream(stream);
    } catch (const FatalError&) {
        return EXIT_FAILED;
    }
    return EXIT_REPORTED;
}

void Kettlewick_ResetProcessState() {
    Demo_Close();
    demoFinished = 0;
    demoBlockSequence = 0;
    Client_ResetState();
    Mod_ResetState();
    Players_ResetState();
    Tally_ResetState();
    InfoString_ResetState();
    snapPlayerEntity = EntityState{};
    outputVerbosity = 0;
}

}  // namespace kw
