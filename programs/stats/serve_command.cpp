#include "serve_command.h"

#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "api_files.h"
#include "archive_pool.h"
#include "archive_options.h"
#include "output.h"
#include "site_uploads.h"
#include "store/sha256.h"
#include "writers/archive_format.h"
#include "writers/html_report.h"
#include "writers/match_json.h"
#include "writers/site_pages.h"
#include "writers/summary_format.h"

namespace kwstats {

namespace {

namespace fs = std::filesystem;

// Requests other than uploads carry no body worth more.
constexpr size_t kSmallBody = 64 << 10;
std::string ErrorJson(const std::string& reason) {
    return DumpJson(nlohmann::ordered_json{{"error", reason}}, 2) + "\n";
}

// The query's parameter, or "" when absent.
std::string Parameter(const httplib::Request& request, const char* key) {
    return request.has_param(key) ? request.get_param_value(key) : std::string();
}

int64_t IntegerParameter(const httplib::Request& request, const char* key, int64_t fallback,
                         int64_t least) {
    const std::string text = Parameter(request, key);
    if (text.empty()) return fallback;
    int64_t value = 0;
    for (const char c : text) {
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
    FilterOptions options;
    options.since = Parameter(request, "since");
    options.until = Parameter(request, "until");
    options.map = Parameter(request, "map");
    options.server = Parameter(request, "server");
    options.mod = Parameter(request, "mod");
    options.with = Parameter(request, "with");
    options.allRecordings = FlagParameter(request, "all_recordings");
    std::string error;
    const std::optional<kwstore::Filters> filters = options.Parse(error);
    if (!filters) throw Refusal{400, error};
    return *filters;
}

kwstore::Page PageOf(const httplib::Request& request) {
    return {IntegerParameter(request, "limit", -1, 0), IntegerParameter(request, "offset", 0, 0)};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The segments of the request's path after `prefix`, each percent-decoded on its own, so
// that a name holding "/" (sent as %2F) stays one segment.
std::vector<std::string> Segments(const httplib::Request& request, const std::string& prefix) {
    std::string raw = request.target.substr(0, request.target.find('?'));
    if (raw.rfind(prefix, 0) != 0) return {};
    raw = raw.substr(prefix.size());
    std::vector<std::string> segments(1);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '/') {
            segments.emplace_back();
        } else if (raw[i] == '%' && i + 2 < raw.size() + 0 && HexValue(raw[i + 1]) >= 0 &&
                   HexValue(raw[i + 2]) >= 0) {
            segments.back() += static_cast<char>(HexValue(raw[i + 1]) << 4 | HexValue(raw[i + 2]));
            i += 2;
        } else {
            segments.back() += raw[i];
        }
    }
    return segments;
}

// The filters as given, for a page's form and links (FiltersOf checks them).
SiteFilters SiteFiltersOf(const httplib::Request& request) {
    return {Parameter(request, "since"), Parameter(request, "until"), Parameter(request, "map"),
            Parameter(request, "server"), Parameter(request, "mod"),  Parameter(request, "with")};
}

// A page's rows: kSitePageRows from the offset asked for.
kwstore::Page SitePageOf(const httplib::Request& request) {
    return {kSitePageRows, IntegerParameter(request, "offset", 0, 0)};
}

bool IsHash(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string Pretty(const nlohmann::ordered_json& document) {
    return DumpJson(document, 2) + "\n";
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

// The first line of the token file, whitespace trimmed; nullopt when unreadable or empty.
std::optional<std::string> ReadToken(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    const char* space = " \t\r\n\v\f";
    const size_t first = line.find_first_not_of(space);
    if (first == std::string::npos) return std::nullopt;
    return line.substr(first, line.find_last_not_of(space) - first + 1);
}

constexpr const char* kJsonPolicy = "default-src 'none'; frame-ancestors 'none'";

// When the request this thread answers arrived (its headers were read), for the log.
thread_local std::chrono::steady_clock::time_point requestStart;

// Text for the log, one line whatever the request held: bytes outside 32..126 and the
// backslash as \xHH.
std::string LogText(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126 || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line;
}

int Serve(const ServeOptions& options) {
    const size_t colon = options.listen.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(stderr, "kettlewick-stats serve: --listen %s: HOST:PORT\n", options.listen.c_str());
        return kUsageOrIoError;
    }
    const std::string host = options.listen.substr(0, colon);
    const int port = std::atoi(options.listen.c_str() + colon + 1);
    // SIGTERM and SIGINT are waited for by one thread, which stops the server: the requests
    // in flight are answered first. They are blocked before any thread starts, so that
    // every thread inherits the mask and none is ended by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Uploads: a token, a folder for the demos, and an archive open for writing, which
    // brings it to the schema that has the queue.
    std::string token;
    std::unique_ptr<Uploads> uploads;
    if (!options.uploadTokenFile.empty()) {
        const std::optional<std::string> read = ReadToken(options.uploadTokenFile);
        if (!read) {
            std::fprintf(stderr, "kettlewick-stats serve: --upload-token-file %s: unreadable or empty\n",
                         options.uploadTokenFile.c_str());
            return kUsageOrIoError;
        }
        token = *read;
        const std::optional<fs::path> demoDir = DemoDirOf(options);
        if (!demoDir) {
            std::fprintf(stderr, "kettlewick-stats serve: --demo-dir is needed for uploads to a "
                                 "PostgreSQL archive\n");
            return kUsageOrIoError;
        }
        std::error_code error;
        fs::create_directories(*demoDir, error);
        if (error || !fs::is_directory(*demoDir)) {
            std::fprintf(stderr, "kettlewick-stats serve: --demo-dir %s: %s\n", demoDir->c_str(),
                         error ? error.message().c_str() : "not a folder");
            return kUsageOrIoError;
        }
        uploads = std::make_unique<Uploads>(options, *demoDir);
    }
    // Demos offered for download: the uploads' folder, or --demo-dir alone.
    std::optional<fs::path> demoDir;
    if (uploads) demoDir = uploads->demoDir();
    else if (!options.demoDir.empty()) demoDir = fs::path(options.demoDir);
    // The archive must answer before the site does.
    try {
        kwstore::OpenOptions open;
        if (uploads) open.mode = kwstore::OpenMode::ReadWrite;
        kwstore::Archive::Open(options.db, open);
        if (uploads) uploads->Start();
    } catch (const kwstore::StoreError& error) {
        std::fprintf(stderr, "kettlewick-stats serve: %s\n", error.what());
        return kUsageOrIoError;
    }


    httplib::Server server;
    // A connection a serving thread at most: each request holds one while it is answered.
    ArchivePool archives(options, options.threads);
    const unsigned threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(uploads ? static_cast<size_t>(options.maxUpload) : kSmallBody);
    // The raised limit is for uploads only: any other request with a larger body is refused
    // before it is read.
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        requestStart = std::chrono::steady_clock::now();
        if (request.method == "POST" && request.path == "/api/demos")
            return httplib::Server::HandlerResponse::Unhandled;
        if (httplib::detail::get_header_value<uint64_t>(request.headers, "Content-Length", 0, 0) <=
            kSmallBody)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 413;
        response.set_header("Content-Security-Policy", kJsonPolicy);
        response.set_content(ErrorJson("the request's body is too large"), "application/json; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    // An idle connection holds its thread: not for long.
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    // The policy is set per answer: JSON allows nothing, a page its own style and script.
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - requestStart).count();
        std::fprintf(stderr, "%s %s %d %zu %.1fms\n", LogText(request.method).c_str(),
                     LogText(request.path).c_str(), response.status,
                     response.content_length_ > 0 ? response.content_length_ : response.body.size(), ms);
    });

