// The site's routes: one table of the paths it answers, each with a handler of a few lines
// that reads the request (site_request.h), asks the archive through the site's pool and
// hands the answer to a writer (writers/archive_format.h for the API's JSON,
// writers/site_pages.h for the pages). How an answer or a refusal is sent, JSON or a page,
// is the table's, not the handler's.

#ifndef KETTLEWICK_PROGRAMS_STATS_SITE_ROUTES_H_
#define KETTLEWICK_PROGRAMS_STATS_SITE_ROUTES_H_

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "archive_pool.h"
#include "site_uploads.h"

namespace kwstats {

// What the handlers share, for as long as the server runs.
struct Site {
    const ServeOptions& options;
    ArchivePool& archives;
    Uploads* uploads = nullptr;                    // null when uploads are off
    std::optional<std::filesystem::path> demoDir;  // demos offered for download
    std::string token;                             // the uploads' token
};

// The policy of every answer that is not a page: nothing may be loaded or framed.
inline constexpr const char* kJsonPolicy = "default-src 'none'; frame-ancestors 'none'";

// {"error": reason} as the API sends it.
std::string ErrorJson(const std::string& reason);

// Adds the site's routes to `server`: the API and the pages of the table, and, apart from
// it, the upload (a body read as it streams) and the demo files (sent as they are read).
// `site` must outlive the server.
void AddRoutes(httplib::Server& server, Site& site);

// Answers what no route answered, or a refusal the library made itself (a status of 400 or
// more with no body yet): JSON under /api/, a page elsewhere.
void AnswerUnrouted(const httplib::Request& request, httplib::Response& response);

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_SITE_ROUTES_H_
