/*
 * Turns the raw query and path of an HTTP request into the typed values the route handlers work
 * with. The query readers build on Parameter, for which an absent and an empty parameter are the
 * same, and throw Refusal with status 400 on text they cannot read. Segments reads the undecoded
 * target instead and reports a mismatch by an empty list, leaving the 404 to its caller. Nothing
 * is kept between calls.
 */
#include "site_request.h"

#include <climits>
#include <utility>

#include "site_uploads.h"

namespace kwstats {

std::string Parameter(const httplib::Request& request, const char* key) {
    return request.has_param(key) ? request.get_param_value(key) : std::string();
}

int64_t IntegerParameter(const httplib::Request& request, const char* key, int64_t fallback,
                         int64_t least) {
    const std::string text = Parameter(request, key);
    // The fallback is not held to `least`: PageOf relies on this to get -1 from an absent limit,
    // while a client's "-1" is refused for its sign.
    if (text.empty()) return fallback;
    int64_t value = 0;
    for (const char c : text) {
        // Checked before the multiplication, so value * 10 + 9 cannot overflow.
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10)
            throw Refusal{400, std::string(key) + " " + text + ": not a whole number"};
        value = value * 10 + (c - '0');
    }
    if (value < least)
        throw Refusal{400, std::string(key) + " " + text + ": at least " + std::to_string(least)};
    return value;
}

bool FlagParameter(const httplib::Request& request, const char* key) {
    const std::string text = Parameter(request, key);
    if (text.empty() || text == "0" || text == "false") return false;
    if (text == "1" || text == "true") return true;
    throw Refusal{400, std::string(key) + " " + text + ": 1 or 0"};
}

kwstore::Filters FiltersOf(const httplib::Request& request) {
    std::vector<std::pair<std::string, std::string>> given;
    for (const char* name : kwstore::kFilterNames) {
        std::string value = Parameter(request, name);
        if (!value.empty()) given.emplace_back(name, std::move(value));
    }
    std::string error;
    const std::optional<kwstore::Filters> filters = kwstore::ParseFilters(given, error);
    if (!filters) throw Refusal{400, error};
    return *filters;
}

SiteFilters SiteFiltersOf(const httplib::Request& request) {
    return {Parameter(request, "since"), Parameter(request, "until"), Parameter(request, "map"),
            Parameter(request, "server"), Parameter(request, "mod"),  Parameter(request, "with")};
}

kwstore::Page PageOf(const httplib::Request& request) {
    return {IntegerParameter(request, "limit", -1, 0), IntegerParameter(request, "offset", 0, 0)};
}

kwstore::Page SitePageOf(const httplib::Request& request) {
    // A limit in the query is ignored here.
    return {kSitePageRows, IntegerParameter(request, "offset", 0, 0)};
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::string> Segments(const httplib::Request& request, const std::string& prefix) {
    // httplib has already decoded request.path, where a %2F could no longer be told from a
    // separator.
    std::string raw = request.target.substr(0, request.target.find('?'));
    if (raw.rfind(prefix, 0) != 0) return {};
    raw = raw.substr(prefix.size());
    // Starting with one segment makes a bare prefix give {""}, which PlayerPage and VersusPage
    // tell apart from {}.
    std::vector<std::string> segments(1);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '/') {
            segments.emplace_back();
        } else if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
                   HexValue(raw[i + 2]) >= 0) {
            // "%2F" gives 2 << 4 | 15 = 47, a "/" inside the segment; a malformed escape stays as
            // written.
            segments.back() += static_cast<char>(HexValue(raw[i + 1]) << 4 | HexValue(raw[i + 2]));
            i += 2;
        } else {
            segments.back() += raw[i];
        }
    }
    return segments;
}

bool IsHash(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace kwstats
