#include "site_routes.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "api_files.h"
#include "output.h"
#include "site_request.h"
#include "store/sha256.h"
#include "writers/archive_format.h"
#include "writers/match_json.h"
#include "writers/naming.h"
#include "writers/site_pages.h"
#include "writers/track_json.h"
#include "writers/summary_format.h"

namespace kwstats {

namespace fs = std::filesystem;

std::string ErrorJson(const std::string& reason) {
    return DumpJson(nlohmann::ordered_json{{"error", reason}}, 2) + "\n";
}

namespace {

std::string Pretty(const nlohmann::ordered_json& document) {
    return DumpJson(document, 2) + "\n";
}

// The players' sort: a sort word, "name" when none; 400 for another word.
size_t SortColumnOf(const std::string& sort) {
    const auto key = kwstats::ColumnOfSortWord(sort);
    if (!key) throw Refusal{400, "sort " + sort + ": one of " + kwstats::SortWords()};
    return *key;
}

// Whether a presented secret is the expected one, in a time that does not tell how much of
// it was right.
bool SameSecret(const std::string& given, const std::string& expected) {
    unsigned char differ = given.size() == expected.size() ? 0 : 1;
    const size_t span = given.empty() ? 1 : given.size();
    for (size_t i = 0; i < expected.size(); ++i)
        differ |= static_cast<unsigned char>(expected[i] ^ (given.empty() ? 0 : given[i % span]));
    return differ == 0;
}

// ---- The API: every answer is what the command line prints with --json ---------------------

std::string ApiSummary(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = FiltersOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        return Pretty(SummaryJson(archive.Summarize(filters), Naming::Public));
    });
}

std::string ApiMatches(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = FiltersOf(request);
    const kwstore::Page page = PageOf(request);
    const bool stale = FlagParameter(request, "stale");
    return site.archives.With([&](kwstore::Archive& archive) {
        return Pretty(MatchesJson(archive.Matches(filters, stale, page), page, Naming::Public));
    });
}

std::string ApiPlayers(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = FiltersOf(request);
    const kwstore::Page page = PageOf(request);
    const int64_t minDemos = IntegerParameter(request, "min_demos", 1, 0);
    const std::string sort = Parameter(request, "sort").empty() ? "name" : Parameter(request, "sort");
    const size_t key = SortColumnOf(sort);
    const bool descending = key != kwstats::kNameColumn && !FlagParameter(request, "ascending");
    return site.archives.With([&](kwstore::Archive& archive) {
        return Pretty(LeaderboardJson(archive.Players(filters, minDemos, key, descending, page), page));
    });
}

std::string ApiRatings(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = FiltersOf(request);
    const kwstore::Page page = PageOf(request);
    const bool history = FlagParameter(request, "history");
    return site.archives.With([&](kwstore::Archive& archive) {
        const kwstore::Ratings& ratings = archive.RatingsOf(filters);
        return Pretty(history ? RatingsHistoryJson(ratings) : RatingsJson(ratings, page));
    });
}

std::string ApiPlayer(Site& site, const httplib::Request& request) {
    const std::vector<std::string> segments = Segments(request, "/api/player/");
    if (segments.size() != 1) throw Refusal{404, "no such page"};
    const kwstore::Filters filters = FiltersOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        const auto profile = archive.Player(segments[0], filters);
        if (!profile) throw Refusal{404, segments[0] + ": no match of the archive has this player"};
        return Pretty(ProfileJson(*profile, Naming::Public));
    });
}

std::string ApiVersus(Site& site, const httplib::Request& request) {
    const std::vector<std::string> segments = Segments(request, "/api/versus/");
    if (segments.size() != 2) throw Refusal{404, "no such page: /api/versus/A/B"};
    const kwstore::Filters filters = FiltersOf(request);
    const kwstore::Page page = PageOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        return Pretty(VersusJson(archive.VersusOf(segments[0], segments[1], filters, page), page,
                                 Naming::Public));
    });
}

