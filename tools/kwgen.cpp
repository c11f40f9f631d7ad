// kwgen: writes a synthetic demo of a match.
//
//   kwgen --mod etpro|jaymod|silent|etpub --seed N --seconds S --players P
//         --scenery N --scenery-change PERCENT [--everyone-plays] -o out.dem
//   --name NAME (repeated) names clients 0, 1, ... as sent; the match is otherwise the same.
//   --map NAME, --server-id N, --start-time MS and --recorder C set what the match says
//   about itself; two runs that differ only in --recorder are two recordings of one game.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "match_generator.h"
#include "support/demo_writer.h"

namespace {

// Goes to standard error even for --help. The limits are printed from the generator's constants,
// and their order must match the three %d in the text.
void PrintUsage() {
    std::fprintf(stderr,
                 "usage: kwgen [--mod etpro|jaymod|silent|etpub] [--seed N] [--seconds S]\n"
                 "             [--players P] [--name NAME]... [--scenery N]\n"
                 "             [--scenery-change PERCENT] [--map NAME] [--server-id N]\n"
                 "             [--start-time MS] [--recorder C] [--everyone-plays] -o out.dem\n"
                 "defaults: --mod etpro --seed 1 --seconds 120 --players 8 --scenery 0\n"
                 "          --scenery-change 5 (chance per snapshot that a piece of scenery\n"
                 "          changes; scenery: entities other than players, up to %d)\n"
                 "          --map quarry_yard (\"\" announces no map)\n"
                 "          --server-id: drawn from the seed (sv_serverid, the number of\n"
                 "          the map load)\n"
                 "          --start-time 245000 (server time of the first snapshot, up to %d)\n"
                 "          --recorder 0 (the client recording, 0..%d: the same options with\n"
                 "          another recorder give the same game seen by another player)\n"
                 "          --everyone-plays: every client plays from start to end, so every\n"
                 "          player's entity changes in every snapshot\n",
                 kw::gen::kMaxScenery, kw::gen::kMaxStartTime, kw::gen::kMaxRecorder);
}

// Accepts a decimal number within lo and hi, both included, and writes to value only on success.
// strtoll clamps a number too large for its type, so such input fails the range test whenever hi
// is lower than that clamp.
bool ParseNumber(const char* text, long long lo, long long hi, long long* value) {
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // The first test catches text with no digits, such as an empty argument or "abc"; the second
    // catches leftovers, as in "12x".
    if (end == text || *end != '\0' || parsed < lo || parsed > hi) return false;
    *value = parsed;
    return true;
}

}  // namespace

// Exit status is 0 for success or help, 2 for bad arguments and 1 when the output cannot be
// written. Options are handled left to right and a repeated one overrides the earlier value,
// except --name, which adds to a list.
int main(int argc, char** argv) {
    kw::gen::MatchOptions options;
    std::string output;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Takes effect when reached, so a bad argument before it still ends the run with status 2.
        if (flag == "-h" || flag == "--help") {
            PrintUsage();
            return 0;
        }
        // Handled ahead of the check for a following value, since it takes none and may stand
        // last.
        if (flag == "--everyone-plays") {
            options.everyonePlays = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kwgen: %s needs a value\n", argv[i]);
            PrintUsage();
            return 2;
        }
        // Moves past the value, so argv[i - 1] in the error message below is the flag. The value
        // is taken as it stands, even with a leading dash, which lets "--server-id -5" work.
        const char* value = argv[++i];
        long long number = 0;
        bool ok = true;
        if (flag == "--mod") {
            ok = kw::gen::ParseModification(value, &options.mod);
        } else if (flag == "--seed") {
            ok = ParseNumber(value, 0, 0x7FFFFFFFFFFFFFFFll, &number);
            // A failed parse leaves number at 0 and stores that here, but ok is then false and the
            // run ends before the options are used. The same holds for the other numeric flags.
            options.seed = static_cast<uint64_t>(number);
        } else if (flag == "--seconds") {
            // From one second up to a full day, 86400.
            ok = ParseNumber(value, 1, 24 * 3600, &number);
            options.seconds = static_cast<int32_t>(number);
        } else if (flag == "--players") {
            ok = ParseNumber(value, kw::gen::kMinPlayers, kw::gen::kMaxPlayers, &number);
            options.players = static_cast<int32_t>(number);
        } else if (flag == "--scenery") {
            ok = ParseNumber(value, 0, kw::gen::kMaxScenery, &number);
            options.scenery = static_cast<int32_t>(number);
        } else if (flag == "--scenery-change") {
            ok = ParseNumber(value, 0, 100, &number);
            options.sceneryChangePercent = static_cast<int32_t>(number);
        } else if (flag == "--map") {
            options.map = value;
        } else if (flag == "--server-id") {
            // The limits are those of int32_t, so the cast below cannot change the number.
            ok = ParseNumber(value, INT32_MIN, INT32_MAX, &number);
            options.serverId = static_cast<int32_t>(number);
        } else if (flag == "--start-time") {
            ok = ParseNumber(value, 0, kw::gen::kMaxStartTime, &number);
            options.startTime = static_cast<int32_t>(number);
        } else if (flag == "--recorder") {
            ok = ParseNumber(value, 0, kw::gen::kMaxRecorder, &number);
            options.recorder = static_cast<int32_t>(number);
        } else if (flag == "--name") {
            names.emplace_back(value);
        } else if (flag == "-o" || flag == "--output") {
            output = value;
        } else {
            // An unknown flag has already consumed the next word, so the message shows both. As
            // the last word it is reported as needing a value instead.
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "kwgen: bad argument: %s %s\n", argv[i - 1], value);
            PrintUsage();
            return 2;
        }
    }
    // Checked here, as --players may follow it: the generator would clamp it silently.
    if (options.recorder >= options.players) {
        // Clients are numbered from 0, so with 8 players the highest recorder accepted is 7.
        std::fprintf(stderr, "kwgen: --recorder %d needs more than %d players\n",
                     static_cast<int>(options.recorder), static_cast<int>(options.players));
        return 2;
    }
    // Tested before the match is generated, so a forgotten -o fails at once. An empty name given
    // to -o counts as none.
    if (output.empty()) {
        std::fprintf(stderr, "kwgen: no output file (-o)\n");
        PrintUsage();
        return 2;
    }

    kw::test::DemoBuilder demo;
    // The whole match is built in memory first, and the file is written only afterwards.
    demo.Raw(kw::gen::GenerateMatch(options, names));
    if (!demo.WriteFile(output)) {
        std::fprintf(stderr, "kwgen: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