    // Every answer goes through here: JSON, or the reason it cannot be given.
    const auto answer = [](httplib::Response& response, const std::function<std::string()>& make) {
        response.set_header("Content-Security-Policy", kJsonPolicy);
        try {
            response.set_content(make(), "application/json; charset=utf-8");
        } catch (const Refusal& refusal) {
            response.status = refusal.status;
            response.set_content(ErrorJson(refusal.reason), "application/json; charset=utf-8");
        } catch (const std::exception& error) {
            response.status = 503;
            response.set_content(ErrorJson(ServerFailure(error).reason),
                                 "application/json; charset=utf-8");
        }
    };

    server.Get("/api/summary", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            return archives.With([&](kwstore::Archive& archive) {
                return Pretty(SummaryJson(archive.Summarize(filters), Naming::Public));
            });
        });
    });
    server.Get("/api/matches", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page page = PageOf(request);
            const bool stale = FlagParameter(request, "stale");
            return archives.With([&](kwstore::Archive& archive) {
                return Pretty(
                    MatchesJson(archive.Matches(filters, stale, page), page, Naming::Public));
            });
        });
    });
    server.Get("/api/players", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page page = PageOf(request);
            const int64_t minDemos = IntegerParameter(request, "min_demos", 1, 0);
            const std::string sort = Parameter(request, "sort").empty() ? "name" : Parameter(request, "sort");
            const auto key = kwstats::ColumnOfSortWord(sort);
            if (!key) throw Refusal{400, "sort " + sort + ": one of " + kwstats::SortWords()};
            const bool ascending = FlagParameter(request, "ascending");
            return archives.With([&](kwstore::Archive& archive) {
                return Pretty(LeaderboardJson(
                    archive.Players(filters, minDemos, *key,
                                    *key != kwstats::kNameColumn && !ascending, page),
                    page));
            });
        });
    });
    server.Get(R"(/api/player/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const std::vector<std::string> segments = Segments(request, "/api/player/");
            if (segments.size() != 1) throw Refusal{404, "no such page"};
            const kwstore::Filters filters = FiltersOf(request);
            return archives.With([&](kwstore::Archive& archive) {
                const auto profile = archive.Player(segments[0], filters);
                if (!profile) throw Refusal{404, segments[0] + ": no match of the archive has this player"};
                return Pretty(ProfileJson(*profile, Naming::Public));
            });
        });
    });
    server.Get(R"(/api/versus/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const std::vector<std::string> segments = Segments(request, "/api/versus/");
            if (segments.size() != 2) throw Refusal{404, "no such page: /api/versus/A/B"};
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page page = PageOf(request);
            return archives.With([&](kwstore::Archive& archive) {
                return Pretty(VersusJson(archive.VersusOf(segments[0], segments[1], filters, page),
                                         page, Naming::Public));
            });
        });
    });
    server.Get(R"(/api/match/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const std::vector<std::string> segments = Segments(request, "/api/match/");
            if (segments.size() != 1 || !IsHash(segments[0])) throw Refusal{404, "no such match"};
            return archives.With([&](kwstore::Archive& archive) {
                const auto stored = archive.Stored(segments[0]);
                if (!stored) throw Refusal{404, "no such match"};
                return DumpJson(MatchDocument(stored->file, stored->outcome, false,
                                              Naming::Public)) +
                       "\n";
            });
        });
    });
    if (uploads) {
        server.Post("/api/demos", [&](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) {
            answer(response, [&] {
                const std::string authorization = request.get_header_value("Authorization");
                const std::string bearer = "Bearer ";
                if (!SameSecret(authorization.rfind(bearer, 0) == 0 ? authorization.substr(bearer.size())
                                                                    : std::string(),
                                token)) {
                    // The body is left unread: the connection cannot serve another request.
                    response.set_header("WWW-Authenticate", "Bearer");
                    response.set_header("Connection", "close");
                    throw Refusal{401, "uploads need the site's token (Authorization: Bearer TOKEN)"};
                }
                // The name is data (the demo's name in the archive, which may hold its date),
                // never a path: the file is named by its hash.
                const std::string name = Parameter(request, "name");
                if (name.empty()) throw Refusal{400, "name: the demo's file name is needed"};
                if (request.is_multipart_form_data())
                    throw Refusal{415, "send the demo's bytes as the body (application/octet-stream)"};
                const std::string hash =
                    ReceiveDemo(reader, response, uploads->demoDir(), options.maxUpload);
                const std::optional<kwstore::MatchState> known = archives.With(
                    [&](kwstore::Archive& archive) { return archive.MatchStateOf(hash); });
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
                    document["id"] = uploads->Enqueue(hash, name);
                } catch (const kwstore::StoreError& error) {
                    throw ServerFailure(error);
                }
                document["state"] = "queued";
                document["hash"] = hash;
                response.status = 202;
                return Pretty(document);
            });
        });
        server.Get(R"(/api/uploads/.*)", [&](const httplib::Request& request, httplib::Response& response) {
            answer(response, [&] {
                const std::vector<std::string> segments = Segments(request, "/api/uploads/");
                if (segments.size() != 1 || segments[0].empty() || segments[0].size() > 18 ||
                    segments[0].find_first_not_of("0123456789") != std::string::npos)
                    throw Refusal{404, "no such upload"};
                const int64_t id = std::stoll(segments[0]);
                return archives.With([&](kwstore::Archive& archive) {
                    const std::optional<kwstore::Upload> upload = archive.UploadOf(id);
                    if (!upload) throw Refusal{404, "no such upload"};
                    const std::string state = kwstore::UploadStateName(upload->state);
                    nlohmann::ordered_json document{{"id", id},
                                                    {"name", upload->name},
                                                    {"hash", upload->hash},
                                                    {"state", state}};
                    if (upload->state == kwstore::UploadState::Played)
                        document["match"] = "/match/" + upload->hash;
                    if (upload->state == kwstore::UploadState::Failed)
                        document["error"] = ErrorText(upload->error, "", Naming::Public);
                    return Pretty(document);
                });
            });
        });
    }
    server.Get("/api/openapi.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy", kJsonPolicy);
        response.set_content(std::string(kApiDescription), "application/json; charset=utf-8");
    });
    // The site's pages, from the archive; a refusal is a page that says why.
    const auto errorPage = [](httplib::Response& response, int status, const std::string& reason) {
        response.status = status;
        response.set_header("Content-Security-Policy",
                            SiteContentSecurityPolicy() + "; frame-ancestors 'none'");
        response.set_content(SiteErrorPage(status, reason), "text/html; charset=utf-8");
    };
    // `uploadScript`: the page carries the upload form's script, which its policy allows.
    const auto page = [&errorPage](httplib::Response& response,
                                   const std::function<std::string()>& make,
                                   bool uploadScript = false) {
        try {
            std::string html = make();
            response.set_header("Content-Security-Policy",
                                SiteContentSecurityPolicy(uploadScript) + "; frame-ancestors 'none'");
            response.set_content(std::move(html), "text/html; charset=utf-8");
        } catch (const Refusal& refusal) {
            errorPage(response, refusal.status, refusal.reason);
        } catch (const std::exception& error) {
            errorPage(response, 503, ServerFailure(error).reason);
        }
    };
    // A match's page: what `kettlewick-stats html` draws for its demo, from the archive,
    // and a link to the demo when its file is in the demo folder.
    server.Get(R"(/match/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        page(response, [&] {
            const std::vector<std::string> segments = Segments(request, "/match/");
            if (segments.size() != 1 || !IsHash(segments[0])) throw Refusal{404, "no such match"};
            const std::string& hash = segments[0];
            const std::string download =
                demoDir && fs::is_regular_file(*demoDir / (hash + ".dem")) ? "/demo/" + hash + ".dem" : "";
            return archives.With([&](kwstore::Archive& archive) {
                const auto stored = archive.Stored(hash);
                if (!stored) throw Refusal{404, "no such match"};
                return SiteMatchPage(*stored, download);
            });
        });
    });
    // A demo of the demo folder, by its hash only: never a path the archive recorded.
    server.Get(R"(/demo/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        const std::vector<std::string> segments = Segments(request, "/demo/");
        const std::string name = segments.size() == 1 ? segments[0] : "";
        const std::string hash = name.size() > 4 ? name.substr(0, name.size() - 4) : "";
        auto file = std::make_shared<std::ifstream>();
        std::error_code error;
        uintmax_t size = 0;
        if (demoDir && IsHash(hash) && name.substr(hash.size()) == ".dem") {
            file->open(*demoDir / name, std::ios::binary);
            size = fs::file_size(*demoDir / name, error);
        }
        if (!file->is_open() || error) {
            errorPage(response, 404, "no such demo");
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
    });
    server.Get("/", [&](const httplib::Request&, httplib::Response& response) {
        page(response, [&] {
            return archives.With([&](kwstore::Archive& archive) {
                const kwstore::Page front{kSiteFrontRows, 0};
                return SiteFrontPage(archive.Matches({}, false, front),
                                     archive.Players({}, 1, kwstats::ColumnOf("kills"), true, front),
                                     uploads != nullptr);
            });
        }, uploads != nullptr);
    });
    server.Get("/matches", [&](const httplib::Request& request, httplib::Response& response) {
        page(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page rows = SitePageOf(request);
            return archives.With([&](kwstore::Archive& archive) {
                return SiteMatchesPage(archive.Matches(filters, false, rows), rows,
                                       SiteFiltersOf(request));
            });
        });
    });
    server.Get("/players", [&](const httplib::Request& request, httplib::Response& response) {
        page(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page rows = SitePageOf(request);
            LeaderboardView view;
            view.minDemos = IntegerParameter(request, "min_demos", 1, 0);
            if (!Parameter(request, "sort").empty()) view.sort = Parameter(request, "sort");
            const auto key = kwstats::ColumnOfSortWord(view.sort);
            if (!key) throw Refusal{400, "sort " + view.sort + ": one of " + kwstats::SortWords()};
            view.ascending = FlagParameter(request, "ascending");
            return archives.With([&](kwstore::Archive& archive) {
                return SitePlayersPage(
                    archive.Players(filters, view.minDemos, *key,
                                    *key != kwstats::kNameColumn && !view.ascending, rows),
                    rows, SiteFiltersOf(request), view);
            });
        });
    });
    // A name that cannot be a path segment ("", "..") comes as /player/?name=NAME.
    server.Get(R"(/player/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        page(response, [&] {
            std::vector<std::string> segments = Segments(request, "/player/");
            if (segments == std::vector<std::string>{""} && request.has_param("name"))
                segments[0] = request.get_param_value("name");
            if (segments.size() != 1) throw Refusal{404, "no such page"};
            const kwstore::Filters filters = FiltersOf(request);
            return archives.With([&](kwstore::Archive& archive) {
                const auto profile = archive.Player(segments[0], filters);
                if (!profile) throw Refusal{404, segments[0] + ": no match of the archive has this player"};
                return SitePlayerPage(*profile, SiteFiltersOf(request));
            });
        });
    });
    server.Get(R"(/versus/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        page(response, [&] {
            std::vector<std::string> segments = Segments(request, "/versus/");
            if (segments == std::vector<std::string>{""} && request.has_param("a") &&
                request.has_param("b"))
                segments = {request.get_param_value("a"), request.get_param_value("b")};
            if (segments.size() != 2) throw Refusal{404, "no such page: /versus/A/B"};
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page rows = SitePageOf(request);
            return archives.With([&](kwstore::Archive& archive) {
                return SiteVersusPage(archive.VersusOf(segments[0], segments[1], filters, rows),
                                      rows, SiteFiltersOf(request));
            });
        });
    });
    // What no route answered: JSON under /api/, a page elsewhere.
    server.set_error_handler([&errorPage](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty()) return;
        const std::string reason = response.status == 404
                                       ? std::string("no such page")
                                       : "the request cannot be answered (HTTP " +
                                             std::to_string(response.status) + ")";
        if (request.path.rfind("/api/", 0) == 0) {
            response.set_header("Content-Security-Policy", kJsonPolicy);
            response.set_content(ErrorJson(reason), "application/json; charset=utf-8");
        } else {
            errorPage(response, response.status, reason);
        }
    });

    // The library listens with a backlog of 5, which a burst of clients overflows (their
    // connections then fail): the listening socket is kept to listen again with the
    // system's largest.
    int listening = -1;
    server.set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    if (!server.bind_to_port(host, port)) {
        std::fprintf(stderr, "kettlewick-stats serve: cannot listen on %s\n", options.listen.c_str());
        return kUsageOrIoError;
    }
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    std::fprintf(stderr, "kettlewick-stats serve: http://%s/ (the archive %s)\n",
                 options.listen.c_str(), options.db.c_str());
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.listen_after_bind();
    // Stopped by a signal, or the listener failed: either way the stopper is released.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    if (uploads) uploads->Stop();
    return 0;
}

}  // namespace

