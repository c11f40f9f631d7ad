// What the archive's commands and the site share: where the archive is by default, and
// the filters of a query command's options.

#ifndef KETTLEWICK_PROGRAMS_STATS_ARCHIVE_OPTIONS_H_
#define KETTLEWICK_PROGRAMS_STATS_ARCHIVE_OPTIONS_H_

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/archive.h"

namespace kwstats {

inline std::string DefaultDb() {
    const char* fromEnvironment = std::getenv("KETTLEWICK_DB");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                  : "kettlewick.db";
}

// The filter options of a query command; an option left empty is no filter.
struct FilterOptions {
    std::string since, until, map, server, mod, with;
    bool allRecordings = false;

    // The filters, or a message for a value that is bad (kwstore::ParseFilters).
    std::optional<kwstore::Filters> Parse(std::string& error) const {
        std::vector<std::pair<std::string, std::string>> given;
        for (const auto& [name, value] :
             {std::pair{"since", &since}, std::pair{"until", &until}, std::pair{"map", &map},
              std::pair{"server", &server}, std::pair{"mod", &mod}, std::pair{"with", &with}})
            if (!value->empty()) given.emplace_back(name, *value);
        if (allRecordings) given.emplace_back("all_recordings", "1");
        return kwstore::ParseFilters(given, error);
    }
};

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_ARCHIVE_OPTIONS_H_