std::string ApiMatch(Site& site, const httplib::Request& request) {
    const std::vector<std::string> segments = Segments(request, "/api/match/");
    if (segments.size() != 1 || !IsHash(segments[0])) throw Refusal{404, "no such match"};
    return site.archives.With([&](kwstore::Archive& archive) {
        const auto stored = archive.Stored(segments[0]);
        if (!stored) throw Refusal{404, "no such match"};
        return DumpJson(MatchDocument(stored->file, stored->outcome, false, Naming::Public)) + "\n";
    });
}

// The query's parameters of a heatmap, as given (the first of a name).
std::vector<std::pair<std::string, std::string>> HeatQueryOf(const httplib::Request& request) {
    std::vector<std::pair<std::string, std::string>> given;
    for (const char* name : kwstore::kHeatFilterNames)
        if (request.has_param(name)) given.emplace_back(name, request.get_param_value(name));
    return given;
}

// The heatmap's kind and filters of the query, as `map` reads its options. 400 with the
// filter's reason.
std::pair<kwstore::HeatKind, kwstore::HeatFilters> HeatFiltersOf(const httplib::Request& request) {
    std::string error;
    const auto heat = kwstore::ParseHeatFilters(HeatQueryOf(request), error);
    if (!heat) throw Refusal{400, error};
    return *heat;
}

// The archive's filters of a page of maps, which names its map itself (as the commands
// take no --map).
kwstore::Filters MapFiltersOf(const httplib::Request& request) {
    if (!Parameter(request, "map").empty())
        throw Refusal{400, "map: a page of maps names its map in its path"};
    return FiltersOf(request);
}

// The map of /PREFIX/NAME, or of /PREFIX/?name=NAME for a name that cannot be a path segment.
std::string MapNameOf(const httplib::Request& request, const std::string& prefix) {
    std::vector<std::string> segments = Segments(request, prefix);
    if (segments == std::vector<std::string>{""} && request.has_param("name"))
        segments[0] = request.get_param_value("name");
    if (segments.size() != 1) throw Refusal{404, "no such page"};
    return segments[0];
}

// The heatmap of a known map; 404 for a map no match is on.
kwstore::MapHeat HeatOfRequest(kwstore::Archive& archive, const std::string& map,
                               const kwstore::Filters& filters,
                               const std::pair<kwstore::HeatKind, kwstore::HeatFilters>& heat) {
    std::optional<kwstore::MapHeat> drawn = archive.HeatOf(map, heat.first, filters, heat.second);
    if (!drawn) throw Refusal{404, map + ": no match of the archive is on this map"};
    return std::move(*drawn);
}

std::string ApiMaps(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = MapFiltersOf(request);
    return site.archives.With(
        [&](kwstore::Archive& archive) { return Pretty(MapsJson(archive.Maps(filters))); });
}

std::string ApiMap(Site& site, const httplib::Request& request) {
    const std::string map = MapNameOf(request, "/api/map/");
    const kwstore::Filters filters = MapFiltersOf(request);
    const auto heat = HeatFiltersOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        return Pretty(MapHeatJson(HeatOfRequest(archive, map, filters, heat)));
    });
}

std::string ApiUpload(Site& site, const httplib::Request& request) {
    const std::vector<std::string> segments = Segments(request, "/api/uploads/");
    if (segments.size() != 1 || segments[0].empty() || segments[0].size() > 18 ||
        segments[0].find_first_not_of("0123456789") != std::string::npos)
        throw Refusal{404, "no such upload"};
    const int64_t id = std::stoll(segments[0]);
    const auto upload =
        site.archives.With([&](kwstore::Archive& archive) { return archive.UploadOf(id); });
    if (!upload) throw Refusal{404, "no such upload"};
    nlohmann::ordered_json document{{"id", id},
                                    {"name", upload->name},
                                    {"hash", upload->hash},
                                    {"state", kwstore::UploadStateName(upload->state)}};
    if (upload->state == kwstore::UploadState::Played) document["match"] = "/match/" + upload->hash;
    if (upload->state == kwstore::UploadState::Failed)
        document["error"] = ErrorText(upload->error, "", Naming::Public);
    return Pretty(document);
}

