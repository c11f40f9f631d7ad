// Which files a batch plays: every file named on the command line, and every demo file
// found under a named directory.
//
// Under a directory, a demo file is a regular file (or a link to one) whose name ends in
// ".dem" or ".dm_" followed by one or more digits, in any case ("match.DM_84"). Links to
// directories are not followed. The list is sorted by path, byte by byte, and a path
// that appears twice is played once, so the order of a directory listing never matters.

#ifndef KETTLEWICK_BATCH_DEMO_PATHS_H_
#define KETTLEWICK_BATCH_DEMO_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

#include "batch/summary.h"

namespace kwstats {

// Whether a file name (no directory part) counts as a demo under a directory.
bool IsDemoFileName(std::string_view fileName);

struct DemoPaths {
    std::vector<std::string> demos;  // sorted, without duplicates
    std::vector<Failure> failures;   // directories that could not be read
};

// Collects the demos of the arguments: a directory is searched recursively, anything
// else (standard input "-", a pipe, a device) is taken as a demo as it is, and fails when
// played if it is none. Under a directory only regular files are demos.
DemoPaths CollectDemoPaths(const std::vector<std::string>& arguments);

}  // namespace kwstats

#endif  // KETTLEWICK_BATCH_DEMO_PATHS_H_
