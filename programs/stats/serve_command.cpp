#include "serve_command.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "api_files.h"
#include "archive_options.h"
#include "writers/archive_format.h"
#include "writers/html_report.h"
#include "writers/match_json.h"

namespace kwstats {

namespace {

constexpr int kUsageOrIoError = 2;

struct ServeOptions {
    std::string db = DefaultDb();
    std::string listen = "127.0.0.1:8080";
    unsigned threads = 8;
    int lockTimeoutSeconds = 5;
};

// A request that cannot be answered as asked: its status and the reason, sent as JSON.
struct Refusal {
    int status;
    std::string reason;
};

std::string ErrorJson(const std::string& reason) {
    return DumpJson(nlohmann::ordered_json{{"error", reason}}, 2) + "\n";
}

// Each worker thread keeps its own connection to the archive, opened for reading when it
// first answers and dropped after a failure, so that the next request connects afresh. No
// read transaction is held between requests.
class Archives {
  public:
    explicit Archives(const ServeOptions& options) : options_(options) {}

    template <typename Answer>
    std::string With(const Answer& answer) {
        thread_local std::unique_ptr<kwstore::Archive> archive;
        try {
            if (!archive) {
                kwstore::OpenOptions open;
                open.mode = kwstore::OpenMode::ReadOnly;
                open.lockTimeoutMs = options_.lockTimeoutSeconds * 1000;
                archive = std::make_unique<kwstore::Archive>(kwstore::Archive::Open(options_.db, open));
            }
            // Another process may have brought the archive to a newer schema meanwhile.
            const int version = kwstore::SchemaVersion(archive->database());
            if (version != static_cast<int>(archive->database().Migrations().size()))
                throw Refusal{503, "the archive's schema changed (version " +
                                       std::to_string(version) + "); restart the site"};
            return answer(*archive);
        } catch (const kwstore::StoreError& error) {
            archive.reset();
            throw Refusal{503, error.what()};
        }
    }