std::function<int()> AddServeCommand(CLI::App& app) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* serve = app.add_subcommand(
        "serve", "The archive on the web: a JSON API whose every answer is what the command "
                 "line prints with --json, files named by their base names (/api/summary, "
                 "/api/matches, /api/players, /api/player/NAME, /api/versus/A/B, "
                 "/api/match/HASH; with --upload-token-file, POST /api/demos and "
                 "/api/uploads/ID; described by /api/openapi.json and "
                 "docs/kettlewick-api.openapi.json), and HTML pages that need no script (but for "
                 "the front page's upload form): /, /matches, /players, /player/NAME, "
                 "/versus/A/B and /match/HASH (with /demo/HASH.dem when --demo-dir holds it)");
    serve->add_option("--db", options->db,
                      "The archive: a SQLite file or a PostgreSQL URI (default: $KETTLEWICK_DB, "
                      "else kettlewick.db); opened for reading only, unless uploads are taken");
    serve->add_option("--listen", options->listen,
                      "HOST:PORT to listen on (default 127.0.0.1:8080: put a reverse proxy in "
                      "front of it to serve other machines)");
    serve->add_option("--threads", options->threads, "Requests answered at once (default 8)")
        ->check(CLI::Range(1u, 256u));
    CLI::Option* tokenFile = serve->add_option(
        "--upload-token-file", options->uploadTokenFile,
        "Take uploads: POST /api/demos?name=FILE with the demo's bytes and Authorization: Bearer "
        "TOKEN, the token being this file's first line. Opens the archive for writing; uploaded "
        "demos are queued in it and played by two workers (GET /api/uploads/ID)");
    serve->add_option("--demo-dir", options->demoDir,
                      "Where uploaded demos are kept, as HASH.dem (default: the folder demos "
                      "beside a SQLite archive; needed with a PostgreSQL one). A match's page "
                      "links its demo when it is there (GET /demo/HASH.dem), also without uploads");
    serve->add_option("--max-upload", options->maxUpload,
                      "The largest demo taken, in bytes (default 67108864: 64 MiB); larger is 413")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40))
        ->needs(tokenFile);
    serve->footer(
        "Query parameters are the commands' options: since, until (YYYY-MM-DD, UTC), map, server, "
        "mod, with, all_recordings=1, min_demos, sort, ascending=1, limit, offset, stale=1. A "
        "name in a path is percent-encoded (%2F for /). Bad parameters are 400 with the reason, "
        "unknown pages, players and matches 404, an archive that cannot answer 503 (why, in the "
        "log). An upload answers 202 with its id when queued, 200 with its match when its "
        "bytes are known, 401 without the token, 413 over --max-upload; a server killed while "
        "playing one plays it again when started. Each "
        "request is one line on standard error (method, path, status, bytes, time); SIGTERM finishes the requests in flight and "
        "stops. Exit status: 0 when stopped, 2 when the archive cannot be opened, the address "
        "taken or the token file unreadable or empty.");
    return [serve, options]() -> int {
        if (!serve->parsed()) return -1;
        return Serve(*options);
    };
}

}  // namespace kwstats
