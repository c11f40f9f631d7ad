// The site's routes: one table of the paths it answers, each with a handler of a few lines
// that reads the request (site_request.h), asks the archive through the site's pool and
// hands the answer to a writer (writers/archive_format.h for the API's JSON,
// writers/site_pages.h for the pages). How an answer or a refusal is sent, JSON or a page,
// and how a client's copy of it is revalidated, is the table's, not the handler's.
//
// Revalidation: the API's and the pages' answers carry an ETag made of the archive's change
// counter (kwstore::Archive::Changes), the server's run and the request's target, with
// `Cache-Control: no-cache`: a client or a proxy keeps them, and asks again with
// If-None-Match, answered 304 without a body while the archive has not changed. Upload
// states, uploads and demo files stay `no-store`.

#ifndef KETTLEWICK_PROGRAMS_STATS_SITE_ROUTES_H_
#define KETTLEWICK_PROGRAMS_STATS_SITE_ROUTES_H_

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive_pool.h"
#include "replay_cache.h"
#include "site_uploads.h"

namespace kwstats {

// What the handlers share, for as long as the server runs.
struct Site {
    const ServeOptions& options;
    ArchivePool& archives;
    Uploads* uploads = nullptr;                    // null when uploads are off
    std::optional<std::filesystem::path> demoDir;  // demos offered for download
    std::string token;                             // the uploads' token
    // Tells this run of the server from any other in the answers' tags, so that an answer
    // of another program or of another archive is never taken for this one's.
    std::string instance;
    ReplayCache* replays = nullptr;  // the match pages' replays
};

// The policy of every answer that is not a page: nothing may be loaded or framed.
inline constexpr const char* kJsonPolicy = "default-src 'none'; frame-ancestors 'none'";

// {"error": reason} as the API sends it.
std::string ErrorJson(const std::string& reason);

// Adds the site's routes to `server`: the API and the pages of the table, and, apart from
// it, the upload (a body read as it streams) and the demo files (sent as they are read).
// `site` must outlive the server.
void AddRoutes(httplib::Server& server, Site& site);

// Whether an If-None-Match header's value names the entity tag `tag` (a list of tags, weak
// or strong, compared weakly; "*" names any).
bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view tag);

// Drops the length a 304 was given by the library (RFC 9110: a 304 tells none but the
// length of the answer it stands for).
void TrimNotModified(const httplib::Request& request, httplib::Response& response);

// Answers what no route answered, or a refusal the library made itself (a status of 400 or
// more with no body yet): JSON under /api/, a page elsewhere.
void AnswerUnrouted(const httplib::Request& request, httplib::Response& response);

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_SITE_ROUTES_H_