  private:
    const ServeOptions& options_;
};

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

bool IsHash(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string Pretty(const nlohmann::ordered_json& document) {
    return DumpJson(document, 2) + "\n";
}

constexpr const char* kJsonPolicy = "default-src 'none'; frame-ancestors 'none'";

int Serve(const ServeOptions& options) {
    const size_t colon = options.listen.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(stderr, "kettlewick-stats serve: --listen %s: HOST:PORT\n", options.listen.c_str());
        return kUsageOrIoError;
    }
    const std::string host = options.listen.substr(0, colon);
    const int port = std::atoi(options.listen.c_str() + colon + 1);
    // The archive must answer before the site does.
    try {
        kwstore::OpenOptions open;
        kwstore::Archive::Open(options.db, open);
    } catch (const kwstore::StoreError& error) {
        std::fprintf(stderr, "kettlewick-stats serve: %s\n", error.what());
        return kUsageOrIoError;
    }

    // SIGTERM and SIGINT are waited for by one thread, which stops the server: the requests
    // in flight are answered first.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    Archives archives(options);
    const unsigned threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(64 << 10);  // requests carry no body worth more
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    // The policy is set per answer: JSON allows nothing, a page its own style and script.
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "%s %s %d %zu\n", request.method.c_str(), request.path.c_str(),
                     response.status, response.body.size());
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
            response.set_content(ErrorJson(error.what()), "application/json; charset=utf-8");
        }
    };

    server.Get("/api/summary", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            return archives.With([&](kwstore::Archive& archive) {
                return Pretty(SummaryJson(archive.Summarize(filters)));
            });
        });
    });
    server.Get("/api/matches", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page page = PageOf(request);
            const bool stale = FlagParameter(request, "stale");
            return archives.With([&](kwstore::Archive& archive) {
                return Pretty(MatchesJson(archive.Matches(filters, stale, page), page));
            });
        });
    });
    server.Get("/api/players", [&](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const kwstore::Filters filters = FiltersOf(request);
            const kwstore::Page page = PageOf(request);
            const int64_t minDemos = IntegerParameter(request, "min_demos", 1, 0);
            const std::string sort = Parameter(request, "sort").empty() ? "name" : Parameter(request, "sort");
            const auto key = kwstore::SortKeyOf(sort);
            if (!key) throw Refusal{400, "sort " + sort + ": one of " + kwstore::SortWords()};
            const bool ascending = FlagParameter(request, "ascending");
            return archives.With([&](kwstore::Archive& archive) {
                return Pretty(LeaderboardJson(
                    archive.Players(filters, minDemos, *key,
                                    *key != kwstore::SortKey::Name && !ascending, page),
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
                return Pretty(ProfileJson(*profile));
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
                return Pretty(VersusJson(archive.VersusOf(segments[0], segments[1], filters, page), page));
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
                return DumpJson(MatchDocument(stored->file, stored->outcome, false)) + "\n";
            });
        });
    });
    server.Get("/api/openapi.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy", kJsonPolicy);
        response.set_content(std::string(kApiDescription), "application/json; charset=utf-8");
    });
    // A match's page: what `kettlewick-stats html` draws for its demo, from the archive.
    server.Get(R"(/match/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        try {
            const std::vector<std::string> segments = Segments(request, "/match/");
            if (segments.size() != 1 || !IsHash(segments[0])) throw Refusal{404, "no such match"};
            const std::string page = archives.With([&](kwstore::Archive& archive) {
                const auto stored = archive.Stored(segments[0]);
                if (!stored) throw Refusal{404, "no such match"};
                DemoSection section;
                section.file = stored->file;
                section.played = stored->outcome.ok();
                if (section.played) {
                    section.html = HtmlMatchSection(1, stored->file, stored->outcome.match);
                } else {
                    section.error = ErrorMessage(stored->outcome);
                }
                Summary totals;
                AddOutcome(totals, stored->file, stored->outcome);
                return HtmlPage({section}, totals);
            });
            response.set_header("Content-Security-Policy",
                                HtmlContentSecurityPolicy() + "; frame-ancestors 'none'");
            response.set_content(page, "text/html; charset=utf-8");
        } catch (const Refusal& refusal) {
            response.status = refusal.status;
            response.set_header("Content-Security-Policy", kJsonPolicy);
            response.set_content(ErrorJson(refusal.reason), "application/json; charset=utf-8");
        }
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        response.set_header("Content-Security-Policy", kJsonPolicy);
        response.set_content(ErrorJson(response.status == 404 ? std::string("no such page") : "the request cannot be answered (HTTP " + std::to_string(response.status) + ")"),
                             "application/json; charset=utf-8");
    });

    if (!server.bind_to_port(host, port)) {
        std::fprintf(stderr, "kettlewick-stats serve: cannot listen on %s\n", options.listen.c_str());
        return kUsageOrIoError;
    }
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
    return 0;
}

}  // namespace

std::function<int()> AddServeCommand(CLI::App& app) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* serve = app.add_subcommand(
        "serve", "The archive on the web: a JSON API whose every answer is what the command "
                 "line prints with --json (/api/summary, /api/matches, /api/players, "
                 "/api/player/NAME, /api/versus/A/B, /api/match/HASH; described by /api/openapi.json "
                 "and docs/kettlewick-api.openapi.json)");
    serve->add_option("--db", options->db,
                      "The archive: a SQLite file or a PostgreSQL URI (default: $KETTLEWICK_DB, "
                      "else kettlewick.db); opened for reading only");
    serve->add_option("--listen", options->listen,
                      "HOST:PORT to listen on (default 127.0.0.1:8080: put a reverse proxy in "
                      "front of it to serve other machines)");
    serve->add_option("--threads", options->threads, "Requests answered at once (default 8)")
        ->check(CLI::Range(1u, 256u));
    serve->footer(
        "Query parameters are the commands' options: since, until (YYYY-MM-DD, UTC), map, server, "
        "mod, with, all_recordings=1, min_demos, sort, ascending=1, limit, offset, stale=1. A "
        "name in a path is percent-encoded (%2F for /). Bad parameters are 400 with the reason, "
        "unknown pages, players and matches 404, an archive that cannot answer 503. Each "
        "request is one line on standard error; SIGTERM finishes the requests in flight and "
        "stops. Exit status: 0 when stopped, 2 when the archive cannot be opened or the address "
        "taken.");
    return [serve, options]() -> int {
        if (!serve->parsed()) return -1;
        return Serve(*options);
    };
}

}  // namespace kwstats