std::string ApiDescription(Site&, const httplib::Request&) {
    return std::string(kApiDescription);
}

// ---- The pages: what the API answers, drawn by the site's writers -------------------------

std::string FrontPage(Site& site, const httplib::Request&) {
    return site.archives.With([&](kwstore::Archive& archive) {
        const kwstore::Page front{kSiteFrontRows, 0};
        return SiteFrontPage(archive.Matches({}, false, front),
                             archive.Players({}, 1, kwstats::ColumnOf("rating"), true, front),
                             site.uploads != nullptr);
    });
}

std::string MatchesPage(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = FiltersOf(request);
    const kwstore::Page rows = SitePageOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        return SiteMatchesPage(archive.Matches(filters, false, rows), rows, SiteFiltersOf(request));
    });
}

std::string PlayersPage(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = FiltersOf(request);
    const kwstore::Page rows = SitePageOf(request);
    LeaderboardView view;
    view.minDemos = IntegerParameter(request, "min_demos", 1, 0);
    if (!Parameter(request, "sort").empty()) view.sort = Parameter(request, "sort");
    const size_t key = SortColumnOf(view.sort);
    view.ascending = FlagParameter(request, "ascending");
    const bool descending = key != kwstats::kNameColumn && !view.ascending;
    return site.archives.With([&](kwstore::Archive& archive) {
        return SitePlayersPage(archive.Players(filters, view.minDemos, key, descending, rows), rows,
                               SiteFiltersOf(request), view);
    });
}

// A name that cannot be a path segment ("", "..") comes as /player/?name=NAME.
std::string PlayerPage(Site& site, const httplib::Request& request) {
    std::vector<std::string> segments = Segments(request, "/player/");
    if (segments == std::vector<std::string>{""} && request.has_param("name"))
        segments[0] = request.get_param_value("name");
    if (segments.size() != 1) throw Refusal{404, "no such page"};
    const kwstore::Filters filters = FiltersOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        const auto profile = archive.Player(segments[0], filters);
        if (!profile) throw Refusal{404, segments[0] + ": no match of the archive has this player"};
        return SitePlayerPage(*profile, SiteFiltersOf(request));
    });
}

std::string VersusPage(Site& site, const httplib::Request& request) {
    std::vector<std::string> segments = Segments(request, "/versus/");
    if (segments == std::vector<std::string>{""} && request.has_param("a") && request.has_param("b"))
        segments = {request.get_param_value("a"), request.get_param_value("b")};
    if (segments.size() != 2) throw Refusal{404, "no such page: /versus/A/B"};
    const kwstore::Filters filters = FiltersOf(request);
    const kwstore::Page rows = SitePageOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        return SiteVersusPage(archive.VersusOf(segments[0], segments[1], filters, rows), rows,
                              SiteFiltersOf(request));
    });
}

std::string MapsPage(Site& site, const httplib::Request& request) {
    const kwstore::Filters filters = MapFiltersOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        return SiteMapsPage(
            archive.Maps(filters),
            [&](const std::string& map) -> const kwstats::Plan& { return archive.PlanOfMap(map); },
            SiteFiltersOf(request));
    });
}

// A name that cannot be a path segment comes as /map/?name=NAME.
std::string MapPage(Site& site, const httplib::Request& request) {
    const std::string map = MapNameOf(request, "/map/");
    const kwstore::Filters filters = MapFiltersOf(request);
    const auto heat = HeatFiltersOf(request);
    return site.archives.With([&](kwstore::Archive& archive) {
        return SiteMapPage(HeatOfRequest(archive, map, filters, heat), SiteFiltersOf(request),
                           HeatQueryOf(request));
    });
}

// The link to a match's demo when its file is in the demo folder, else "".
std::string DemoLinkOf(const Site& site, const std::string& hash) {
    return site.demoDir && fs::is_regular_file(*site.demoDir / (hash + ".dem")) ? "/demo/" + hash + ".dem"
                                                                              : "";
}

