// What the archive's commands and the site share: where the archive is by default, and
// the filters of every query, read from options or query parameters alike.

#ifndef KETTLEWICK_PROGRAMS_STATS_ARCHIVE_OPTIONS_H_
#define KETTLEWICK_PROGRAMS_STATS_ARCHIVE_OPTIONS_H_

#include <cstdlib>
#include <optional>
#include <string>

#include "store/archive.h"

namespace kwstats {

inline std::string DefaultDb() {
    const char* fromEnvironment = std::getenv("KETTLEWICK_DB");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                  : "kettlewick.db";
}

struct FilterOptions {
    std::string since, until, map, server, mod, with;
    bool allRecordings = false;

    // The filters, or a message for a date that is none.
    std::optional<kwstore::Filters> Parse(std::string& error) const {
        kwstore::Filters filters;
        if (!since.empty()) {
            filters.sinceMs = kwstore::ParseDay(since);
            if (!filters.sinceMs) {
                error = "since " + since + ": not a date (YYYY-MM-DD)";
                return std::nullopt;
            }
        }
        if (!until.empty()) {
            const auto day = kwstore::ParseDay(until);
            if (!day) {
                error = "until " + until + ": not a date (YYYY-MM-DD)";
                return std::nullopt;
            }
            filters.untilMs = *day + kwstore::kDayMs;
        }
        if (!map.empty()) filters.map = map;
        if (!server.empty()) filters.server = server;
        if (!mod.empty()) filters.mod = mod;
        if (!with.empty()) filters.with = with;
        filters.allRecordings = allRecordings;
        return filters;
    }
};

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_ARCHIVE_OPTIONS_H_
