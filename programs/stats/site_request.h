// What the site reads of a request: query parameters as the commands' options, the
// segments of a path, and the site's refusal of what cannot be read. Every reader throws
// Refusal (site_uploads.h) with the status and the reason the client is told.

#ifndef KETTLEWICK_PROGRAMS_STATS_SITE_REQUEST_H_
#define KETTLEWICK_PROGRAMS_STATS_SITE_REQUEST_H_

#include <httplib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/archive.h"
#include "writers/site_pages.h"

namespace kwstats {

// The query's parameter, or "" when absent.
std::string Parameter(const httplib::Request& request, const char* key);

// A whole number of at least `least`; `fallback` when absent or empty. 400 otherwise.
int64_t IntegerParameter(const httplib::Request& request, const char* key, int64_t fallback,
                         int64_t least);

// "1"/"true" or "0"/"false" (or absent, or empty: false). 400 otherwise.
bool FlagParameter(const httplib::Request& request, const char* key);

// The filters of the query (kwstore::ParseFilters: an empty parameter is no filter). 400
// with the filter's reason.
kwstore::Filters FiltersOf(const httplib::Request& request);

// The filters as given, for a page's form and links (FiltersOf checks them).
SiteFilters SiteFiltersOf(const httplib::Request& request);

// limit (-1: every row) and offset of the API.
kwstore::Page PageOf(const httplib::Request& request);

// A page's rows: kSitePageRows from the offset asked for.
kwstore::Page SitePageOf(const httplib::Request& request);

// The segments of the request's path after `prefix`, each percent-decoded on its own, so
// that a name holding "/" (sent as %2F) stays one segment; none when the path does not
// begin with `prefix`.
std::vector<std::string> Segments(const httplib::Request& request, const std::string& prefix);

// Whether a text is a match's hash as the site names it: 64 lower-case hex digits.
bool IsHash(const std::string& text);

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_SITE_REQUEST_H_