// What `kettlewick-stats html` draws for the match's demo, from the archive, with a link to
// the demo and its replay when its file is in the demo folder.
std::string MatchPage(Site& site, const httplib::Request& request) {
    const std::vector<std::string> segments = Segments(request, "/match/");
    if (segments.size() != 1 || !IsHash(segments[0])) throw Refusal{404, "no such match"};
    const std::string& hash = segments[0];
    const std::string download = DemoLinkOf(site, hash);
    ReplaySource replay;
    if (!download.empty()) {
        replay.url = "/api/match/" + hash + "/replay";
    } else {
        replay.missing =
            "No replay: the replay is drawn from the demo's file, and this site does not keep "
            "the file of this match (it keeps the demos uploaded to it).";
    }
    return site.archives.With([&](kwstore::Archive& archive) {
        const auto stored = archive.Stored(hash);
        if (!stored) throw Refusal{404, "no such match"};
        const kwstore::RatedMatch* rated = nullptr;
        for (const kwstore::RatedMatch& match : archive.RatingsOf({}).matches)
            if (match.hash == hash) rated = &match;
        return SiteMatchPage(*stored, download, replay, rated);
    });
}

// ---- The table -----------------------------------------------------------------------------

enum class Form { Json, Page };

// What a match page shows besides the archive, for its tag: a demo put into the demo folder
// by hand changes the page, not the archive.
std::string MatchPageExtra(const Site& site, const httplib::Request& request) {
    const std::vector<std::string> segments = Segments(request, "/match/");
    return segments.size() == 1 && IsHash(segments[0]) ? DemoLinkOf(site, segments[0]) : "";
}

struct Route {
    const char* pattern;  // of the whole path, as httplib matches it
    Form form;            // how the answer and a refusal are sent
    std::string (*answer)(Site& site, const httplib::Request& request);
    bool uploadsOnly = false;  // routed only when the site takes uploads
    bool uploadForm = false;   // a page with the upload form's script, when uploads are on
    bool noStore = false;      // changes without the archive's counter: never kept, no tag
    // What the answer holds besides the archive and the request, for its tag.
    std::string (*tagExtra)(const Site& site, const httplib::Request& request) = nullptr;
};

// Columns after the handler: uploadsOnly, uploadForm, noStore, tagExtra.
const Route kRoutes[] = {
    {"/api/summary", Form::Json, ApiSummary},
    {"/api/matches", Form::Json, ApiMatches},
    {"/api/players", Form::Json, ApiPlayers},
    {"/api/ratings", Form::Json, ApiRatings},
    {R"(/api/player/.*)", Form::Json, ApiPlayer},
    {R"(/api/versus/.*)", Form::Json, ApiVersus},
    {R"(/api/match/.*)", Form::Json, ApiMatch},
    {"/api/maps", Form::Json, ApiMaps},
    {R"(/api/map/.*)", Form::Json, ApiMap},
    {R"(/api/uploads/.*)", Form::Json, ApiUpload, true, false, true},
    {"/api/openapi.json", Form::Json, ApiDescription},
    {"/", Form::Page, FrontPage, false, true},
    {"/matches", Form::Page, MatchesPage},
    {"/players", Form::Page, PlayersPage},
    {R"(/player/.*)", Form::Page, PlayerPage},
    {R"(/versus/.*)", Form::Page, VersusPage},
    {"/maps", Form::Page, MapsPage},
    {R"(/map/.*)", Form::Page, MapPage},
    {R"(/match/.*)", Form::Page, MatchPage, false, false, false, MatchPageExtra},
};

// The entity tag of a route's answer to a request, quoted: the archive's change counter,
// then a digest of the server's run, the request's target and what else the answer holds.
// Nullopt when the archive cannot tell its counter (the answer then says why).
std::optional<std::string> EntityTagOf(Site& site, const Route& route, const httplib::Request& request) {
    int64_t changes = 0;
    try {
        changes = site.archives.With([](kwstore::Archive& archive) { return archive.Changes(); });
    } catch (const Refusal&) {
        return std::nullopt;
    }
    std::string key = site.instance + '\n' + request.target;
    if (route.tagExtra) key += '\n' + route.tagExtra(site, request);
    kwstore::Sha256 digest;
    digest.Add(key.data(), key.size());
    return '"' + std::to_string(changes) + '-' + digest.Hex().substr(0, 20) + '"';
}

