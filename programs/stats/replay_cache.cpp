/*
 * Get looks a replay up under the lock, plays the demo unlocked, then locks again to store it.
 * entries_, ages_ and bytes_ change together under mutex_, so each key has one place in ages_ and
 * bytes_ is the sum of the sizes held.
 */
#include "replay_cache.h"

#include <kettlewick.h>

#include "writers/naming.h"
#include "writers/replay_data.h"

namespace kwstats {

std::shared_ptr<const std::string> ReplayCache::Get(const std::filesystem::path& demoDir,
                                                    const std::string& hash,
                                                    const kwstats::Plan* plan,
                                                    const std::string& planKey) {
    // Without floors the key is the bare hash, so differing planKeys share one entry.
    if (plan != nullptr && plan->floors.empty()) plan = nullptr;
    const std::string key = plan != nullptr ? hash + '\n' + planKey : hash;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (const auto found = entries_.find(key); found != entries_.end()) {
            // splice moves the node without invalidating iterators, so the stored age stays right.
            ages_.splice(ages_.begin(), ages_, found->second.age);
            return found->second.data;
        }
    }
    const std::filesystem::path path = demoDir / (hash + ".dem");
    std::error_code error;
    // With `error` passed, a failed check gives null instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    const kettlewick::Outcome outcome =
        kettlewick::PlayFile(path.string(), {.eventLog = true, .track = true});
    auto data = std::make_shared<const std::string>(
        ReplayData(path.string(), outcome, plan, Naming::Public));

    const std::lock_guard<std::mutex> lock(mutex_);
    // Storing the key twice would count its bytes twice.
    if (const auto found = entries_.find(key); found != entries_.end()) return found->second.data;
    // One replay larger than the whole budget is answered, never kept.
    if (data->size() > maxBytes_) return data;
    ages_.push_front(key);
    entries_[key] = Entry{data, ages_.begin()};
    bytes_ += data->size();
    // The newest entry fits alone, so it survives: with a budget of 100, adding 40 to 50 (oldest)
    // and 30 drops the 50, leaving 70.
    while (bytes_ > maxBytes_) {
        const auto oldest = entries_.find(ages_.back());
        bytes_ -= oldest->second.data->size();
        entries_.erase(oldest);
        ages_.pop_back();
    }
    return data;
}

size_t ReplayCache::bytes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

}  // namespace kwstats
