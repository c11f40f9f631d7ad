// The replay data of the site's matches (writers/replay_data.h), made from the demo file in
// the demo folder when first asked for and kept by the match's hash within a number of
// bytes: the least recently asked for go first. Safe to use from every serving thread.

#ifndef KETTLEWICK_PROGRAMS_STATS_REPLAY_CACHE_H_
#define KETTLEWICK_PROGRAMS_STATS_REPLAY_CACHE_H_

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "batch/plan.h"

namespace kwstats {

class ReplayCache {
  public:
    explicit ReplayCache(size_t maxBytes) : maxBytes_(maxBytes) {}

    // The replay of the demo HASH.dem of `demoDir`, made now or kept from before; null when
    // the folder holds no such file. Drawn on `plan` (its map's, from the archive) unless it
    // is null or has no floors, then on the plan of the match's own track; `planKey` names
    // the plan, so that a replay drawn on an older plan is made again. Made outside the
    // lock: two threads asking for the same new match both make it, and the cache keeps one.
    std::shared_ptr<const std::string> Get(const std::filesystem::path& demoDir,
                                           const std::string& hash,
                                           const kwstats::Plan* plan = nullptr,
                                           const std::string& planKey = "");

    size_t bytes() const;

  private:
    struct Entry {
        std::shared_ptr<const std::string> data;
        std::list<std::string>::iterator age;
    };
    mutable std::mutex mutex_;
    size_t maxBytes_;
    size_t bytes_ = 0;
    std::list<std::string> ages_;  // hashes, the most recently asked for first
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_REPLAY_CACHE_H_
