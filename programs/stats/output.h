// Standard output of kettlewick-stats, written whole and checked, and its exit statuses.

#ifndef KETTLEWICK_PROGRAMS_STATS_OUTPUT_H_
#define KETTLEWICK_PROGRAMS_STATS_OUTPUT_H_

#include <cstdio>
#include <string>

namespace kwstats {

constexpr int kAllPlayed = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageOrIoError = 2;
constexpr int kInterrupted = 130;  // Ctrl-C: 128 + SIGINT

// Writes everything to standard output; false when it could not be written.
inline bool WriteOut(const std::string& text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        return false;
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_OUTPUT_H_