void ReplaceHeader(httplib::Response& response, const char* name, const std::string& value) {
    response.headers.erase(name);
    response.set_header(name, value);
}

// ---- How answers are sent -------------------------------------------------------------------

void SendJson(httplib::Response& response, const std::function<std::string()>& make) {
    response.set_header("Content-Security-Policy", kJsonPolicy);
    try {
        response.set_content(make(), "application/json; charset=utf-8");
    } catch (const Refusal& refusal) {
        response.status = refusal.status;
        response.set_content(ErrorJson(refusal.reason), "application/json; charset=utf-8");
    } catch (const std::exception& error) {
        response.status = 503;
        response.set_content(ErrorJson(ServerFailure(error).reason), "application/json; charset=utf-8");
    }
}

void SendErrorPage(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_header("Content-Security-Policy",
                        SiteContentSecurityPolicy() + "; frame-ancestors 'none'");
    response.set_content(SiteErrorPage(status, reason), "text/html; charset=utf-8");
}

// `uploadScript`: the page carries the upload form's script, which its policy allows.
void SendPage(httplib::Response& response, const std::function<std::string()>& make,
              bool uploadScript) {
    try {
        std::string html = make();
        response.set_header("Content-Security-Policy",
                            SiteContentSecurityPolicy(uploadScript) + "; frame-ancestors 'none'");
        response.set_content(std::move(html), "text/html; charset=utf-8");
    } catch (const Refusal& refusal) {
        SendErrorPage(response, refusal.status, refusal.reason);
    } catch (const std::exception& error) {
        SendErrorPage(response, 503, ServerFailure(error).reason);
    }
}

// ---- Routes apart from the table ------------------------------------------------------------

// POST /api/demos?name=FILE: the body streamed to the demo folder, then queued (202 and its
// id), or the state of its match when its bytes are known (200).
std::string Upload(Site& site, const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& reader) {
    const std::string authorization = request.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    if (!SameSecret(authorization.rfind(bearer, 0) == 0 ? authorization.substr(bearer.size())
                                                        : std::string(),
                    site.token)) {
        // The body is left unread: the connection cannot serve another request.
        response.set_header("WWW-Authenticate", "Bearer");
        response.set_header("Connection", "close");
        throw Refusal{401, "uploads need the site's token (Authorization: Bearer TOKEN)"};
    }
    // The name is data (the demo's name in the archive, which may hold its date), never a
    // path: the file is named by its hash.
    const std::string name = Parameter(request, "name");
    if (name.empty()) throw Refusal{400, "name: the demo's file name is needed"};
    if (request.is_multipart_form_data())
        throw Refusal{415, "send the demo's bytes as the body (application/octet-stream)"};
    const std::string hash = ReceiveDemo(reader, response, site.uploads->demoDir(), site.options.maxUpload);
    const std::optional<kwstore::MatchState> known =
        site.archives.With([&](kwstore::Archive& archive) { return archive.MatchStateOf(hash); });
    nlohmann::ordered_json document;
    if (known) {
        document["state"] = known->played ? "played" : "failed";
        document["hash"] = hash;
        if (known->played) {
            document["match"] = "/match/" + hash;
        } else {
            // Stored by an indexer, which may have named a path in it.
            document["error"] = ErrorText(known->error, "", Naming::Public);
        }
        return Pretty(document);
    }
    try {
        document["id"] = site.uploads->Enqueue(hash, name);
    } catch (const kwstore::StoreError& error) {
        throw ServerFailure(error);
    }
    document["state"] = "queued";
    document["hash"] = hash;
    response.status = 202;
    return Pretty(document);
}

