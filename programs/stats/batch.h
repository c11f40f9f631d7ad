// Plays many demos on several threads. Each worker takes the next file from a shared
// index, reads it whole into memory (one read per file) and plays it from there.
//
// While the batch runs, a progress line on standard error can show the demos done, the
// megabytes read per second and the time left, redrawn in place.

#ifndef KETTLEWICK_STATS_BATCH_H_
#define KETTLEWICK_STATS_BATCH_H_

#include <kettlewick.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kwstats {

struct BatchOptions {
    unsigned jobs = 1;          // worker threads; at least 1, at most one per demo
    bool eventLog = false;      // passed to the engine
    bool showProgress = false;  // draw the progress line on standard error
};

// Called once per demo, on a worker thread, possibly on several at once.
using DemoDone = std::function<void(size_t index, kettlewick::Outcome&& outcome)>;

// Plays every path and returns when all are done. A file that cannot be read gives an
// outcome whose error names it.
void PlayDemos(const std::vector<std::string>& paths, const BatchOptions& options,
               const DemoDone& done);

// Reads a whole file; false (with `error` set) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes, std::string& error);

// Threads the machine runs at once; at least 1.
unsigned DefaultJobs();

}  // namespace kwstats

#endif  // KETTLEWICK_STATS_BATCH_H_
