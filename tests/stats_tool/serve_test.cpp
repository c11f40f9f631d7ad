// kettlewick-stats serve, as it runs: its JSON answers are the command line's --json for the
// same archive and filters (files by their base names), names of any characters reach their
// page, no answer shows a folder of the server, bad requests get a clear status, one
// connection a thread holds the archive, and SIGTERM stops it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "match_generator.h"
#include "stats_tool/demo_set.h"
#include "stats_tool/serve_support.h"
#include "store/archive.h"
#include "store/database.h"
#include "store/match_codec.h"
#include "store/sha256.h"
#include "writers/html_report.h"
#include "writers/naming.h"
#include "writers/replay_data.h"
#include "writers/site_pages.h"

namespace kwstats::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder with `seeds` generated matches of these names under demos/, dated a day
// apart from 2026-03-01 (the first on the map harbour, the others on quarry_yard).
fs::path Season(const std::string& label, const std::vector<std::string>& names, uint64_t seeds) {
    const fs::path dir = fs::temp_directory_path() / (label + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "demos");
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        kw::gen::MatchOptions options;
        options.seed = seed;
        options.seconds = 30;
        options.players = 6;
        options.map = seed == 1 ? "harbour" : "quarry_yard";
        const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(options, names);
        std::ofstream(dir / "demos" / ("2026-03-0" + std::to_string(seed) + "-200000.dem"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    return dir;
}

// The command line's text as the site names files (by their base names): "FOLDER/" left
// out wherever it stands.
std::string Publicly(std::string text, const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
        text.erase(at, prefix.size());
    return text;
}

TEST(Serve, AnswersAsTheCommandLineAndRefusesBadRequests) {
    const std::vector<std::string> names = {"Ashfall", "a/b", "..", "50%_off?#", "Brindle"};
    const fs::path dir = Season("kw_serve_", names, 3);
    const std::string db = (dir / "archive.db").string();
    ASSERT_EQ(RunStats({"index", "--db", db, "--timezone", "UTC", (dir / "demos").string()}).status, 0);

    const int port = FreePort();
    const pid_t server =
        StartServe({"--db", db, "--listen", "127.0.0.1:" + std::to_string(port)}, dir / "serve.log");
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    ASSERT_TRUE(WaitUp(client));

    // Every twin against the command with the same options.
    struct Twin {
        std::string path;
        std::vector<std::string> command;
    };
    const std::vector<Twin> twins = {
        {"/api/summary", {"summary", "--json"}},
        {"/api/summary?map=harbour&since=2026-03-01&until=2026-03-02", {"summary", "--json", "--map", "harbour", "--since", "2026-03-01", "--until", "2026-03-02"}},
        {"/api/matches?limit=2&offset=1", {"matches", "--json", "--limit", "2", "--offset", "1"}},
        {"/api/players?sort=kills&min_demos=2&limit=3", {"players", "--json", "--sort", "kills", "--min-demos", "2", "--limit", "3"}},
        {"/api/players?sort=accuracy&ascending=1&with=Brindle", {"players", "--json", "--sort", "accuracy", "--ascending", "--with", "Brindle"}},
        {"/api/ratings?limit=3", {"ratings", "--json", "--limit", "3"}},
        {"/api/ratings?history=1&map=quarry_yard", {"ratings", "--json", "--history", "--map", "quarry_yard"}},
        {"/api/player/Ashfall?mod=etpro", {"player", "Ashfall", "--json", "--mod", "etpro"}},
        {"/api/player/" + Encoded("a/b"), {"player", "a/b", "--json"}},
        {"/api/player/" + Encoded(".."), {"player", "..", "--json"}},
        {"/api/player/" + Encoded("50._off?#"), {"player", "50._off?#", "--json"}},
        {"/api/versus/" + Encoded("a/b") + "/Ashfall", {"versus", "a/b", "Ashfall", "--json"}},
        {"/api/maps?since=2026-03-02", {"maps", "--json", "--since", "2026-03-02"}},
        {"/api/map/harbour?heat=deaths&player=Ashfall&minutes=0-1", {"map", "harbour", "--json", "--heat", "deaths", "--player", "Ashfall", "--minutes", "0-1"}},
        {"/api/map/quarry_yard?heat=presence&floor=1", {"map", "quarry_yard", "--json", "--heat", "presence", "--floor", "1"}},
    };
    for (const Twin& twin : twins) {
        const auto response = client.Get(twin.path.c_str());
        ASSERT_TRUE(response) << twin.path;
        EXPECT_EQ(response->status, 200) << twin.path << response->body;
        EXPECT_EQ(response->body,
                  Publicly(RunStats(Concat(twin.command, {"--db", db})).output, dir / "demos"))
            << twin.path;
        EXPECT_EQ(response->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_NE(response->get_header_value("Content-Security-Policy").find("default-src 'none'"),
                  std::string::npos);
    }
    const nlohmann::json matches = nlohmann::json::parse(RunStats({"matches", "--json", "--db", db}).output);
    const std::string hash = matches["matches"][0]["hash"];
    const auto match = client.Get(("/api/match/" + hash).c_str());
    ASSERT_TRUE(match);
    EXPECT_EQ(match->body,
              Publicly(RunStats({"json", matches["matches"][0]["file"].get<std::string>()}).output,
                       dir / "demos"));

    // The match's page holds the section `html` draws from the file, under the page's own
    // policy, but for the replay: the page carries its replay data, the site names where it
    // is (here: nowhere, as the site keeps no demo folder, so no download link either).
    const auto page = client.Get(("/match/" + hash).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const auto section = [](const std::string& html) {
        const size_t from = html.find("<section class=\"demo\"");
        if (from == std::string::npos) return std::string();
        std::string part = html.substr(from, html.find("</section>", from) - from);
        const size_t replay = part.find("<h3>Replay</h3>");
        const size_t after = part.find("<h3>", replay + 1);
        return replay == std::string::npos ? part : part.erase(replay, after - replay);
    };
    EXPECT_NE(page->body.find("No replay: the replay is drawn from the demo&#39;s file"), std::string::npos);
    const std::string drawn = section(Publicly(
        RunStats({"html", "-o", "-", matches["matches"][0]["file"].get<std::string>()}).output,
        dir / "demos"));
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(section(page->body), drawn);
    EXPECT_EQ(page->body.find("/demo/"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src"), std::string::npos);
    EXPECT_EQ(page->get_header_value_count("Content-Security-Policy"), 1u);

    // The API's description is served as docs/ keeps it, and every path it names answers.
    {
        std::ifstream kept(std::string(KW_SOURCE_DIR) + "/docs/kettlewick-api.openapi.json");
        const std::string text((std::istreambuf_iterator<char>(kept)), {});
        const auto served = client.Get("/api/openapi.json");
        ASSERT_TRUE(served);
        EXPECT_EQ(served->body, text);
        const nlohmann::json description = nlohmann::json::parse(text);
        for (const auto& [path, item] : description["paths"].items()) {
            // Uploads are off here (their routes are tried where they are on), and no demo
            // folder is kept, which the replay's and the track's routes need (tried below).
            if (!item.contains("get") || path.find("{id}") != std::string::npos) continue;
            if (path.ends_with("/replay") || path.ends_with("/track")) continue;
            std::string concrete = path;
            for (const auto& [parameter, value] :
                 std::vector<std::pair<std::string, std::string>>{
                     {"{name}", path.starts_with("/api/map/") ? "harbour" : "Ashfall"},
                     {"{a}", "Ashfall"}, {"{b}", "Brindle"}, {"{hash}", hash}}) {
                const size_t at = concrete.find(parameter);
                if (at != std::string::npos) concrete.replace(at, parameter.size(), value);
            }
            const auto response = client.Get(concrete.c_str());
            ASSERT_TRUE(response) << concrete;
            EXPECT_EQ(response->status, 200) << concrete;
        }
        // Every route of the twins above is described.
        for (const Twin& twin : twins) {
            const std::string route = twin.path.substr(0, twin.path.find('?'));
            bool described = false;
            for (const auto& [path, item] : description["paths"].items())
                described = described || route.rfind(path.substr(0, path.find('{')), 0) == 0;
            EXPECT_TRUE(described) << route;
        }
    }

    // Bad requests: a status and a reason, never a crash or a 500.
    struct Bad {
        std::string path;
        int status;
    };
    const std::vector<Bad> bad = {
        {"/api/players?since=2026-02-30", 400}, {"/api/players?limit=-1", 400},
        {"/api/players?sort=height", 400},      {"/api/matches?stale=maybe", 400},
        {"/api/map/harbour?team=3", 400},       {"/api/map/harbour?heat=hugs", 400},
        {"/api/map/nowhere", 404},              {"/map/nowhere", 404},
        {"/api/maps?map=harbour", 400},         {"/map/harbour?map=quarry_yard", 400},
        {"/api/player/Nobody", 404},            {"/api/match/" + std::string(64, 'z'), 404},
        {"/api/match/" + std::string(64, 'a'), 404}, {"/api/match/%2e%2e%2fetc%2fpasswd", 404},
        {"/api/versus/onlyone", 404},           {"/nothing", 404},
    };
    for (const Bad& request : bad) {
        const auto response = client.Get(request.path.c_str());
        ASSERT_TRUE(response) << request.path;
        EXPECT_EQ(response->status, request.status) << request.path;
        // The API answers in JSON, a page's address with a page.
        EXPECT_NE(response->body.find(request.path.rfind("/api/", 0) == 0 ? "\"error\"" : "class=\"error\""),
                  std::string::npos) << request.path;
    }
    // 1,000 random query strings on every route, with the parameters the routes know and
    // bytes of any kind: never a server error, never a dropped connection.
    std::mt19937 random(7);
    const std::vector<std::string> routes = {
        "/api/players", "/api/matches", "/api/summary", "/api/player/Ashfall", "/api/versus/Ashfall/Brindle",
        "/players", "/matches", "/", "/player/Ashfall", "/versus/Ashfall/Brindle", "/match/" + hash};
    const std::vector<std::string> words = {"since", "until", "map", "server", "mod", "with", "min_demos",
                                            "sort", "ascending", "limit", "offset", "stale", "all_recordings",
                                            "name", "a", "b", "=", "&", "%", "%00", "%ZZ", "%2F", "..",
                                            "2026-03-01", "-1", "99999999999999999999", "kills", "\xff"};
    for (int i = 0; i < 1000; ++i) {
        std::string query;
        for (int n = 0; n < 6; ++n) query += words[random() % words.size()];
        const std::string path = routes[random() % routes.size()] + "?" + query;
        const auto response = client.Get(path.c_str());
        ASSERT_TRUE(response) << path;
        EXPECT_LT(response->status, 500) << path;
    }

    // Another process brought the archive to a newer schema: 503 with the reason.
    kwstore::OpenDatabase(db, {kwstore::OpenMode::ReadWrite})
        ->Execute("UPDATE meta SET value = 99 WHERE key = 'schema_version'");
    const auto migrated = client.Get("/api/players");
    ASSERT_TRUE(migrated);
    EXPECT_EQ(migrated->status, 503);
    EXPECT_NE(migrated->body.find("restart"), std::string::npos) << migrated->body;

    // One log line a request, whatever its path holds: a line break in it cannot forge a
    // second line.
    ASSERT_TRUE(client.Get("/api/player/a%0Aforged%5C"));
    EXPECT_EQ(StopServe(server), 0);
    std::ifstream log(dir / "serve.log");
    std::string line;
    bool escaped = false;
    while (std::getline(log, line)) {
        EXPECT_NE(line.rfind("forged", 0), 0u) << line;
        // Method, path, status, bytes and the time taken.
        const std::string start = "GET /api/player/a\\x0Aforged\\x5C 404 ";
        escaped = escaped || (line.rfind(start, 0) == 0 && line.size() > 2 && line.substr(line.size() - 2) == "ms");
    }
    EXPECT_TRUE(escaped);
    fs::remove_all(dir);
}

// The href values of a page, with &amp; read back as & (the only entity a link holds).
std::vector<std::string> Hrefs(const std::string& html) {
    std::vector<std::string> hrefs;
    for (size_t at = html.find("href=\""); at != std::string::npos; at = html.find("href=\"", at)) {
        at += 6;
        std::string href = html.substr(at, html.find('"', at) - at);
        for (size_t amp = href.find("&amp;"); amp != std::string::npos; amp = href.find("&amp;", amp + 1))
            href.replace(amp, 5, "&");
        hrefs.push_back(href);
    }
    return hrefs;
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A name a browser would resolve away ("..") or a proxy merge ("//") goes in the query.
TEST(HtmlSitePages, NamesThatCannotBeAPathSegmentGoInTheQuery) {
    EXPECT_EQ(PlayerHref("a/b"), "/player/a%2Fb");
    EXPECT_EQ(PlayerHref("50%?#"), "/player/50%25%3F%23");
    EXPECT_EQ(PlayerHref(".."), "/player/?name=..");
    EXPECT_EQ(PlayerHref("."), "/player/?name=.");
    EXPECT_EQ(PlayerHref(""), "/player/?name=");
    EXPECT_EQ(PlayerHref("..."), "/player/...");
    EXPECT_EQ(VersusHref("a/b", "c d"), "/versus/a%2Fb/c%20d");
    EXPECT_EQ(VersusHref("", "x&y"), "/versus/?a=&b=x%26y");
    EXPECT_EQ(VersusHref("x", ".."), "/versus/?a=x&b=..");
}

// Publicly, a path is cut to its base name wherever an error text names it, also one with
// spaces or ": " in it, or another path of the same bytes; other slashes stay.
TEST(SiteNaming, ErrorTextsNameFilesByTheirBaseNames) {
    struct Case {
        std::string error, path, shown;
    };
    const std::vector<Case> cases = {
        {"couldn't read /srv/my demos/a.dem: Input/output error", "/srv/my demos/a.dem",
         "couldn't read a.dem: Input/output error"},
        {"couldn't open /srv/other/b.dem\n", "/srv/demos/b.dem", "couldn't open b.dem\n"},
        {"couldn't read /srv/x: y/c.dem: Input/output error", "",
         "couldn't read c.dem: Input/output error"},
        {"stopped in demos/d.dem at 12s", "demos/d.dem", "stopped in d.dem at 12s"},
        {"Demo file was truncated.", "/srv/demos/e.dem", "Demo file was truncated."},
        {"couldn't read f.dem: Input/output error", "", "couldn't read f.dem: Input/output error"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(ErrorText(each.error, each.path, Naming::Public), each.shown) << each.error;
        EXPECT_EQ(ErrorText(each.error, each.path, Naming::AsGiven), each.error);
    }
    EXPECT_EQ(FileName("/srv/demos/a.dem", Naming::Public), "a.dem");
    EXPECT_EQ(FileName("../a.dem", Naming::Public), "a.dem");
    EXPECT_EQ(FileName("/srv/demos/a.dem", Naming::AsGiven), "/srv/demos/a.dem");
}

// The site's pages: HTML under the page's policy, every player and match linked by a URL
// that reaches its page, a hostile name shown only as text, bad filters and unknown
// players refused.
TEST(Serve, SitePagesLinkEveryNameAndShowItOnlyAsText) {
    const std::string hostile = "<script>alert(1)</script>";
    const std::vector<std::string> names = {hostile, "a/b", "..", "50%_off?#", "Ashfall", "Brindle"};
    const fs::path dir = Season("kw_site_", names, 2);
    const std::string db = (dir / "archive.db").string();
    ASSERT_EQ(RunStats({"index", "--db", db, "--timezone", "UTC", (dir / "demos").string()}).status, 0);
    const int port = FreePort();
    pid_t server = StartServe({"--db", db, "--listen", "127.0.0.1:" + std::to_string(port)}, dir / "serve.log");
    // Stopped however the test ends.
    ServeStopper stopper{server};
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    ASSERT_TRUE(WaitUp(client));

    // Fetches a page and checks what every page must be.
    const auto fetch = [&](const std::string& path) {
        const auto response = client.Get(path.c_str());
        EXPECT_TRUE(response) << path;
        if (!response) return std::string();
        EXPECT_EQ(response->status, 200) << path << response->body;
        EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
        EXPECT_EQ(response->get_header_value_count("Content-Security-Policy"), 1u) << path;
        const std::string policy = response->get_header_value("Content-Security-Policy");
        EXPECT_NE(policy.find("default-src 'none'; style-src 'sha256-"), std::string::npos) << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
        // The page's own script is the only one; the hostile name is text.
        size_t scripts = 0;
        for (size_t at = response->body.find("<script"); at != std::string::npos;
             at = response->body.find("<script", at + 1))
            ++scripts;
        EXPECT_EQ(scripts, 1u) << path;
        EXPECT_EQ(response->body.find("alert(1)</"), std::string::npos) << path;
        return response->body;
    };

    const nlohmann::json players = nlohmann::json::parse(RunStats({"players", "--json", "--db", db}).output);
    const std::string board = fetch("/players");
    const std::vector<std::string> boardLinks = Hrefs(board);
    EXPECT_NE(board.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    std::vector<std::string> listed;
    for (const auto& player : players["players"]) {
        const std::string name = player["name"];
        listed.push_back(name);
        const std::string expected = name == ".." ? "/player/?name=.." : "/player/" + Encoded(name);
        EXPECT_TRUE(Has(boardLinks, expected)) << name;
        const std::string profile = fetch(expected);
        EXPECT_NE(profile.find("<h1>Player " + (name == hostile ? "&lt;script&gt;alert(1)&lt;/script&gt;" : name)),
                  std::string::npos)
            << name;
    }
    for (const std::string& name : {hostile, std::string("a/b"), std::string("..")})
        EXPECT_TRUE(Has(listed, name)) << name;
    // Sorting links keep the filters; every sort word of the columns answers.
    const std::string sorted = fetch("/players?sort=kills&map=harbour&min_demos=1");
    EXPECT_TRUE(Has(Hrefs(sorted), "/players?sort=kills&ascending=1&map=harbour")) << sorted;
    EXPECT_TRUE(Has(Hrefs(sorted), "/players?sort=accuracy&map=harbour"));
    EXPECT_TRUE(Has(Hrefs(sorted), "/player/Ashfall?map=harbour"));

    // The match list and the front page link each played match's page.
    const nlohmann::json matches = nlohmann::json::parse(RunStats({"matches", "--json", "--db", db}).output);
    const std::vector<std::string> listLinks = Hrefs(fetch("/matches"));
    const std::vector<std::string> frontLinks = Hrefs(fetch("/"));
    for (const auto& match : matches["matches"]) {
        EXPECT_TRUE(Has(listLinks, "/match/" + match["hash"].get<std::string>()));
        EXPECT_TRUE(Has(frontLinks, "/match/" + match["hash"].get<std::string>()));
    }
    EXPECT_TRUE(Has(frontLinks, "/players?sort=rating"));
    EXPECT_NE(fetch("/matches?map=harbour").find("harbour"), std::string::npos);

    // A profile: its chart, its matches and the pages of each opponent against him.
    const nlohmann::json profile = nlohmann::json::parse(RunStats({"player", "a/b", "--json", "--db", db}).output);
    const std::string profilePage = fetch("/player/a%2Fb");
    EXPECT_NE(profilePage.find("<svg class=\"chart\""), std::string::npos);
    const std::vector<std::string> profileLinks = Hrefs(profilePage);
    for (const auto& match : profile["matches"])
        EXPECT_TRUE(Has(profileLinks, "/match/" + match["hash"].get<std::string>()));
    ASSERT_FALSE(profile["killed"].empty());
    for (const char* list : {"killed", "killedBy"}) {
        for (const auto& opponent : profile[list]) {
            const std::string other = opponent["name"];
            const std::string href = other == ".." ? "/versus/?a=a%2Fb&b=.." : "/versus/a%2Fb/" + Encoded(other);
            EXPECT_TRUE(Has(profileLinks, href)) << other;
        }
    }
    const nlohmann::json versus = nlohmann::json::parse(RunStats({"versus", "a/b", "..", "--json", "--db", db}).output);
    const std::string versusPage = fetch("/versus/?a=a%2Fb&b=..");
    EXPECT_NE(versusPage.find("killed <a href=\"/player/?name=..\">..</a> " + std::to_string(versus["aKilledB"].get<int64_t>()) + " times"),
              std::string::npos)
        << versusPage;
    EXPECT_EQ(fetch("/versus/a%2Fb/" + Encoded(hostile)).find(hostile), std::string::npos);

    struct Bad {
        std::string path;
        int status;
    };
    for (const Bad& bad : std::vector<Bad>{{"/players?since=2026-02-30", 400}, {"/matches?offset=-1", 400},
                                           {"/players?sort=height", 400},      {"/players?min_demos=x", 400},
                                           {"/player/Ashfall?until=soon", 400}, {"/player/Nobody", 404},
                                           {"/player/?name=Nobody", 404},      {"/player/a/b", 404},
                                           {"/versus/onlyone", 404}}) {
        const auto response = client.Get(bad.path.c_str());
        ASSERT_TRUE(response) << bad.path;
        EXPECT_EQ(response->status, bad.status) << bad.path << response->body;
        // A page that says why, under the site's policy.
        EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8") << bad.path;
        EXPECT_NE(response->body.find("<p class=\"error\">"), std::string::npos) << bad.path;
    }
    const auto nobody = client.Get("/player/%3Cb%3ENobody");
    ASSERT_TRUE(nobody);
    EXPECT_NE(nobody->body.find("&lt;b&gt;Nobody: no match"), std::string::npos) << nobody->body;
    EXPECT_EQ(StopServe(std::exchange(server, 0)), 0);
    fs::remove_all(dir);
}

// A client that stops sending its headers holds one thread, and only until the read
// timeout (5 s) and the wait for a next request on the connection (2 s) have passed; the
// other clients are served meanwhile.
TEST(Serve, AStalledClientHoldsOneThreadUntilTheTimeout) {
    const fs::path dir = Season("kw_slow_", {"Ashfall", "Brindle"}, 1);
    const std::string db = (dir / "archive.db").string();
    ASSERT_EQ(RunStats({"index", "--db", db, (dir / "demos").string()}).status, 0);
    const int port = FreePort();
    pid_t server = StartServe({"--db", db, "--threads", "2", "--listen", "127.0.0.1:" + std::to_string(port)},
                              dir / "serve.log");
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    ASSERT_TRUE(WaitUp(client));

    const int stalled = ConnectLoopback(port);
    ASSERT_GE(stalled, 0);
    const std::string part = "GET /api/players HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    ASSERT_EQ(::send(stalled, part.data(), part.size(), 0), static_cast<ssize_t>(part.size()));
    const auto began = std::chrono::steady_clock::now();

    for (int i = 0; i < 20; ++i) {
        const auto response = client.Get("/api/players");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
    }
    // Served while the stalled connection was still open.
    char peek = 0;
    EXPECT_EQ(::recv(stalled, &peek, 1, MSG_DONTWAIT | MSG_PEEK), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    // Once the read timeout passes, the server refuses the request it could not read whole
    // (or says nothing) and closes the connection.
    timeval wait{60, 0};
    setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(stalled, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
    const auto held = std::chrono::steady_clock::now() - began;
    ::close(stalled);
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer;
    // Not before the read timeout; the upper bound only keeps a hung server from passing.
    EXPECT_GE(held, std::chrono::seconds(4));
    EXPECT_LT(held, std::chrono::seconds(60));
    EXPECT_EQ(StopServe(server), 0);
    fs::remove_all(dir);
}

// Uploads with the site's token: streamed into the demo folder under their hash, queued in
// the archive, played by the workers; known bytes, wrong tokens and large bodies answered
// at once; a queue left playing by a stopped server played again; no route without a token.
TEST(Serve, TakesUploadsWithTheTokenAndPlaysThemIntoTheArchive) {
    const fs::path dir = fs::temp_directory_path() / ("kw_upload_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string db = (dir / "archive.db").string();
    const fs::path demoDir = dir / "uploaded";
    std::ofstream(dir / "token") << "  s3cret-token \n second line\n";
    std::ofstream(dir / "empty");
    std::ofstream(dir / "blank") << " \t\n";
    const auto listen = [](int port) { return "127.0.0.1:" + std::to_string(port); };

    // A token file that gives no token is a usage error.
    for (const std::string file : {"empty", "blank", "missing"}) {
        const pid_t refused = StartServe({"--db", db, "--listen", listen(FreePort()),
                                          "--upload-token-file", (dir / file).string()},
                                         dir / "refused.log");
        EXPECT_EQ(ExitStatus(refused), 2) << file;
    }

    const std::vector<std::string> withUploads = {
        "--db", db, "--upload-token-file", (dir / "token").string(), "--demo-dir",
        demoDir.string(), "--max-upload", "100000"};
    int port = FreePort();
    pid_t server = StartServe(Concat(withUploads, {"--listen", listen(port)}), dir / "serve.log");
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(10, 0);
    ASSERT_TRUE(WaitUp(*client));

    const auto upload = [&](const std::string& name, const std::string& bytes,
                            const std::string& authorization = "Bearer s3cret-token") {
        httplib::Headers headers;
        if (!authorization.empty()) headers.emplace("Authorization", authorization);
        return client->Post(("/api/demos?name=" + Encoded(name)).c_str(), headers, bytes,
                            "application/octet-stream");
    };
    // Polls an upload until it is played or failed (at most 60 seconds).
    const auto settled = [&](int64_t id) {
        nlohmann::json state;
        for (int attempt = 0; attempt < 600; ++attempt) {
            const auto response = client->Get(("/api/uploads/" + std::to_string(id)).c_str());
            if (!response || response->status != 200) break;
            state = nlohmann::json::parse(response->body);
            if (state["state"] == "played" || state["state"] == "failed") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return state;
    };
    const auto demo = [](uint64_t seed) {
        kw::gen::MatchOptions options;
        options.seed = seed;
        options.seconds = 20;
        options.players = 4;
        const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(options, {"Ashfall", "Brindle"});
        return std::string(bytes.begin(), bytes.end());
    };

    // Two demos and garbage: queued, then played or failed with the engine's reason. The
    // client's name is the demo's name in the archive, never a path.
    struct Upload {
        std::string name;
        std::string bytes;
        std::string state;
    };
    const std::vector<Upload> uploads = {
        {"2026-03-05-200000-harbour.dem", demo(1), "played"},
        {"../../outside.dem", demo(2), "played"},
        {"garbage.dem", std::string(5000, 'x'), "failed"},
    };
    std::vector<nlohmann::json> answers;
    for (const Upload& sent : uploads) {
        ASSERT_LT(sent.bytes.size(), 100000u);
        const auto response = upload(sent.name, sent.bytes);
        ASSERT_TRUE(response) << sent.name;
        ASSERT_EQ(response->status, 202) << sent.name << response->body;
        answers.push_back(nlohmann::json::parse(response->body));
        EXPECT_EQ(answers.back()["state"], "queued");
    }
    std::vector<std::string> stored;
    for (size_t i = 0; i < uploads.size(); ++i) {
        const nlohmann::json state = settled(answers[i]["id"]);
        EXPECT_EQ(state["state"], uploads[i].state) << state;
        EXPECT_EQ(state["name"], uploads[i].name);
        EXPECT_EQ(state["hash"], answers[i]["hash"]);
        if (uploads[i].state == "played") {
            EXPECT_EQ(state["match"], "/match/" + answers[i]["hash"].get<std::string>());
        } else {
            EXPECT_FALSE(state.value("error", "").empty()) << state;
        }
        stored.push_back(answers[i]["hash"].get<std::string>() + ".dem");
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(FilesIn(demoDir), stored);
    EXPECT_FALSE(fs::exists(dir / "outside.dem"));
    const auto matches = client->Get("/api/matches");
    ASSERT_TRUE(matches);
    EXPECT_EQ(matches->body, Publicly(RunStats({"matches", "--json", "--db", db}).output, "../.."));
    const nlohmann::json listed = nlohmann::json::parse(matches->body);
    for (size_t i = 0; i < uploads.size(); ++i) {
        bool found = false;
        for (const auto& row : listed["matches"])
            found = found || (row["hash"] == answers[i]["hash"] &&
                              row["file"] == fs::path(uploads[i].name).filename().string());
        if (uploads[i].state == "played") {
            EXPECT_TRUE(found) << uploads[i].name << listed;
        }
    }

    // The front page carries the upload form, and the policy in its header is the one in
    // the page, which lets the form's script run and reach this site.
    {
        const auto front = client->Get("/");
        ASSERT_TRUE(front);
        EXPECT_NE(front->body.find("<form id=\"upload\""), std::string::npos);
        const std::string policy = front->get_header_value("Content-Security-Policy");
        EXPECT_EQ(front->get_header_value_count("Content-Security-Policy"), 1u);
        EXPECT_NE(front->body.find("content=\"" + policy.substr(0, policy.find("; frame-ancestors"))),
                  std::string::npos) << policy;
        EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos);
    }
    // A played upload's page links its demo, served by hash from the demo folder only.
    {
        const std::string hash = answers[0]["hash"];
        const auto page = client->Get(("/match/" + hash).c_str());
        ASSERT_TRUE(page);
        EXPECT_NE(page->body.find("href=\"/demo/" + hash + ".dem\""), std::string::npos);
        const auto download = client->Get(("/demo/" + hash + ".dem").c_str());
        ASSERT_TRUE(download);
        EXPECT_EQ(download->status, 200);
        EXPECT_EQ(download->body, uploads[0].bytes);
        for (const std::string& path : std::vector<std::string>{"/demo/" + hash, "/demo/" + std::string(64, 'a') + ".dem",
                                       "/demo/..%2Farchive.db", "/demo/%2E%2E/token",
                                       "/demo/" + hash + ".dem/x"}) {
            const auto refused = client->Get(path.c_str());
            ASSERT_TRUE(refused) << path;
            EXPECT_EQ(refused->status, 404) << path;
        }
    }
    // Known bytes: their match at once, nothing queued.
    {
        const auto again = upload("again.dem", uploads[0].bytes);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200) << again->body;
        const nlohmann::json answer = nlohmann::json::parse(again->body);
        EXPECT_EQ(answer["state"], "played");
        EXPECT_EQ(answer["match"], "/match/" + answers[0]["hash"].get<std::string>());
        EXPECT_FALSE(answer.contains("id"));
    }
    // Refused before anything is kept.
    struct Refused {
        std::string what, authorization;
        size_t size;
        int status;
    };
    const std::vector<Refused> refused = {
        {"wrong token", "Bearer s3cret-tokem", 100, 401},
        {"token as a prefix", "Bearer s3cret-token-and-more", 100, 401},
        {"no token", "", 100, 401},
        {"not a bearer", "Basic s3cret-token", 100, 401},
        {"over --max-upload", "Bearer s3cret-token", 100001, 413},
        {"empty body", "Bearer s3cret-token", 0, 400},
    };
    for (const Refused& request : refused) {
        const auto response = upload("r.dem", std::string(request.size, 'y'),
                                     request.authorization);
        ASSERT_TRUE(response) << request.what;
        EXPECT_EQ(response->status, request.status) << request.what << response->body;
        EXPECT_NE(response->body.find("\"error\""), std::string::npos) << request.what;
    }
    EXPECT_EQ(FilesIn(demoDir), stored);
    // An unknown upload, and one that is no number.
    for (const char* path : {"/api/uploads/999", "/api/uploads/x", "/api/uploads/"})
        EXPECT_EQ(client->Get(path)->status, 404) << path;
    // The upload routes are described, and a GET of each works.
    const nlohmann::json description =
        nlohmann::json::parse(client->Get("/api/openapi.json")->body);
    EXPECT_TRUE(description["paths"]["/api/demos"].contains("post"));
    EXPECT_TRUE(description["paths"]["/api/uploads/{id}"].contains("get"));
    EXPECT_EQ(StopServe(server), 0);

    // A server killed while playing: its demo is played again at the next start.
    kwstore::OpenDatabase(db, {kwstore::OpenMode::ReadWrite})
        ->Execute("UPDATE uploads SET state = 'playing', error = '' WHERE id = ?",
                  {answers[2]["id"].get<int64_t>()});
    port = FreePort();
    server = StartServe(Concat(withUploads, {"--listen", listen(port)}), dir / "serve2.log");
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(10, 0);
    ASSERT_TRUE(WaitUp(*client));
    const nlohmann::json replayed = settled(answers[2]["id"]);
    EXPECT_EQ(replayed["state"], "failed") << replayed;
    EXPECT_FALSE(replayed.value("error", "").empty());
    EXPECT_EQ(StopServe(server), 0);

    // Without a token file there is no upload route.
    port = FreePort();
    server = StartServe({"--db", db, "--listen", listen(port)}, dir / "serve3.log");
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    ASSERT_TRUE(WaitUp(*client));
    const auto none = upload("a.dem", uploads[0].bytes);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    EXPECT_EQ(client->Get("/api/uploads/1")->status, 404);
    EXPECT_EQ(StopServe(server), 0);
    fs::remove_all(dir);
}

// A public site names files by their base names: demos indexed from an absolute folder and
// uploaded to another, every page and answer (error texts too) holds no path of the demo
// folder, the upload folder or the archive, and shows the base names instead; the command
// line prints the paths as it was given them.
TEST(Serve, ShowsNoFolderOfTheServer) {
    const fs::path dir = Season("kw_public_", {"Ashfall", "Brindle"}, 2);
    ASSERT_TRUE(dir.is_absolute());
    const fs::path demos = dir / "demos";
    // One demo that does not play, and one that could not be read to its end (the engine's
    // words when reading a file too large to be read at once fails).
    const fs::path damaged = demos / "2026-03-04-200000-damaged.dem";
    const fs::path unreadable = demos / "2026-03-05-200000-unreadable.dem";
    fs::copy_file(TheDemoSet().damaged, damaged);
    fs::copy_file(TheDemoSet().unsupported, unreadable);
    const std::string db = (dir / "archive.db").string();
    // 1: some demos did not play.
    ASSERT_EQ(RunStats({"index", "--db", db, "--timezone", "UTC", demos.string()}).status, 1);
    const std::string readError = "couldn't read " + unreadable.string() + ": Input/output error";
    {
        const auto archive = kwstore::OpenDatabase(db, {kwstore::OpenMode::ReadWrite});
        const std::vector<kwstore::Row> stored = archive->Query(
            "SELECT outcome FROM matches WHERE first_path = ?", {unreadable.string()});
        ASSERT_EQ(stored.size(), 1u);
        kettlewick::Outcome outcome = kwstore::DecodeOutcome(stored[0].Text(0));
        outcome.error = readError + "\n";
        archive->Execute("UPDATE matches SET error = ?, outcome = ? WHERE first_path = ?",
                         {readError, kwstore::Blob{kwstore::EncodeOutcome(outcome)},
                          unreadable.string()});
        // An upload whose file went missing before it was played.
        archive->Execute(
            "INSERT INTO uploads (hash, name, state, error, received_at) "
            "VALUES (?, 'lost.dem', 'queued', '', 0)",
            {std::string(64, 'e')});
    }
    const std::string printed = RunStats({"matches", "--json", "--db", db}).output;
    EXPECT_NE(printed.find("\"error\": \"couldn't read " + unreadable.string()), std::string::npos);
    EXPECT_NE(printed.find("\"file\": \"" + damaged.string() + "\""), std::string::npos);
    const nlohmann::json listed = nlohmann::json::parse(printed);

    std::ofstream(dir / "token") << "public-token\n";
    const int port = FreePort();
    pid_t server =
        StartServe({"--db", db, "--listen", "127.0.0.1:" + std::to_string(port),
                    "--upload-token-file", (dir / "token").string(), "--demo-dir",
                    (dir / "uploaded").string()},
                   dir / "serve.log");
    ServeStopper stopper{server};
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    ASSERT_TRUE(WaitUp(client));

    // Every answer, the uploads' too: a new demo, and known bytes that failed.
    std::vector<std::pair<std::string, std::string>> answers;  // what was asked, the answer
    const httplib::Headers token = {{"Authorization", "Bearer public-token"}};
    kw::gen::MatchOptions fresh;
    fresh.seed = 11;
    fresh.seconds = 20;
    const std::vector<uint8_t> freshBytes = kw::gen::GenerateMatch(fresh, {"Ashfall", "Brindle"});
    const auto uploaded = client.Post("/api/demos?name=2026-03-06-200000-upload.dem", token,
                                      std::string(freshBytes.begin(), freshBytes.end()),
                                      "application/octet-stream");
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->status, 202) << uploaded->body;
    answers.emplace_back("POST new bytes", uploaded->body);
    std::ifstream unreadableFile(unreadable, std::ios::binary);
    const std::string unreadableBytes((std::istreambuf_iterator<char>(unreadableFile)), {});
    const auto known = client.Post("/api/demos?name=again.dem", token, unreadableBytes,
                                   "application/octet-stream");
    ASSERT_TRUE(known);
    answers.emplace_back("POST known bytes", known->body);
    const std::string upload =
        std::to_string(nlohmann::json::parse(uploaded->body)["id"].get<int64_t>());
    for (const std::string& id : {std::string("1"), upload}) {
        for (int attempt = 0; attempt < 600; ++attempt) {
            const auto state = client.Get(("/api/uploads/" + id).c_str());
            ASSERT_TRUE(state);
            if (state->body.find("\"played\"") != std::string::npos ||
                state->body.find("\"failed\"") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::vector<std::string> paths = {
        "/", "/matches", "/players", "/player/Ashfall", "/versus/Ashfall/Brindle", "/nothing",
        "/api/summary", "/api/matches", "/api/players", "/api/player/Ashfall",
        "/api/versus/Ashfall/Brindle", "/api/uploads/1", "/api/uploads/" + upload, "/api/nothing"};
    std::map<std::string, std::string> hashes;  // base name: hash
    const auto listing = client.Get("/api/matches");
    ASSERT_TRUE(listing);
    const nlohmann::json served = nlohmann::json::parse(listing->body);
    for (const auto& row : served["matches"]) {
        paths.push_back("/match/" + row["hash"].get<std::string>());
        paths.push_back("/api/match/" + row["hash"].get<std::string>());
        hashes[row["file"].get<std::string>()] = row["hash"].get<std::string>();
    }
    for (const std::string& path : paths) {
        const auto response = client.Get(path.c_str());
        ASSERT_TRUE(response) << path;
        answers.emplace_back(path, response->body);
    }
    // The folder of the demos, the uploads and the archive, as text and in a link.
    for (const auto& [asked, answer] : answers)
        for (const std::string& folder : {dir.string(), Encoded(dir.string())})
            EXPECT_EQ(answer.find(folder), std::string::npos) << asked << "\n" << answer;

    // The base names stand for the paths; a match's page is titled by date, map and server.
    ASSERT_EQ(hashes.size(), listed["matches"].size() + 1);
    for (const auto& row : listed["matches"])
        EXPECT_EQ(hashes.count(fs::path(row["file"].get<std::string>()).filename().string()), 1u)
            << row;
    const auto answerTo = [&](const std::string& path) {
        for (const auto& [asked, answer] : answers)
            if (asked == path) return answer;
        return std::string();
    };
    const std::string unreadableHash = hashes[unreadable.filename().string()];
    const nlohmann::json& first = listed["matches"].back();
    const std::string firstHash = first["hash"];
    const std::string cut = "couldn't read 2026-03-05-200000-unreadable.dem: Input/output error";
    const std::string cutHtml = HtmlText(cut);
    struct Shown {
        std::string path, text;
    };
    const std::vector<Shown> shown = {
        {"/matches", "did not play: " + cutHtml},
        {"/api/matches", "\"error\": \"" + cut + "\""},
        {"/api/matches", "\"file\": \"2026-03-04-200000-damaged.dem\""},
        {"/api/player/Ashfall", "\"file\": \"2026-03-01-200000.dem\""},
        {"/api/versus/Ashfall/Brindle", "\"file\": \"2026-03-02-200000.dem\""},
        {"/api/match/" + firstHash, "\"file\":\"2026-03-01-200000.dem\""},
        {"/match/" + firstHash, "<h2 class=\"file\">2026-03-01-200000.dem</h2>"},
        {"/match/" + firstHash, "<h1>Match 2026-03-01T20:00:00Z \xC2\xB7 " +
                                    HtmlText(first["map"].get<std::string>()) + " \xC2\xB7 " +
                                    HtmlText(first["server"].get<std::string>()) + "</h1>"},
        {"/match/" + unreadableHash, "<h2 class=\"file\">2026-03-05-200000-unreadable.dem</h2>"},
        {"/match/" + unreadableHash, "did not play: " + cutHtml},
        {"/api/match/" + unreadableHash, "\"error\":\"" + cut + "\""},
        {"POST known bytes", "\"error\": \"" + cut + "\""},
        {"/api/uploads/1", "\"error\": \"couldn't read " + std::string(64, 'e') + ".dem\""},
    };
    for (const Shown& expected : shown)
        EXPECT_NE(answerTo(expected.path).find(expected.text), std::string::npos)
            << expected.path << " lacks " << expected.text << "\n" << answerTo(expected.path);
    EXPECT_EQ(StopServe(std::exchange(server, 0)), 0);
    fs::remove_all(dir);
}

// A match whose demo the site keeps has its track and its replay data, made from the file
// as the command line makes them; one whose demo is not kept says so, on its page and in
// the API.
TEST(Serve, ReplaysTheMatchesWhoseDemosItKeeps) {
    // Two matches on quarry_yard: the replay of one is drawn on the plan of both.
    const fs::path dir = Season("kw_serve_replay_", {"Ashfall", "Brindle", "^1Cinder"}, 3);
    const std::string db = (dir / "archive.db").string();
    ASSERT_EQ(RunStats({"index", "--db", db, (dir / "demos").string()}).status, 0);
    // The first demo kept under its hash, as an upload is.
    const fs::path first = dir / "demos" / "2026-03-02-200000.dem";
    std::ifstream in(first, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    kwstore::Sha256 digest;
    digest.Add(bytes.data(), bytes.size());
    const std::string kept = digest.Hex();
    fs::create_directories(dir / "kept");
    fs::copy_file(first, dir / "kept" / (kept + ".dem"));
    const std::string other = [&] {
        std::ifstream second(dir / "demos" / "2026-03-01-200000.dem", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(second)), {});
        kwstore::Sha256 hash;
        hash.Add(text.data(), text.size());
        return hash.Hex();
    }();

    const int port = FreePort();
    const pid_t server = StartServe({"--db", db, "--listen", "127.0.0.1:" + std::to_string(port),
                                     "--demo-dir", (dir / "kept").string(), "--replay-cache", "1"},
                                    dir / "serve.log");
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    ASSERT_TRUE(WaitUp(client));

    const std::string keptPath = (dir / "kept" / (kept + ".dem")).string();
    const auto track = client.Get(("/api/match/" + kept + "/track").c_str());
    ASSERT_TRUE(track);
    EXPECT_EQ(track->status, 200);
    EXPECT_EQ(track->body, Publicly(RunStats({"track", "--json", keptPath}).output, dir / "kept"));

    const auto replay = client.Get(("/api/match/" + kept + "/replay").c_str());
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 200);
    EXPECT_EQ(replay->get_header_value("Content-Type"), "application/octet-stream");
    const kettlewick::Outcome played = kettlewick::PlayFile(keptPath, {.eventLog = true, .track = true});
    kwstore::Archive archive = kwstore::Archive::Open(db, {});
    const kwstats::Plan& plan = archive.PlanOfMap("quarry_yard");
    ASSERT_FALSE(plan.floors.empty());
    EXPECT_EQ(replay->body, ReplayData(keptPath, played, &plan, Naming::Public));
    EXPECT_NE(replay->body, ReplayData(keptPath, played, nullptr, Naming::Public));
    EXPECT_GT(replay->body.size(), 1000u);
    // Asked again with its tag: not modified; then from the cache, the same bytes.
    const auto again = client.Get(("/api/match/" + kept + "/replay").c_str(),
                                  {{"If-None-Match", replay->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(client.Get(("/api/match/" + kept + "/replay").c_str())->body, replay->body);

    const auto page = client.Get(("/match/" + kept).c_str());
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("data-src=\"/api/match/" + kept + "/replay\""), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("connect-src 'self'"),
              std::string::npos);

    // Not kept: the page and the API say why.
    const auto missing = client.Get(("/match/" + other).c_str());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 200);
    EXPECT_NE(missing->body.find("No replay: the replay is drawn from the demo"), std::string::npos);
    for (const std::string& path : {"/api/match/" + other + "/replay", "/api/match/" + other + "/track",
                                    "/api/match/" + std::string(64, 'a') + "/replay"}) {
        const auto refused = client.Get(path.c_str());
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 404) << path;
        EXPECT_NE(refused->body.find("\"error\""), std::string::npos) << path;
    }
    StopServe(server);
    fs::remove_all(dir);
}

// Through Debian's nginx with the shipped proxy settings: names holding "/", "..", "%", "?"
// and "#" still reach their page.
TEST(Serve, BehindNginxEveryNameReachesItsPage) {
    const std::string nginx = "/usr/sbin/nginx";
    if (!fs::exists(nginx)) GTEST_SKIP() << "nginx is not installed (tools/setup.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("kw_nginx_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "demos");
    const std::vector<std::string> names = {"a/b", "..", "100%", "what?#", "Ashfall"};
    kw::gen::MatchOptions options;
    options.seconds = 30;
    options.players = 6;
    const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(options, names);
    std::ofstream(dir / "demos" / "a.dem", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string db = (dir / "archive.db").string();
    ASSERT_EQ(RunStats({"index", "--db", db, (dir / "demos").string()}).status, 0);

    const int backend = FreePort();
    const pid_t server = StartServe(
        {"--db", db, "--listen", "127.0.0.1:" + std::to_string(backend)}, dir / "serve.log");
    // The shipped proxy settings, pointed at this test's server.
    std::ifstream shipped(std::string(KW_SOURCE_DIR) + "/packaging/site/kettlewick-proxy.conf");
    std::string proxy((std::istreambuf_iterator<char>(shipped)), {});
    proxy.replace(proxy.find("127.0.0.1:8080"), 14, "127.0.0.1:" + std::to_string(backend));
    std::ofstream(dir / "proxy.conf") << proxy;
    const int front = FreePort();
    std::ofstream(dir / "nginx.conf")
        << "daemon off; worker_processes 1; pid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << ";\n"
        << "events { worker_connections 64; }\n"
        << "http { access_log off;\n"
        << "  client_body_temp_path " << (dir / "body").string() << "; proxy_temp_path "
        << (dir / "proxy").string() << "; fastcgi_temp_path " << (dir / "fastcgi").string()
        << "; uwsgi_temp_path " << (dir / "uwsgi").string() << "; scgi_temp_path "
        << (dir / "scgi").string() << ";\n"
        << "  server { listen 127.0.0.1:" << front << "; location / { include "
        << (dir / "proxy.conf").string() << "; } } }\n";
    const pid_t proxyServer = fork();
    if (proxyServer == 0) {
        if (!freopen((dir / "nginx.log").c_str(), "w", stderr)) _exit(126);
        execl(nginx.c_str(), "nginx", "-c", (dir / "nginx.conf").c_str(), "-p", dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    httplib::Client client("127.0.0.1", front);
    client.set_read_timeout(10, 0);
    bool up = false;
    for (int attempt = 0; attempt < 100 && !up; ++attempt) {
        const auto response = client.Get("/api/matches");
        up = response && response->status == 200;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up);
    for (const std::string& name : {std::string("a/b"), std::string(".."), std::string("100."),
                                    std::string("what?#")}) {
        const auto response = client.Get(("/api/player/" + Encoded(name)).c_str());
        ASSERT_TRUE(response) << name;
        EXPECT_EQ(response->status, 200) << name << response->body;
        EXPECT_EQ(response->body,
                  Publicly(RunStats({"player", name, "--json", "--db", db}).output, dir / "demos"))
            << name;
    }
    const auto versus = client.Get(("/api/versus/" + Encoded("a/b") + "/" + Encoded("..")).c_str());
    ASSERT_TRUE(versus);
    EXPECT_EQ(versus->body, Publicly(RunStats({"versus", "a/b", "..", "--json", "--db", db}).output,
                                     dir / "demos"));
    kill(proxyServer, SIGTERM);
    kill(server, SIGTERM);
    waitpid(proxyServer, nullptr, 0);
    waitpid(server, nullptr, 0);
    fs::remove_all(dir);
}

// On the PostgreSQL server that PG* names (the run under pg_virtualenv starts one): however
// many routes are asked at once, the site holds one read connection per serving thread at
// most, besides the upload queue's own three (its writer and two workers).
TEST(Serve, OnPostgreSQLHoldsOneConnectionPerThread) {
    if (std::getenv("PGHOST") == nullptr)
        GTEST_SKIP() << "no PostgreSQL server named by PG* (the PostgreSQL run starts one)";
    const auto server = [] { return kwstore::OpenPostgres("postgresql://", {kwstore::OpenMode::ReadWrite}); };
    const std::string database = "kw_serve_" + std::to_string(getpid());
    server()->Script("DROP DATABASE IF EXISTS " + database);
    server()->Script("CREATE DATABASE " + database);
    const fs::path dir = Season("kw_serve_pg_", {"Ashfall", "Brindle"}, 2);
    const std::string db = "postgresql:///" + database;
    ASSERT_EQ(RunStats({"index", "--db", db, "--timezone", "UTC", (dir / "demos").string()}).status, 0);
    std::ofstream(dir / "token") << "pg-token\n";

    // The site's connections carry a name of their own, told from this test's.
    const std::string application = "kw-site-" + std::to_string(getpid());
    constexpr unsigned kThreads = 3;
    const int port = FreePort();
    pid_t serve = StartServe(
        {"--db", db + "?application_name=" + application, "--threads", std::to_string(kThreads),
         "--listen", "127.0.0.1:" + std::to_string(port), "--upload-token-file",
         (dir / "token").string(), "--demo-dir", (dir / "uploaded").string()},
        dir / "serve.log");
    ServeStopper stopper{serve};
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    ASSERT_TRUE(WaitUp(client));

    // An upload, so that its state is a route to ask too; known bytes are a route of their own.
    const auto read = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    const std::string known = read(dir / "demos" / "2026-03-01-200000.dem");
    kw::gen::MatchOptions fresh;
    fresh.seed = 9;
    fresh.seconds = 20;
    const std::vector<uint8_t> freshBytes = kw::gen::GenerateMatch(fresh, {"Ashfall", "Brindle"});
    const httplib::Headers token = {{"Authorization", "Bearer pg-token"}};
    const auto queued = client.Post("/api/demos?name=fresh.dem", token,
                                    std::string(freshBytes.begin(), freshBytes.end()),
                                    "application/octet-stream");
    ASSERT_TRUE(queued);
    ASSERT_EQ(queued->status, 202) << queued->body;
    const int64_t upload = nlohmann::json::parse(queued->body)["id"];
    const std::string hash =
        nlohmann::json::parse(RunStats({"matches", "--json", "--db", db}).output)["matches"][0]["hash"];
    const std::vector<std::string> routes = {
        "/api/summary", "/api/matches", "/api/players", "/api/player/Ashfall",
        "/api/versus/Ashfall/Brindle", "/api/match/" + hash, "/api/uploads/" + std::to_string(upload),
        "/", "/matches", "/players", "/player/Ashfall", "/versus/Ashfall/Brindle", "/match/" + hash};

    const auto sessions = kwstore::OpenPostgres(db, {kwstore::OpenMode::ReadOnly});
    const auto connections = [&] {
        return sessions->Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = ?",
                               {application})[0].Integer(0);
    };
    // 4 clients a thread, each asking every route (and an upload of known bytes) three times,
    // the connections counted all the while.
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    int64_t most = 0;
    std::thread counter([&] {
        while (!done) {
            most = std::max(most, connections());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::vector<std::thread> clients;
    for (unsigned i = 0; i < 4 * kThreads; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client each("127.0.0.1", port);
            each.set_read_timeout(30, 0);
            for (int round = 0; round < 3; ++round) {
                for (size_t r = 0; r < routes.size(); ++r) {
                    const auto response = each.Get(routes[(r + i) % routes.size()].c_str());
                    if (!response || response->status != 200) ++failures;
                }
                const auto again = each.Post("/api/demos?name=known.dem", token, known,
                                             "application/octet-stream");
                if (!again || again->status != 200) ++failures;
            }
        });
    }
    for (std::thread& each : clients) each.join();
    done = true;
    counter.join();
    EXPECT_EQ(failures, 0);
    const int64_t after = connections();
    EXPECT_GT(after, 0) << "no connection carries " << application;
    constexpr int64_t kAtMost = kThreads + 3;
    EXPECT_LE(most, kAtMost);
    EXPECT_LE(after, kAtMost);

    EXPECT_EQ(StopServe(std::exchange(serve, 0)), 0);
    server()->Script("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kwstats::test
