// kettlewick-stats serve: the archive on the web, as a JSON API whose every answer is what
// the command line prints with --json for the same archive and filters, but that it names
// files by their base names (writers/naming.h): a public site shows no folder of its server.

#ifndef KETTLEWICK_PROGRAMS_STATS_SERVE_COMMAND_H_
#define KETTLEWICK_PROGRAMS_STATS_SERVE_COMMAND_H_

#include <CLI/CLI.hpp>
#include <functional>

namespace kwstats {

// Adds `serve` to the program; the returned function runs it when it was parsed and gives
// its exit status, or -1 when it was not.
std::function<int()> AddServeCommand(CLI::App& app);

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_SERVE_COMMAND_H_
