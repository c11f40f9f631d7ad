// The commands of kettlewick-stats that work on the archive: index, summary --db, players,
// player, matches, versus, forget, alias and archive backup.

#ifndef KETTLEWICK_PROGRAMS_STATS_ARCHIVE_COMMANDS_H_
#define KETTLEWICK_PROGRAMS_STATS_ARCHIVE_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "batch/summary.h"

namespace kwstats {

struct OutputFormat {  // of the archive's commands
    bool csv = false;
    bool json = false;
    bool weapons = false;
};

// Prints a summary as the summary command does (with its format options); the exit status.
using PrintSummaryFunction = std::function<int(const Summary&)>;

// Adds the archive's commands to the program; the returned function runs the one that was
// parsed and gives its exit status, or -1 when none of them was.
std::function<int()> AddArchiveCommands(CLI::App& app, CLI::App& summaryCommand,
                                        std::string& summaryDb, const PrintSummaryFunction& print);

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_ARCHIVE_COMMANDS_H_
