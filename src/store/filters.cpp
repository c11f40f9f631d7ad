// The filters of a query from the names and values a front end was given: one reading and one
// text per bad value for the command line, the site and Python.

#include "store/archive.h"

namespace kwstore {

namespace {

const std::string* First(const std::vector<std::pair<std::string, std::string>>& given,
                         std::string_view name) {
    for (const auto& [key, value] : given)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace

std::optional<Filters> ParseFilters(const std::vector<std::pair<std::string, std::string>>& given,
                                    std::string& error) {
    Filters filters;
    // Checked first, as the site always did: of two bad values, this one is named.
    if (const std::string* flag = First(given, "all_recordings")) {
        if (*flag == "1" || *flag == "true") {
            filters.allRecordings = true;
        } else if (!flag->empty() && *flag != "0" && *flag != "false") {
            error = "all_recordings " + *flag + ": 1 or 0";
            return std::nullopt;
        }
    }
    if (const std::string* since = First(given, "since")) {
        filters.sinceMs = ParseDay(*since);
        if (!filters.sinceMs) {
            error = "since " + *since + ": not a date (YYYY-MM-DD)";
            return std::nullopt;
        }
    }
    if (const std::string* until = First(given, "until")) {
        const std::optional<int64_t> day = ParseDay(*until);
        if (!day) {
            error = "until " + *until + ": not a date (YYYY-MM-DD)";
            return std::nullopt;
        }
        filters.untilMs = *day + kDayMs;
    }
    for (auto [name, field] : {std::pair{"map", &Filters::map}, std::pair{"server", &Filters::server},
                               std::pair{"mod", &Filters::mod}, std::pair{"with", &Filters::with}})
        if (const std::string* text = First(given, name)) filters.*field = *text;
    return filters;
}

}  // namespace kwstore
