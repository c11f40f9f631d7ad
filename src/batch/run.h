// Plays many demos on several threads. Each worker takes the next file from a shared
// index and plays it block by block from a stream, as the kettlewick program does: a
// worker holds its replay context and a read buffer of fixed size, never a whole file,
// so a huge file, a device or a pipe that never ends takes no more memory than a short
// demo, and fails where the kettlewick program fails.
//
// While the batch runs, a progress line on standard error can show the demos done, the
// megabytes read per second and the time left, redrawn in place. Only regular files
// count in those figures: the size of standard input, a pipe or a device is not known.

#ifndef KETTLEWICK_BATCH_RUN_H_
#define KETTLEWICK_BATCH_RUN_H_

#include <kettlewick.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/summary.h"

namespace kwstats {

// The path that names standard input.
inline constexpr std::string_view kStandardInput = "-";

struct BatchOptions {
    unsigned jobs = 1;          // worker threads; at least 1, at most one per demo
    bool eventLog = false;      // passed to the engine
    bool showProgress = false;  // draw the progress line on standard error
    // Called on a worker before it takes each demo; it may block to hold the worker back.
    std::function<void()> beforeNext;
    bool track = false;  // passed to the engine
};

// Called once per demo, on a worker thread, possibly on several at once.
using DemoDone = std::function<void(size_t index, kettlewick::Outcome&& outcome)>;

// Plays every path ("-": standard input) and returns when all are done. A file that
// cannot be opened gives an outcome whose error names it; one that cannot be read gives
// the engine's message.
void PlayDemos(const std::vector<std::string>& paths, const BatchOptions& options,
               const DemoDone& done);

// Plays every path as PlayDemos does and adds each outcome to one summary as it comes:
// sums of integers come out the same in any order, and the failures are kept sorted.
Summary SummarizeDemos(const std::vector<std::string>& paths, const BatchOptions& options);

// Reads a whole file ("-": standard input) of at most `limit` bytes. A larger input is
// known after reading limit + 1 bytes, so an endless pipe is not read for ever.
enum class SmallFile { Read, TooLarge, Failed };
SmallFile ReadSmallFile(const std::string& path, size_t limit, std::vector<char>& bytes,
                        std::string& error);  // `error` set unless Read

// Threads the machine runs at once; at least 1.
unsigned DefaultJobs();

// Results made by the workers in any order (a text, and a failure message that is empty
// when the demo played), passed on in the order of their indices as soon as every one
// before them is in. Workers wait in WaitForRoom while the texts held
// back take more than `heldBytesLimit`: then memory does not grow with the number of
// demos behind a slow one. The demo every held text waits for is being played already
// (indices are taken in order), so a waiting worker is always released.
class InOrder {
  public:
    // Receives each result with its index, in order, one call at a time.
    using Emit =
        std::function<void(size_t index, const std::string& text, const std::string& failure)>;

    InOrder(size_t heldBytesLimit, Emit emit);

    void WaitForRoom();
    void Put(size_t index, std::string text, std::string failure);

  private:
    const size_t heldBytesLimit_;
    const Emit emit_;
    std::mutex mutex_;
    std::condition_variable room_;
    size_t next_ = 0;
    size_t heldBytes_ = 0;
    std::map<size_t, std::pair<std::string, std::string>> held_;  // text, failure
};

}  // namespace kwstats

#endif  // KETTLEWICK_BATCH_RUN_H_
