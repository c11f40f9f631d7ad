// A small program on the library API: plays each demo named on the command line (all
// at once, one thread per demo) and prints one line per player, then the match's kills
// in the order they happened.
//
//   kettlewick_api_example demo.dem [more.dem ...]

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kettlewick.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s demo.dem [more.dem ...]\n", argv[0]);
        return 2;
    }
    std::vector<kettlewick::Outcome> outcomes(static_cast<size_t>(argc - 1));
    std::vector<std::thread> players;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        // Each call plays in a context of its own: nothing to share, nothing to lock.
        players.emplace_back([&outcomes, argv, i] {
            outcomes[i] = kettlewick::PlayFile(argv[i + 1], {.eventLog = true});
        });
    }
    for (std::thread& thread : players)
        thread.join();

    int status = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const kettlewick::Outcome& outcome = outcomes[i];
        if (!outcome.ok()) {
            std::printf("%s: error: %s", argv[i + 1], outcome.error.c_str());
            status = 1;
            continue;
        }
        const kettlewick::Match& match = outcome.match;
        std::printf("%s: %s on %s\n", argv[i + 1], kettlewick::ModificationName(match.mod),
                    match.server.c_str());
        for (const kettlewick::Player& p : match.players) {
            const kettlewick::AccuracyWindow& overall = p.accuracy.overall;
            const double accuracy = overall.shots > 0 ? 100.0 * overall.hits / overall.shots : 0.0;
            std::printf("  %-20s team %d  kills %3d  deaths %3d  damage %5d/%-5d  acc %5.1f%%\n",
                        p.name.c_str(), p.team, p.kills, p.deaths, p.damage.total.given,
                        p.damage.total.received, accuracy);
        }
        for (const kettlewick::Obituary& o : match.obituaries) {
            std::printf("  %7.1fs  row %d killed row %d (means %d)\n", o.serverTime / 1000.0,
                        o.attackerSlot, o.victimSlot, o.meansOfDeath);
        }
    }
    return status;
}
