#include "serve_command.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "archive_pool.h"
#include "output.h"
#include "site_routes.h"
#include "site_uploads.h"

namespace kwstats {

namespace {

namespace fs = std::filesystem;

// Requests other than uploads carry no body worth more.
constexpr size_t kSmallBody = 64 << 10;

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

// What uploads need: the token, and the demo folder, made when missing. Nullopt, with the
// reason on standard error, when either cannot be had.
struct UploadSettings {
    std::string token;
    fs::path demoDir;
};
std::optional<UploadSettings> UploadSettingsOf(const ServeOptions& options) {
    const std::optional<std::string> token = ReadToken(options.uploadTokenFile);
    if (!token) {
        std::fprintf(stderr, "kettlewick-stats serve: --upload-token-file %s: unreadable or empty\n",
                     options.uploadTokenFile.c_str());
        return std::nullopt;
    }
    const std::optional<fs::path> demoDir = DemoDirOf(options);
    if (!demoDir) {
        std::fprintf(stderr, "kettlewick-stats serve: --demo-dir is needed for uploads to a "
                             "PostgreSQL archive\n");
        return std::nullopt;
    }
    std::error_code error;
    fs::create_directories(*demoDir, error);
    if (error || !fs::is_directory(*demoDir)) {
        std::fprintf(stderr, "kettlewick-stats serve: --demo-dir %s: %s\n", demoDir->c_str(),
                     error ? error.message().c_str() : "not a folder");
        return std::nullopt;
    }
    return UploadSettings{*token, *demoDir};
}

// The server's own settings: threads, limits, timeouts, headers, the log, and the answer to
// what no route answers.
void ConfigureServer(httplib::Server& server, const ServeOptions& options, bool uploads) {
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
    server.set_error_handler(AnswerUnrouted);
    server.set_post_routing_handler(TrimNotModified);
}

// Listens on HOST:PORT until SIGTERM or SIGINT (blocked in every thread: `stopSignals`)
// stops the server, the requests in flight answered first. False when it cannot listen.
bool Listen(httplib::Server& server, const ServeOptions& options, const std::string& host, int port,
            sigset_t stopSignals) {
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
        return false;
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
    return true;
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
    // A connection a serving thread at most: each request holds one while it is answered.
    ArchivePool archives(options, options.threads);
    const auto started = std::chrono::system_clock::now().time_since_epoch();
    ReplayCache replays(static_cast<size_t>(options.replayCacheMiB) << 20);
    Site site{options, archives, nullptr, std::nullopt, "",
              std::to_string(::getpid()) + "-" + std::to_string(started.count()), &replays};
    // Uploads: a token, a folder for the demos, and an archive open for writing, which
    // brings it to the schema that has the queue.
    std::unique_ptr<Uploads> uploads;
    if (!options.uploadTokenFile.empty()) {
        const std::optional<UploadSettings> settings = UploadSettingsOf(options);
        if (!settings) return kUsageOrIoError;
        site.token = settings->token;
        uploads = std::make_unique<Uploads>(options, settings->demoDir);
        site.uploads = uploads.get();
    }
    // Demos offered for download: the uploads' folder, or --demo-dir alone.
    if (uploads) site.demoDir = uploads->demoDir();
    else if (!options.demoDir.empty()) site.demoDir = fs::path(options.demoDir);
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
    ConfigureServer(server, options, uploads != nullptr);
    AddRoutes(server, site);
    const bool listened = Listen(server, options, host, port, stopSignals);
    if (uploads) uploads->Stop();
    return listened ? 0 : kUsageOrIoError;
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
    serve->add_option("--replay-cache", options->replayCacheMiB,
                      "MiB of replays kept for the match pages (default 128): a match's replay "
                      "(GET /api/match/HASH/replay) is made from its demo in the demo folder "
                      "when first asked for, about 0.7 MiB for 30 minutes of 20 players, and "
                      "kept until newer ones need the room")
        ->check(CLI::Range(int64_t{0}, int64_t{1} << 20));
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