// GET /demo/HASH.dem: a demo of the demo folder, by its hash only, never a path the archive
// recorded; read as it is sent.
void SendDemo(const Site& site, const httplib::Request& request, httplib::Response& response) {
    const std::vector<std::string> segments = Segments(request, "/demo/");
    const std::string name = segments.size() == 1 ? segments[0] : "";
    const std::string hash = name.size() > 4 ? name.substr(0, name.size() - 4) : "";
    auto file = std::make_shared<std::ifstream>();
    std::error_code error;
    uintmax_t size = 0;
    if (site.demoDir && IsHash(hash) && name.substr(hash.size()) == ".dem") {
        file->open(*site.demoDir / name, std::ios::binary);
        size = fs::file_size(*site.demoDir / name, error);
    }
    if (!file->is_open() || error) {
        SendErrorPage(response, 404, "no such demo");
        return;
    }
    response.set_header("Content-Security-Policy", kJsonPolicy);
    response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    response.set_content_provider(
        static_cast<size_t>(size), "application/octet-stream",
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[64 << 10];
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const std::streamsize got = file->gcount();
            return got > 0 && sink.write(buffer, static_cast<size_t>(got));
        });
}

// The hash of /api/match/HASH/WHAT, after checking that the archive has that match and
// the demo folder its file; throws the refusal otherwise.
std::string MatchWithDemo(Site& site, const httplib::Request& request) {
    const std::vector<std::string> segments = Segments(request, "/api/match/");
    if (segments.size() != 2 || !IsHash(segments[0])) throw Refusal{404, "no such match"};
    const std::string& hash = segments[0];
    if (!site.archives.With([&](kwstore::Archive& archive) { return archive.MatchStateOf(hash); }))
        throw Refusal{404, "no such match"};
    if (DemoLinkOf(site, hash).empty())
        throw Refusal{404, "this site does not keep the demo file of this match"};
    return hash;
}

// Sends what a made-once answer is for as long as the demo file and this run of the server
// are the same: tagged by both, revalidated.
bool NotModified(const Site& site, const httplib::Request& request, httplib::Response& response,
                 const std::string& extra = "") {
    kwstore::Sha256 digest;
    const std::string key = site.instance + '\n' + request.path + '\n' + extra;
    digest.Add(key.data(), key.size());
    const std::string tag = '"' + digest.Hex().substr(0, 24) + '"';
    response.set_header("ETag", tag);
    response.set_header("Cache-Control", "no-cache");
    if (!NoneMatchNames(request.get_header_value("If-None-Match"), tag)) return false;
    response.status = 304;
    return true;
}

// GET /api/match/HASH/replay: the replay data of the match's demo (writers/replay_data.h),
// deflated, from the cache.
void SendReplay(Site& site, const httplib::Request& request, httplib::Response& response) {
    std::shared_ptr<const std::string> data;
    SendJson(response, [&]() -> std::string {
        const std::string hash = MatchWithDemo(site, request);
        // Drawn on the plan of its map from every match of it: the archive's change counter
        // names that plan, in the replay's tag too.
        kwstats::Plan plan;
        int64_t changes = 0;
        site.archives.With([&](kwstore::Archive& archive) {
            changes = archive.Changes();
            if (const auto map = archive.MapOfMatch(hash); map && !map->empty())
                plan = archive.PlanOfMap(*map);
            return 0;
        });
        if (NotModified(site, request, response, std::to_string(changes))) return {};
        data = site.replays->Get(*site.demoDir, hash, &plan, std::to_string(changes));
        if (!data) throw Refusal{404, "this site does not keep the demo file of this match"};
        return {};
    });
    if (data) response.set_content(*data, "application/octet-stream");
}

// GET /api/match/HASH/track: what `track --json` prints for the match's demo (the file by
// its name HASH.dem), written as it is sent.
void SendTrack(Site& site, const httplib::Request& request, httplib::Response& response) {
    std::shared_ptr<kettlewick::Outcome> outcome;
    std::filesystem::path path;
    SendJson(response, [&]() -> std::string {
        const std::string hash = MatchWithDemo(site, request);
        if (NotModified(site, request, response)) return {};
        path = *site.demoDir / (hash + ".dem");
        outcome = std::make_shared<kettlewick::Outcome>(
            kettlewick::PlayFile(path.string(), {.track = true}));
        return {};
    });
    if (!outcome) return;
    // Named by its base name, HASH.dem, as every file on the site.
    auto writer = std::make_shared<TrackJsonWriter>(path.string(), *outcome, Naming::Public);
    response.body.clear();
    response.set_chunked_content_provider(
        "application/json; charset=utf-8",
        [outcome, writer](size_t, httplib::DataSink& sink) {
            std::string piece;
            const bool more = writer->Next(piece, size_t{1} << 20);
            if (!sink.write(piece.data(), piece.size())) return false;
            if (!more) sink.done();
            return true;
        });
}

}  // namespace

void AddRoutes(httplib::Server& server, Site& site) {
    const bool uploads = site.uploads != nullptr;
    // Before the table, whose /api/match/.* would take them.
    server.Get(R"(/api/match/[0-9a-f]{64}/replay)",
               [&site](const httplib::Request& request, httplib::Response& response) {
                   SendReplay(site, request, response);
               });
    server.Get(R"(/api/match/[0-9a-f]{64}/track)",
               [&site](const httplib::Request& request, httplib::Response& response) {
                   SendTrack(site, request, response);
               });
    for (const Route& route : kRoutes) {
        if (route.uploadsOnly && !uploads) continue;
        server.Get(route.pattern, [&site, &route, uploads](const httplib::Request& request,
                                                           httplib::Response& response) {
            // Read before the answer, which is then at least as new as its tag.
            const std::optional<std::string> tag =
                route.noStore ? std::nullopt : EntityTagOf(site, route, request);
            if (tag && NoneMatchNames(request.get_header_value("If-None-Match"), *tag)) {
                response.status = 304;
            } else {
                const auto make = [&] { return route.answer(site, request); };
                if (route.form == Form::Json) {
                    SendJson(response, make);
                } else {
                    SendPage(response, make, route.uploadForm && uploads);
                }
            }
            // A refusal of the request is as lasting as an answer; a failure of the server
            // is not kept.
            if (tag && response.status < 500) {
                ReplaceHeader(response, "ETag", *tag);
                ReplaceHeader(response, "Cache-Control", "no-cache");
            }
        });
    }
    if (uploads) {
        server.Post("/api/demos", [&site](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) {
            SendJson(response, [&] { return Upload(site, request, response, reader); });
        });
    }
    server.Get(R"(/demo/.*)", [&site](const httplib::Request& request, httplib::Response& response) {
        SendDemo(site, request, response);
    });
}

bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view tag) {
    const auto opaque = [](std::string_view entity) {
        return entity.rfind("W/", 0) == 0 ? entity.substr(2) : entity;
    };
    size_t at = 0;
    while (at < ifNoneMatch.size()) {
        size_t end = ifNoneMatch.find(',', at);
        if (end == std::string_view::npos) end = ifNoneMatch.size();
        std::string_view entity = ifNoneMatch.substr(at, end - at);
        const size_t first = entity.find_first_not_of(" \t");
        entity = first == std::string_view::npos
                     ? std::string_view()
                     : entity.substr(first, entity.find_last_not_of(" \t") - first + 1);
        if (entity == "*" || (!entity.empty() && opaque(entity) == opaque(tag))) return true;
        at = end + 1;
    }
    return false;
}

void TrimNotModified(const httplib::Request&, httplib::Response& response) {
    if (response.status == 304) response.headers.erase("Content-Length");
}

void AnswerUnrouted(const httplib::Request& request, httplib::Response& response) {
    if (!response.body.empty()) return;
    const std::string reason = response.status == 404
                                   ? std::string("no such page")
                                   : "the request cannot be answered (HTTP " +
                                         std::to_string(response.status) + ")";
    if (request.path.rfind("/api/", 0) == 0) {
        response.set_header("Content-Security-Policy", kJsonPolicy);
        response.set_content(ErrorJson(reason), "application/json; charset=utf-8");
    } else {
        SendErrorPage(response, response.status, reason);
    }
}

}  // namespace kwstats
