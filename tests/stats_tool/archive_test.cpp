// The archive of kettlewick-stats, end to end on generated demos: what it answers equals
// what summary prints over the files, incrementally and exactly; aliases add names up and
// undo exactly; changed files, stale figures, killed and concurrent indexers, and damaged
// or foreign databases.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "match_generator.h"
#include "stats_tool/demo_set.h"
#include "stats_tool/serve_support.h"
#include "store/archive.h"
#include "batch/rating.h"
#include "store/archive_internal.h"
#include "store/sha256.h"
#include "writers/archive_format.h"
#include "writers/match_json.h"

namespace kwstats::test {
namespace {

namespace fs = std::filesystem;
using kw::test::RunResult;
using nlohmann::json;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Match(kw::gen::Modification mod, uint64_t seed, int32_t seconds = 30,
                           const std::vector<std::string>& names = {},
                           const std::string& map = "quarry_yard") {
    kw::gen::MatchOptions options;
    options.map = map;
    options.mod = mod;
    options.seed = seed;
    options.seconds = seconds;
    options.players = 4 + static_cast<int32_t>(seed % 3);
    return names.empty() ? kw::gen::GenerateMatch(options) : kw::gen::GenerateMatch(options, names);
}

// Adds the integers of `part` to those of `into`, key by key, names and lists aside.
void AddSums(json& into, const json& part) {
    for (auto& [key, value] : into.items()) {
        if (key == "name" || key == "demos" || key == "weapons" || key == "meansOfDeath") continue;
        if (value.is_number_integer()) {
            value = value.get<int64_t>() + part[key].get<int64_t>();
        } else if (value.is_object()) {
            AddSums(value, part[key]);
        }
    }
}

// The same cases on both stores: a SQLite file in a fresh folder, or a fresh database on
// the PostgreSQL server that PG* names (the run under pg_virtualenv starts one; without it
// the PostgreSQL cases are skipped).
class ArchiveTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test = test.substr(0, test.find('/'));
        dir_ = fs::path(base != nullptr ? base : "/tmp") /
               ("kw_archive_" + std::to_string(getpid()) + "_" + test + "_" + GetParam());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (!OnPostgres()) {
            db_ = (dir_ / "archive.db").string();
            return;
        }
        if (std::getenv("PGHOST") == nullptr)
            GTEST_SKIP() << "no PostgreSQL server named by PG* (the PostgreSQL run starts one)";
        database_ = "kw_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
        Server()->Script("DROP DATABASE IF EXISTS " + database_);
        Server()->Script("CREATE DATABASE " + database_);
        db_ = "postgresql:///" + database_;
    }
    void TearDown() override {
        fs::remove_all(dir_);
        if (!database_.empty()) Server()->Script("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }

    bool OnPostgres() const { return std::string(GetParam()) == "postgresql"; }

    // The server's own database, for making and dropping the tests' databases (a new
    // connection each time: a test may restart the server).
    static std::unique_ptr<kwstore::Database> Server() {
        return kwstore::OpenPostgres("postgresql://", {kwstore::OpenMode::ReadWrite});
    }

    std::unique_ptr<kwstore::Database> Open(kwstore::OpenMode mode) const {
        return kwstore::OpenDatabase(db_, {mode});
    }

    // What a failed command must leave as it was: the file, or the server's rows.
    std::string State() const {
        if (!OnPostgres()) return fs::exists(db_) ? ReadAll(db_) : "";
        auto database = Open(kwstore::OpenMode::ReadOnly);
        std::string state;
        const std::vector<std::string> tables = database->Tables();
        if (std::find(tables.begin(), tables.end(), "meta") == tables.end()) return "no archive";
        for (const char* sql : {"SELECT key, value FROM meta ORDER BY key",
                                "SELECT hash, first_path, played_at FROM matches ORDER BY hash",
                                "SELECT path, match_id FROM paths ORDER BY path"})
            for (const kwstore::Row& row : database->Query(sql))
                for (size_t i = 0; i < row.cells.size(); ++i)
                    state += row.Text(i) + std::to_string(row.Integer(i)) + "|";
        return state;
    }

    std::string Demo(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(dir_ / "demos" / name, bytes);
        return (dir_ / "demos" / name).string();
    }

    RunResult Index(const std::vector<std::string>& extra = {}) {
        return RunStats(Concat(
            {"index", "--db", db_, "--timezone", "UTC", "-j", "2", (dir_ / "demos").string()},
            extra));
    }

    RunResult Query(const std::vector<std::string>& arguments) {
        return RunStats(Concat(arguments, {"--db", db_}));
    }

    fs::path dir_;
    std::string db_;
    std::string database_;  // on the server
    static inline int databases_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Stores, ArchiveTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& store) {
                             return std::string(store.param);
                         });

// The season: three days, three modifications, a copy under another name, a damaged demo.
struct Season {
    std::vector<std::string> files;          // one per distinct content
    std::map<std::string, std::string> day;  // file -> YYYY-MM-DD
    std::map<std::string, std::string> mod;  // file -> gamename
    std::map<std::string, std::string> map;
    std::map<std::string, std::set<std::string>> players;  // file -> names
};

TEST_P(ArchiveTest, AnswersAsSummaryOverOnePathPerDistinctDemoIncrementally) {
    Season season;
    const kw::gen::Modification mods[] = {
        kw::gen::Modification::Etpro, kw::gen::Modification::Jaymod, kw::gen::Modification::Etpub};
    for (int i = 0; i < 6; ++i) {
        const std::string day = "2026-03-0" + std::to_string(1 + i / 2);
        const std::string file =
            Demo(day + "-2" + std::to_string(i) + "0000-m" + std::to_string(i) + ".dm_84",
                 Match(mods[i % 3], 10 + static_cast<uint64_t>(i), 30, {},
                       i % 2 == 0 ? "harbour" : "quarry_yard"));
        season.map[file] = i % 2 == 0 ? "harbour" : "quarry_yard";
        season.files.push_back(file);
        season.day[file] = day;
        season.mod[file] = kw::gen::ModificationName(mods[i % 3]);
    }
    std::vector<uint8_t> cut = Match(kw::gen::Modification::Etpro, 99);
    cut.resize(cut.size() / 2);
    const std::string damaged = Demo("2026-03-02-120000-cut.dem", cut);
    season.day[damaged] = "2026-03-02";
    season.files.push_back(damaged);
    fs::copy_file(season.files[0], dir_ / "demos" / "zz-copy.dem");
    for (const std::string& file : season.files) {
        const RunResult document = RunStats({"json", file});
        for (const json& player : json::parse(document.output).value("players", json::array()))
            season.players[file].insert(player["name"].get<std::string>());
    }
    const std::string someone = *season.players[season.files[1]].begin();

    const RunResult first = Index();
    EXPECT_EQ(first.status, 1) << first.errors;  // the damaged demo
    EXPECT_NE(first.output.find("8 demos: 6 new, 1 failed, 1 already known"), std::string::npos)
        << first.output;

    struct Case {
        std::vector<std::string> filter;
        std::function<bool(const std::string&)> keeps;
    };
    const std::vector<Case> cases = {
        {{}, [](const std::string&) { return true; }},
        {{"--since", "2026-03-02"},
         [&](const std::string& f) { return season.day[f] >= "2026-03-02"; }},
        {{"--until", "2026-03-02"},
         [&](const std::string& f) { return season.day[f] <= "2026-03-02"; }},
        {{"--since", "2026-03-02", "--until", "2026-03-02"},
         [&](const std::string& f) { return season.day[f] == "2026-03-02"; }},
        {{"--mod", "jaymod"}, [&](const std::string& f) { return season.mod[f] == "jaymod"; }},
        {{"--map", "harbour", "--server", "^2Proving"},
         [&](const std::string& f) { return season.map[f] == "harbour"; }},
        {{"--with", someone},
         [&](const std::string& f) { return season.players[f].count(someone) > 0; }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> files;
        for (const std::string& file : season.files)
            if (c.keeps(file)) files.push_back(file);
        for (const std::vector<std::string>& format :
             std::vector<std::vector<std::string>>{{}, {"--json"}, {"--csv"}, {"--weapons"}}) {
            const RunResult fromArchive = Query(Concat(Concat({"summary"}, c.filter), format));
            const RunResult fromFiles =
                RunStats(Concat(Concat({"summary", "-j", "1"}, format), files));
            ASSERT_EQ(fromArchive.output, fromFiles.output)
                << ::testing::PrintToString(c.filter) << ::testing::PrintToString(format)
                << fromArchive.errors;
            EXPECT_EQ(fromArchive.status, fromFiles.status);
            EXPECT_EQ(fromArchive.errors, fromFiles.errors);
        }
    }

    // What is kept of each match gives its JSON document exactly, as from the file.
    {
        kwstore::Archive archive = kwstore::Archive::Open(db_, {kwstore::OpenMode::ReadOnly});
        const json list = json::parse(Query({"matches", "--json"}).output);
        for (const json& match : list["matches"]) {
            const auto stored = archive.Stored(match["hash"]);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(DumpJson(MatchDocument(stored->file, stored->outcome, false)) + "\n",
                      RunStats({"json", stored->file}).output);
        }
    }

    // Nothing changed: nothing read, nothing written.
    const std::string before = Query({"matches", "--json"}).output;
    const RunResult second = Index();
    EXPECT_NE(second.output.find("8 demos: 0 new, 0 failed, 8 already known"), std::string::npos)
        << second.output;
    EXPECT_EQ(Query({"matches", "--json"}).output, before);
    EXPECT_EQ(json::parse(before)["total"], 7);  // the copy is the same match
    // The order workers finish in changes nothing: first paths and dates come from the
    // paths' order.
    const std::string other = (dir_ / "other.db").string();
    RunStats({"index", "--db", other, "--timezone", "UTC", "-j", "1", (dir_ / "demos").string()});
    EXPECT_EQ(RunStats({"matches", "--json", "--db", other}).output, before);

    // Paging is stable and says the total.
    const json page =
        json::parse(Query({"matches", "--json", "--limit", "2", "--offset", "1"}).output);
    EXPECT_EQ(page["total"], 7);
    ASSERT_EQ(page["matches"].size(), 2u);
    EXPECT_EQ(page["matches"][0], json::parse(before)["matches"][1]);
}

TEST_P(ArchiveTest, AliasesCountOtherNamesAsOnePlayerAndUndoExactly) {
    const auto names = [](const std::string& first) {
        return std::vector<std::string>{first, "Brindle", "Corvid", "Dunmore", "Eskar", "Fallow"};
    };
    Demo("a.dem", Match(kw::gen::Modification::Etpro, 1, 30, names("Ashfall")));
    Demo("b.dem", Match(kw::gen::Modification::Etpro, 2, 30, names("^1Ash")));
    // Both names in one match: one demo of the player.
    Demo("c.dem", Match(kw::gen::Modification::Etpro, 3, 30,
                        {"Ashfall", "Ash", "Corvid", "Dunmore", "Eskar", "Fallow"}));
    ASSERT_EQ(Index().status, 0);
    const json plain = json::parse(Query({"summary", "--json"}).output);
    ASSERT_EQ(Query({"alias", "add", "Ashfall", "Ash"}).status, 0);
    const json aliased = json::parse(Query({"summary", "--json"}).output);

    // The expected totals: Ash's sums added to Ashfall's, demos counted once per match.
    json expected = plain;
    json& players = expected["players"];
    json ash, ashfall;
    json others = json::array();
    for (const json& player : players) {
        if (player["name"] == "Ash")
            ash = player;
        else if (player["name"] == "Ashfall")
            ashfall = player;
        else
            others.push_back(player);
    }
    ASSERT_FALSE(ash.is_null());
    AddSums(ashfall, ash);
    ashfall["demos"] = 3;
    const json& merged = [&]() -> const json& {
        for (const json& player : aliased["players"])
            if (player["name"] == "Ashfall") return player;
        static const json none;
        return none;
    }();
    for (const char* key : {"demos", "kills", "deaths", "selfkills", "damage", "accuracy"})
        EXPECT_EQ(merged[key], ashfall[key]) << key;
    for (const json& player : aliased["players"])
        EXPECT_NE(player["name"], "Ash");
    EXPECT_EQ(Query({"alias", "list"}).output, "Ash\tAshfall\n");
    EXPECT_EQ(json::parse(Query({"player", "Ashfall", "--json"}).output)["matches"].size(), 3u);

    ASSERT_EQ(Query({"alias", "remove", "Ash"}).status, 0);
    EXPECT_EQ(json::parse(Query({"summary", "--json"}).output), plain);
    EXPECT_EQ(Query({"alias", "add", "Ashfall", "Ashfall"}).status, 2);
}

TEST_P(ArchiveTest, ChangedFilesReplayedFiguresAndNewerArchives) {
    const std::string path = Demo("live.dem", [] {
        std::vector<uint8_t> bytes = Match(kw::gen::Modification::Etpro, 5);
        bytes.resize(bytes.size() / 3);  // still being recorded
        return bytes;
    }());
    EXPECT_EQ(Index().status, 1);
    // Recorded to its end: the failure of the cut bytes is no longer reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteBytes(path, Match(kw::gen::Modification::Etpro, 5));
    const RunResult finished = Index();
    EXPECT_EQ(finished.status, 0) << finished.errors;
    json list = json::parse(Query({"matches", "--json"}).output);
    ASSERT_EQ(list["total"], 1);
    EXPECT_EQ(list["matches"][0]["outcome"], "played");
    // Other bytes at the same path: a new match; the old one stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteBytes(path, Match(kw::gen::Modification::Jaymod, 6));
    EXPECT_EQ(Index().status, 0);
    EXPECT_EQ(json::parse(Query({"matches", "--json"}).output)["total"], 2);

    // Matches of older figures are played again when their bytes are at a known path.
    const std::string summaryBefore = Query({"summary", "--json"}).output;
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        database->Execute("UPDATE matches SET figures_version = 0");
    }
    EXPECT_EQ(json::parse(Query({"matches", "--stale", "--json"}).output)["total"], 2);
    const RunResult replayed = Index();
    EXPECT_NE(replayed.output.find("1 matches played again"), std::string::npos) << replayed.output;
    EXPECT_EQ(Query({"summary", "--json"}).output, summaryBefore);
    // The first bytes are at no path any more: they keep their figures and are listed.
    EXPECT_EQ(json::parse(Query({"matches", "--stale", "--json"}).output)["total"], 1);

    // An archive of newer figures is never written by this version.
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        database->Execute("UPDATE meta SET value = 99 WHERE key = 'figures_version'");
    }
    Demo("new.dem", Match(kw::gen::Modification::Etpro, 7));
    const RunResult refused = Index();
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.errors.find("figures version 99"), std::string::npos) << refused.errors;
    EXPECT_EQ(json::parse(Query({"matches", "--json"}).output)["total"], 2);
}

TEST_P(ArchiveTest, BadDatabasesGiveOneLineAndAreNeverChanged) {
    Demo("a.dem", Match(kw::gen::Modification::Etpro, 1));
    const auto unchanged = [&](const std::vector<std::string>& command,
                               const std::string& expected) {
        const std::string before = State();
        const RunResult result = RunStats(command);
        EXPECT_EQ(result.status, 2) << ::testing::PrintToString(command);
        EXPECT_NE(result.errors.find(expected), std::string::npos) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(State(), before);
    };
    const std::vector<std::string> index = {"index", "--db", db_, (dir_ / "demos").string()};
    const std::vector<std::string> players = {"players", "--db", db_};

    if (OnPostgres()) {
        // A database of something else is no archive either.
        Open(kwstore::OpenMode::ReadWrite)->Script("CREATE TABLE other (x BIGINT)");
        unchanged(index, "not an archive");
        unchanged(players, "not an archive");
        Open(kwstore::OpenMode::ReadWrite)->Script("DROP TABLE other");
    } else {
        std::ofstream(db_) << "this is a text file, not a database, and long enough to be read....."
                           << std::string(200, 'x');
        unchanged(index, "not an archive");
        unchanged(players, "not an archive");
        fs::remove(db_);
    }
    ASSERT_EQ(Index().status, 0);
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        database->Execute("UPDATE meta SET value = 99 WHERE key = 'schema_version'");
    }
    unchanged(index, "newer");
    unchanged(players, "newer");
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        database->Execute("UPDATE meta SET value = ? WHERE key = 'schema_version'",
                          {static_cast<int64_t>(database->Migrations().size())});
        // A writer that holds the lock longer than the timeout.
        database->BeginWrite();
        for (uint64_t seed = 2; seed < 8; ++seed)
            Demo("b" + std::to_string(seed) + ".dem",
                 Match(kw::gen::Modification::Etpro, seed, 60));
        const RunResult locked = RunStats(Concat(index, {"--lock-timeout", "1"}));
        EXPECT_EQ(locked.status, 2);
        EXPECT_NE(locked.errors.find("locked"), std::string::npos) << locked.errors;
        database->Rollback();
    }
    EXPECT_EQ(json::parse(Query({"matches", "--json"}).output)["total"], 1);
}

TEST_P(ArchiveTest, FilesThatAreNoArchiveFullDisksBackupsAndReadOnlyFolders) {
    if (OnPostgres()) GTEST_SKIP() << "files and folders of a SQLite archive";
    Demo("a.dem", Match(kw::gen::Modification::Etpro, 1));
    ASSERT_EQ(Index().status, 0);
    for (uint64_t seed = 2; seed < 8; ++seed)
        Demo("b" + std::to_string(seed) + ".dem", Match(kw::gen::Modification::Etpro, seed, 60));
    // A full disk, as SQLite's page limit: the index fails, the archive stays whole.
    {
        kwstore::OpenOptions options{kwstore::OpenMode::ReadWrite};
        const auto pages = kwstore::OpenSqlite(db_, options)->Query("PRAGMA page_count");
        options.maxPages = pages[0].Integer(0);
        kwstore::Archive archive = kwstore::Archive::Open(db_, options);
        kwstore::IndexOptions indexOptions;
        EXPECT_THROW(archive.Index({(dir_ / "demos").string()}, indexOptions), kwstore::StoreError);
        EXPECT_EQ(kwstore::internal::DatabaseOf(archive).Query("PRAGMA integrity_check")[0].Text(0), "ok");
    }
    EXPECT_EQ(json::parse(Query({"matches", "--json"}).output)["total"], 1);
    // Backups are consistent copies that answer the same.
    const std::string copy = (dir_ / "copy.db").string();
    ASSERT_EQ(Query({"archive", "backup", copy}).status, 0);
    EXPECT_EQ(RunStats({"summary", "--json", "--db", copy}).output,
              Query({"summary", "--json"}).output);
    EXPECT_EQ(Query({"archive", "backup", copy}).status, 2);  // never overwritten

    // A read-only folder (as another user, since root may write anywhere) answers every
    // query and refuses what writes.
    const fs::path readOnly = dir_ / "read-only";
    fs::create_directories(readOnly);
    fs::copy_file(copy, readOnly / "archive.db");
    fs::permissions(readOnly / "archive.db",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const std::string readOnlyDb = (readOnly / "archive.db").string();
    const auto asOther = [&](const std::vector<std::string>& arguments) {
        return kw::test::RunBinary("unshare", Concat({"--user", KW_STATS_PATH}, arguments));
    };
    if (asOther({"--version"}).status == 0) {
        for (const char* command : {"players", "matches"}) {
            const RunResult answer = asOther({command, "--json", "--db", readOnlyDb});
            EXPECT_EQ(answer.status, 0) << answer.errors;
            EXPECT_EQ(answer.output, Query({command, "--json"}).output);
        }
        const RunResult refused = asOther({"index", "--db", readOnlyDb, (dir_ / "demos").string()});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.errors.find("read-only"), std::string::npos) << refused.errors;
    } else {
        std::printf("note: unshare --user cannot run here; the read-only folder is not tried\n");
    }
    fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_P(ArchiveTest, KilledOrConcurrentIndexersLeaveEveryDemoWholeAndOnce) {
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i)
        files.push_back(
            Demo("d" + std::to_string(10 + i) + ".dem",
                 Match(kw::gen::Modification::Etpro, 100 + static_cast<uint64_t>(i), 60)));
    const std::string expected = RunStats(Concat({"summary", "--json", "-j", "1"}, files)).output;
    // Kill the indexer at several moments, or stop it as Ctrl-C does; every match stored is
    // whole.
    const std::pair<int, int> stops[] = {
        {SIGKILL, 30}, {SIGINT, 80}, {SIGKILL, 120}, {SIGKILL, 300}};
    // Matches stored so far (none before the archive is made).
    const auto stored = [&]() -> int64_t {
        if (!OnPostgres() && !fs::exists(db_)) return 0;
        try {
            auto database = Open(kwstore::OpenMode::ReadOnly);
            if (kwstore::SchemaVersion(*database) == 0) return 0;
            return database->Query("SELECT count(*) FROM matches")[0].Integer(0);
        } catch (const kwstore::StoreError&) {
            return 0;  // being made
        }
    };
    for (const auto& [signalNumber, delayMs] : stops) {
        const int64_t before = stored();
        const pid_t child = fork();
        if (child == 0) {
            const std::string dir = (dir_ / "demos").string();
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(KW_STATS_PATH, "kettlewick-stats", "index", "--db", db_.c_str(), "-j", "2",
                  dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Ctrl-C once the indexer has stored something (its handler is in place by then),
        // however slowly it starts (sanitizers).
        int status = 0;
        bool ended = false;
        for (int wait = 0; signalNumber == SIGINT && stored() == before && wait < 500; ++wait) {
            if ((ended = waitpid(child, &status, WNOHANG) == child)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(child, signalNumber);
            waitpid(child, &status, 0);
        }
        if (signalNumber == SIGINT) {
            // Stopped after storing what was played, or done before the signal came.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_TRUE(WEXITSTATUS(status) == 130 || WEXITSTATUS(status) == 0)
                << WEXITSTATUS(status);
        }
        if (!OnPostgres() && !fs::exists(db_)) continue;
        auto database = Open(kwstore::OpenMode::ReadOnly);
        if (kwstore::SchemaVersion(*database) == 0) continue;
        if (!OnPostgres()) {
            EXPECT_EQ(database->Query("PRAGMA integrity_check")[0].Text(0), "ok");
        }
        for (const kwstore::Row& row : database->Query(
                 "SELECT m.hash, (SELECT count(*) FROM match_players p WHERE p.match_id = m.id) "
                 "FROM matches m")) {
            kwstore::Archive archive = kwstore::Archive::Open(db_, {kwstore::OpenMode::ReadOnly});
            EXPECT_EQ(static_cast<size_t>(row.Integer(1)),
                      archive.Stored(row.Text(0))->outcome.match.players.size());
        }
    }
    // Two indexers at once, then a third that finds everything known.
    Demo("late.dem", Match(kw::gen::Modification::Jaymod, 7, 60));
    files.push_back((dir_ / "demos" / "late.dem").string());
    std::vector<std::thread> indexers;
    std::vector<RunResult> results(2);
    for (size_t i = 0; i < 2; ++i)
        indexers.emplace_back([&, i] { results[i] = Index(); });
    for (std::thread& thread : indexers)
        thread.join();
    for (const RunResult& result : results)
        EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(Index().output.find("0 new"), std::string::npos);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Query({"summary", "--json"}).output,
              RunStats(Concat({"summary", "--json", "-j", "1"}, files)).output);
    EXPECT_NE(expected, "");
    auto database = Open(kwstore::OpenMode::ReadOnly);
    EXPECT_EQ(database->Query("SELECT count(*) FROM paths")[0].Integer(0), 17);
    EXPECT_EQ(database->Query("SELECT count(*) FROM matches")[0].Integer(0), 17);
}

TEST_P(ArchiveTest, OpensAnArchiveOfTheFirstSchemaVersion) {
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        kwstore::Migrate(*database, 1);
        database->Execute(
            "INSERT INTO matches (hash, size, played, error, server, gamename, mod, map, "
            "played_at, played_at_source, figures_version, engine_version, first_path, "
            "indexed_at, outcome) VALUES ('ab12', 1, 0, 'Demo file was "
            "truncated.', '', '', '', '', 0, 'file', 1, '1.1', 'old.dem', 0, ?)",
            {kwstore::Blob{}});
    }
    const RunResult old = Query({"matches"});
    EXPECT_EQ(old.status, 2);
    EXPECT_NE(old.errors.find("older schema"), std::string::npos) << old.errors;
    Demo("a.dem", Match(kw::gen::Modification::Etpro, 1));
    EXPECT_EQ(Index().status, 0);
    const json list = json::parse(Query({"matches", "--json"}).output);
    ASSERT_EQ(list["total"], 2);
    EXPECT_EQ(list["matches"][1]["file"], "old.dem");
    EXPECT_EQ(list["matches"][1]["counted"], true);
}

// The one reading of filters that the command line, the site and Python share: values, the
// first of a name given twice, and one line per bad value (the command line prints it).
TEST(Filters, EveryFrontEndReadsThemAndNamesABadValueAlike) {
    using Given = std::vector<std::pair<std::string, std::string>>;
    std::string error;
    const auto filters = kwstore::ParseFilters(
        {{"since", "2026-03-01"}, {"until", "2026-03-01"}, {"map", ""}, {"with", "^1A"},
         {"with", "B"}, {"all_recordings", "true"}, {"limit", "5"}},
        error);
    ASSERT_TRUE(filters) << error;
    EXPECT_EQ(filters->sinceMs, kwstore::ParseDay("2026-03-01"));
    EXPECT_EQ(filters->untilMs, *kwstore::ParseDay("2026-03-01") + kwstore::kDayMs);
    EXPECT_EQ(filters->map, std::optional<std::string>(""));  // given, if empty: a filter
    EXPECT_EQ(filters->with, std::optional<std::string>("^1A"));
    EXPECT_FALSE(filters->server || filters->mod);
    EXPECT_TRUE(filters->allRecordings);
    for (const char* off : {"", "0", "false"})
        EXPECT_FALSE(kwstore::ParseFilters({{"all_recordings", off}}, error)->allRecordings);
    struct Bad {
        Given given;
        std::string error;
        std::vector<std::string> options;  // the same on the command line; none for a flag
    };
    const Bad bad[] = {
        {{{"since", "2026-02-30"}}, "since 2026-02-30: not a date (YYYY-MM-DD)", {"--since", "2026-02-30"}},
        {{{"until", "1.3.2026"}}, "until 1.3.2026: not a date (YYYY-MM-DD)", {"--until", "1.3.2026"}},
        {{{"since", "x"}, {"until", "y"}}, "since x: not a date (YYYY-MM-DD)", {"--until", "y", "--since", "x"}},
        {{{"since", "x"}, {"all_recordings", "yes"}}, "all_recordings yes: 1 or 0", {}},
    };
    for (const Bad& one : bad) {
        error.clear();
        EXPECT_FALSE(kwstore::ParseFilters(one.given, error));
        EXPECT_EQ(error, one.error);
        if (one.options.empty()) continue;
        const RunResult run = RunStats(Concat({"players", "--db", "/nonexistent/kw.db"}, one.options));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors, "kettlewick-stats: " + one.error + "\n");
    }
}

TEST(MatchCodec, PackedSumsReadBackExactly) {
    kwstats::PlayerSumValues sums{};
    const int64_t extremes[] = {0, 1, -1, 63, 64, -65, 300, INT32_MAX, INT64_MAX, INT64_MIN};
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = extremes[i % std::size(extremes)];
    sums.back() = INT64_MAX;  // ten bytes: a cut inside it is no whole sum
    const std::string packed = kwstore::PackSums(sums);
    kwstats::PlayerSumValues read{};
    ASSERT_TRUE(kwstore::AddPackedSums(packed, read));
    EXPECT_EQ(read, sums);
    // Fewer sums (an older record) read as 0; cut or overlong bytes are refused.
    kwstats::PlayerSumValues older{};
    EXPECT_TRUE(
        kwstore::AddPackedSums(kwstore::PackSums(kwstats::PlayerSumValues{}).substr(0, 3), older));
    EXPECT_EQ(older, kwstats::PlayerSumValues{});
    for (const std::string& damaged : {packed.substr(0, packed.size() - 1), packed + "x",
                                       std::string(11, '\xff')}) {
        kwstats::PlayerSumValues none{};
        EXPECT_FALSE(kwstore::AddPackedSums(damaged, none));
    }
}

TEST_P(ArchiveTest, RecordingsOfOneMatchCountOnce) {
    kw::gen::MatchOptions options;
    options.seconds = 30;
    options.players = 6;
    options.serverId = 4242;
    const auto recording = [&](int32_t recorder, int32_t startTime) {
        kw::gen::MatchOptions o = options;
        o.recorder = recorder;
        o.startTime = startTime;
        return kw::gen::GenerateMatch(o);
    };
    const std::string first = Demo("pov0.dem", recording(0, 245000));
    Demo("pov1.dem", recording(1, 245000));
    // The same server, map and id, but later: another match of that map load.
    const std::string later = Demo("later.dem", recording(0, 2'000'000));
    const RunResult indexed = Index();
    EXPECT_EQ(indexed.status, 0) << indexed.errors;
    EXPECT_NE(indexed.output.find("2 recordings of the same match found"), std::string::npos)
        << indexed.output;
    const json counted = json::parse(Query({"summary", "--json"}).output);
    EXPECT_EQ(counted["demosPlayed"], 2);
    EXPECT_EQ(json::parse(Query({"summary", "--json", "--all-recordings"}).output)["demosPlayed"],
              3);
    // Same length: the counted one is the same whichever order they were indexed in.
    const json list = json::parse(Query({"matches", "--json", "--all-recordings"}).output);
    int countedRows = 0;
    for (const json& row : list["matches"])
        countedRows += row["counted"].get<bool>() ? 1 : 0;
    EXPECT_EQ(countedRows, 2);
    std::string countedRecording;
    for (const json& row : list["matches"])
        if (row["counted"].get<bool>() && row["file"] != later) countedRecording = row["file"];
    EXPECT_EQ(Query({"summary", "--json"}).output,
              RunStats({"summary", "--json", "-j", "1", countedRecording, later}).output);
    EXPECT_NE(first, "");
}

// An archive as schemas before 7 had it: no positions of obituaries, no occupancy.
void WithoutPositionsAndOccupancy(kwstore::Database& database) {
    for (const char* column :
         {"attacker_x", "attacker_y", "attacker_z", "victim_x", "victim_y", "victim_z"})
        database.Script(std::string("ALTER TABLE obituaries DROP COLUMN ") + column);
    database.Script("DROP TABLE match_occupancy");
    database.Script("DROP TABLE map_occupancy");
}

// Heatmaps against the demos' own event logs: every cell is the obituaries of the filters
// that fell in it (json --events of the same demos), filters combining as the archive's do;
// presence is every live sample of the tracks. A forgotten demo, a second recording and an
// alias move the counts as they move every other answer.
TEST_P(ArchiveTest, HeatmapsCountTheObituariesTheFiltersMatch) {
    const std::vector<std::string> names = {"Ashfall", "Brindle", "^3Corvid", "Dunmore", "Eskar"};
    const auto recording = [&](int i, int32_t recorder) {
        kw::gen::MatchOptions options;
        options.map = "keep<&\"'>";
        options.layout = kw::gen::Layout::Rooms;
        options.seed = static_cast<uint64_t>(40 + i);
        options.seconds = 150;
        options.players = 5;
        options.serverId = 900 + i;
        options.recorder = recorder;
        return kw::gen::GenerateMatch(options, names);
    };
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(Demo("2026-04-0" + std::to_string(1 + i) + "-200000-k" +
                                 std::to_string(i) + ".dem",
                             recording(i, 0)));
    // Another recording of the last match: counted once, unless every recording is asked for.
    Demo("2026-04-04-200000-k3b.dem", recording(3, 2));
    const RunResult indexed = Index();
    ASSERT_EQ(indexed.status, 0) << indexed.errors;
    // The map's occupancy kept ahead is the sum of its counted matches' (the plan and the
    // presence drawn from it), after every change below.
    const auto keptAheadAgrees = [&](const std::string& when) {
        kwstore::Archive kept = kwstore::Archive::Open(db_, {});
        kwstore::Archive records = kwstore::Archive::Open(db_, {});
        kwstore::UseRollups(records, false);
        const auto presence = [](kwstore::Archive& archive) {
            return kwstats::MapHeatJson(
                archive.HeatOf("keep<&\"'>", kwstore::HeatKind::Presence, {}, {}).value());
        };
        const nlohmann::ordered_json fromKept = presence(kept);
        EXPECT_EQ(fromKept, presence(records)) << when;
        EXPECT_EQ(fromKept["floors"].size(), 1u) << when;
    };
    keptAheadAgrees("indexed");

    struct Event {
        std::string file, player, other;  // killer and victim for kills, swapped for deaths
        int64_t team, means, minuteMs, day;
        bool kill;
        json position;  // the player's own: the killer's for kills, the victim's for deaths
    };
    std::vector<Event> kills, deaths;
    int64_t liveSamples = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        const json document = json::parse(RunStats({"json", "--events", files[f]}).output);
        const json& match = document;
        std::map<int64_t, std::pair<std::string, int64_t>> bySlot;
        for (const json& player : match["players"])
            bySlot[player["slot"]] = {player["name"], player["team"]};
        const std::vector<std::string> track = Lines(RunStats({"track", files[f]}).output);
        ASSERT_GT(track.size(), 1u);
        const int64_t first = std::stoll(track[1].substr(0, track[1].find(',')));
        for (size_t i = 1; i < track.size(); ++i) {
            std::vector<std::string> cells;
            std::stringstream line(track[i]);
            for (std::string cell; std::getline(line, cell, ',');)
                cells.push_back(cell);
            ASSERT_EQ(cells.size(), 12u) << track[i];
            liveSamples += cells[10] == "0" ? 1 : 0;
        }
        for (const json& obituary : match["events"]["obituaries"]) {
            const json& attacker = obituary["attackerSlot"];
            const int64_t victim = obituary["victimSlot"];
            const int64_t minuteMs = obituary["serverTime"].get<int64_t>() - first;
            const auto [victimName, victimTeam] = bySlot.at(victim);
            const std::string attackerName =
                attacker.is_number() ? bySlot.at(attacker.get<int64_t>()).first : "";
            deaths.push_back({files[f], victimName, attackerName, victimTeam,
                              obituary["meansOfDeath"], minuteMs, static_cast<int64_t>(f), false,
                              obituary["victimPosition"]});
            if (attacker.is_number() && attacker.get<int64_t>() != victim) {
                kills.push_back({files[f], attackerName, victimName,
                                 bySlot.at(attacker.get<int64_t>()).second,
                                 obituary["meansOfDeath"], minuteMs, static_cast<int64_t>(f), true,
                                 obituary["attackerPosition"]});
            }
        }
    }
    ASSERT_GT(kills.size(), 40u);
    // The commonest means of death of the kills, as a key.
    std::map<int64_t, int> meansCount;
    for (const Event& kill : kills)
        meansCount[kill.means] += 1;
    const int64_t commonest =
        std::max_element(meansCount.begin(), meansCount.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    const std::string commonestKey = kettlewick::MeansOfDeathName(static_cast<int32_t>(commonest)).key;

    using Predicate = std::function<bool(const Event&)>;
    const auto any = [](const Event&) { return true; };
    struct Case {
        std::vector<std::string> arguments;
        Predicate keep;
        int64_t matches = 4;
    };
    const std::vector<Case> cases = {
        {{}, any},
        {{"--player", "Ashfall"}, [](const Event& e) { return e.player == "Ashfall"; }},
        {{"--player", "^7Corvid", "--against", "Brindle"},
         [](const Event& e) { return e.player == "Corvid" && e.other == "Brindle"; }},
        {{"--team", "2", "--means", commonestKey},
         [&](const Event& e) { return e.team == 2 && e.means == commonest; }},
        {{"--means", std::to_string(commonest), "--minutes", "1-2"},
         [&](const Event& e) {
             return e.means == commonest && e.minuteMs >= 60000 && e.minuteMs < 120000;
         }},
        {{"--minutes", "2-"}, [](const Event& e) { return e.minuteMs >= 120000; }},
        {{"--minutes", "-1", "--since", "2026-04-02", "--until", "2026-04-03"},
         [](const Event& e) { return e.minuteMs < 60000 && (e.day == 1 || e.day == 2); }, 2},
        {{"--with", "Eskar", "--player", "Dunmore", "--mod", "etpro"},
         [](const Event& e) { return e.player == "Dunmore"; }},
        {{"--player", "Nobody"}, [](const Event&) { return false; }},
    };
    const auto expect = [&](const std::vector<Event>& events, const Predicate& keep,
                            const json& got, const std::string& what, int64_t matches = 4) {
        std::map<std::pair<int64_t, int64_t>, int64_t> cells;
        int64_t total = 0, unplaced = 0;
        for (const Event& event : events) {
            if (!keep(event)) continue;
            if (event.position.is_null()) {
                unplaced += 1;
                continue;
            }
            const auto cell = [](double v) { return static_cast<int64_t>(std::floor(v / 64)) * 64; };
            cells[{cell(event.position["x"]), cell(event.position["y"])}] += 1;
            total += 1;
        }
        std::map<std::pair<int64_t, int64_t>, int64_t> drawn;
        for (const json& cell : got["cells"]) {
            EXPECT_EQ(cell["floor"], 1) << what;
            drawn[{cell["x"], cell["y"]}] += cell["count"].get<int64_t>();
        }
        EXPECT_EQ(drawn, cells) << what;
        EXPECT_EQ(got["total"], total) << what;
        EXPECT_EQ(got["unplaced"], unplaced) << what;
        EXPECT_EQ(got["matches"], matches) << what;
        EXPECT_EQ(got["drawn"], matches) << what;
    };
    for (const Case& test : cases) {
        for (const bool death : {false, true}) {
            const std::vector<std::string> command =
                Concat({"map", "keep<&\"'>", "--json", "--heat", death ? "deaths" : "kills"},
                       test.arguments);
            const RunResult run = Query(command);
            ASSERT_EQ(run.status, 0) << run.errors;
            expect(death ? deaths : kills, test.keep, json::parse(run.output),
                   ::testing::PrintToString(command), test.matches);
        }
    }
    // Presence: every live sample of the four counted recordings, on the plan's one floor.
    const json presence =
        json::parse(Query({"map", "keep<&\"'>", "--json", "--heat", "presence"}).output);
    EXPECT_EQ(presence["total"], liveSamples);
    ASSERT_EQ(presence["floors"].size(), 1u);
    EXPECT_EQ(json::parse(Query({"map", "keep<&\"'>", "--json", "--heat", "presence", "--floor",
                                 "2"})
                              .output)["total"],
              0);
    // Every recording: the second one's obituaries count too.
    const json all =
        json::parse(Query({"map", "keep<&\"'>", "--json", "--all-recordings"}).output);
    EXPECT_EQ(all["matches"], 5);
    EXPECT_GT(all["total"].get<int64_t>() + all["unplaced"].get<int64_t>(),
              static_cast<int64_t>(kills.size()));
    // An alias adds the other name's kills; forgetting a demo drops its own.
    ASSERT_EQ(RunStats({"alias", "add", "--db", db_, "Ashfall", "Eskar"}).status, 0);
    const auto killsOf = [&](const std::string& player) {
        return json::parse(Query({"map", "keep<&\"'>", "--json", "--player", player}).output);
    };
    expect(kills, [](const Event& e) { return e.player == "Ashfall" || e.player == "Eskar"; },
           killsOf("Ashfall"), "alias");
    ASSERT_EQ(Query({"forget", files[0]}).status, 0);
    const json forgotten = killsOf("Brindle");
    int64_t left = 0;
    for (const Event& kill : kills)
        left += kill.player == "Brindle" && kill.file != files[0] ? 1 : 0;
    EXPECT_EQ(forgotten["total"].get<int64_t>() + forgotten["unplaced"].get<int64_t>(), left);
    EXPECT_EQ(forgotten["matches"], 3);
    keptAheadAgrees("forgotten");
    // Bad values name themselves; an unknown map is no match.
    for (const auto& [arguments, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--heat", "hugs"}, "heat hugs"}, {{"--team", "3"}, "team 3"},
             {{"--means", "spoon"}, "means spoon"}, {{"--minutes", "5-2"}, "minutes 5-2"},
             {{"--floor", "0"}, "floor 0"}}) {
        const RunResult bad = Query(Concat({"map", "keep<&\"'>"}, arguments));
        EXPECT_EQ(bad.status, 2) << message;
        EXPECT_NE(bad.errors.find(message), std::string::npos) << bad.errors;
    }
    const RunResult unknown = Query({"map", "nowhere"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.errors.find("no match of the archive is on this map"), std::string::npos);
}

// Two storeys: the plan has two floors, and the floor filter splits every heatmap between
// them without losing a count. Matches indexed before occupancy was kept, whose files are
// gone, count in kills and deaths (their positions come from their stored outcomes) but
// are said not to be drawn.
TEST_P(ArchiveTest, FloorsSplitTheHeatAndOldMatchesAreCountedButNotDrawn) {
    for (int i = 0; i < 3; ++i) {
        kw::gen::MatchOptions options;
        options.map = "tower";
        options.layout = kw::gen::Layout::Floors;
        options.seed = static_cast<uint64_t>(60 + i);
        options.seconds = 120;
        options.players = 8;
        Demo("2026-05-0" + std::to_string(1 + i) + "-200000-t.dem", kw::gen::GenerateMatch(options));
    }
    ASSERT_EQ(Index().status, 0);
    for (const char* heat : {"kills", "deaths", "presence"}) {
        const json whole = json::parse(Query({"map", "tower", "--json", "--heat", heat}).output);
        ASSERT_EQ(whole["floors"].size(), 2u) << heat;
        int64_t split = 0;
        for (const char* floor : {"1", "2"}) {
            const json one =
                json::parse(Query({"map", "tower", "--json", "--heat", heat, "--floor", floor}).output);
            EXPECT_GT(one["total"].get<int64_t>(), 0) << heat << floor;
            for (const json& cell : one["cells"])
                EXPECT_EQ(cell["floor"], std::stoi(floor));
            split += one["total"].get<int64_t>();
        }
        EXPECT_EQ(split, whole["total"]) << heat;
    }
    const json before = json::parse(Query({"map", "tower", "--json"}).output);
    // As an archive of the schema before: no positions, no occupancy, an older figures
    // version; its demo files gone. Opening it for writing fills the positions back.
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        WithoutPositionsAndOccupancy(*database);
        for (const char* sql :
             {"UPDATE matches SET figures_version = 2",
              "UPDATE meta SET value = 6 WHERE key = 'schema_version'"})
            database->Execute(sql);
    }
    fs::remove_all(dir_ / "demos");
    fs::create_directories(dir_ / "demos");
    ASSERT_EQ(Index().status, 0);
    const json after = json::parse(Query({"map", "tower", "--json"}).output);
    EXPECT_EQ(after["total"], before["total"]);
    EXPECT_EQ(after["matches"], 3);
    EXPECT_EQ(after["drawn"], 0);
    EXPECT_EQ(after["notDrawn"], 3);
    EXPECT_EQ(after["floors"].size(), 0u);
    EXPECT_NE(Query({"map", "tower"}).output.find("not drawn"), std::string::npos);
}

TEST_P(ArchiveTest, ProfileRowsAreTheDocumentsAndDaysIncludeTheirEdges) {
    const std::vector<std::string> names = {"Ashfall", "Brindle", "Corvid", "Dunmore"};
    const std::vector<std::string> files = {
        Demo("2026-03-01-000000-a.dem", Match(kw::gen::Modification::Etpro, 1, 30, names)),
        Demo("2026-03-01-235959-b.dem", Match(kw::gen::Modification::Etpro, 2, 30, names)),
        Demo("2026-03-02-000000-c.dem", Match(kw::gen::Modification::Etpro, 3, 30, names)),
    };
    ASSERT_EQ(Index().status, 0);
    const json profile = json::parse(Query({"player", "Ashfall", "--json"}).output);
    ASSERT_EQ(profile["matches"].size(), 3u);
    for (const json& row : profile["matches"]) {
        const std::string file = row["file"];
        const json document = json::parse(RunStats({"json", file}).output);
        for (const json& player : document["players"]) {
            if (player["name"] != "Ashfall") continue;
            EXPECT_EQ(row["player"]["kills"], player["kills"]) << file;
            EXPECT_EQ(row["player"]["deaths"], player["deaths"]) << file;
            EXPECT_EQ(row["player"]["damage"]["total"]["given"],
                      player["damage"]["total"]["given"]);
            EXPECT_EQ(row["player"]["accuracy"]["overall"]["shots"],
                      player["accuracy"]["overall"]["shots"]);
            EXPECT_EQ(row["team"], player["team"]);
        }
    }
    EXPECT_EQ(profile["weeks"].size(), 2u);  // Sunday 1 March and Monday 2 March 2026
    const auto count = [&](const std::vector<std::string>& filter) {
        return json::parse(Query(Concat({"matches", "--json"}, filter)).output)["total"].get<int>();
    };
    EXPECT_EQ(count({"--since", "2026-03-01", "--until", "2026-03-01"}), 2);
    EXPECT_EQ(count({"--since", "2026-03-02"}), 1);
    EXPECT_EQ(count({"--until", "2026-02-28"}), 0);
    EXPECT_EQ(Query({"matches", "--since", "2026-02-30"}).status, 2);
    const json board =
        json::parse(Query({"players", "--json", "--sort", "kills", "--limit", "2"}).output);
    EXPECT_GE(board["total"].get<int>(), 4);
    ASSERT_EQ(board["players"].size(), 2u);
    EXPECT_GE(board["players"][0]["kills"].get<int>(), board["players"][1]["kills"].get<int>());

    // Who killed whom, counted from the event logs of the files.
    std::map<std::pair<std::string, std::string>, int> kills;
    for (const std::string& file : files) {
        const json document = json::parse(RunStats({"json", "--events", file}).output);
        std::map<int, std::string> bySlot;
        for (const json& player : document["players"]) bySlot[player["slot"]] = player["name"];
        for (const json& obituary : document["events"]["obituaries"]) {
            if (obituary["attackerSlot"].is_null() || obituary["attackerSlot"] == obituary["victimSlot"])
                continue;
            kills[{bySlot[obituary["attackerSlot"]], bySlot[obituary["victimSlot"]]}] += 1;
        }
    }
    const json versus = json::parse(Query({"versus", "Ashfall", "Brindle", "--json"}).output);
    EXPECT_EQ(versus["aKilledB"], (kills[{"Ashfall", "Brindle"}]));
    EXPECT_EQ(versus["bKilledA"], (kills[{"Brindle", "Ashfall"}]));
    EXPECT_EQ(versus["total"], 3);
    int byMeans = 0;
    for (const json& row : versus["means"]) byMeans += row["kills"].get<int>();
    EXPECT_EQ(byMeans, versus["aKilledB"].get<int>() + versus["bKilledA"].get<int>());
    for (const json& row : profile["killed"])
        EXPECT_EQ(row["kills"], (kills[{"Ashfall", row["name"].get<std::string>()}])) << row;
    for (const json& row : profile["killedBy"])
        EXPECT_EQ(row["kills"], (kills[{row["name"].get<std::string>(), "Ashfall"}])) << row;

    // Forgetting a match by its path or by the start of its hash.
    EXPECT_EQ(Query({"forget", files[0]}).status, 0);
    const std::string hash = json::parse(Query({"matches", "--json"}).output)["matches"][0]["hash"];
    EXPECT_EQ(Query({"forget", hash.substr(0, 10)}).status, 0);
    EXPECT_EQ(count({}), 1);
    EXPECT_EQ(Query({"forget", hash}).status, 1);
    EXPECT_EQ(Query({"player", "Nobody", "--json"}).status, 1);
}

TEST_P(ArchiveTest, HostileNamesAndPathsAreStoredAndFoundExactly) {
    const std::vector<std::string> names = {"Robert'); DROP TABLE matches;--", "50%_off?",
                                            "^1Red^7\"Fox\"", "Ashfall"};
    const std::string path =
        Demo("it's a ?#%20 \"demo\" ; --.dem", Match(kw::gen::Modification::Etpro, 4, 30, names));
    ASSERT_EQ(Index().status, 0);
    const json list = json::parse(Query({"matches", "--json"}).output);
    ASSERT_EQ(list["total"], 1);
    EXPECT_EQ(list["matches"][0]["file"], path);
    for (const std::string& name : {std::string("Robert'); DROP TABLE matches;--"),
                                    std::string("50._off?") /* "%" is shown as "." */, std::string("Red\"Fox\"")}) {
        const RunResult profile = Query({"player", name, "--json"});
        ASSERT_EQ(profile.status, 0) << name << profile.errors;
        EXPECT_EQ(json::parse(profile.output)["name"], name);
        EXPECT_EQ(json::parse(Query({"matches", "--json", "--with", name}).output)["total"], 1);
    }
    // A pattern is no wildcard: "%" finds nobody.
    EXPECT_EQ(Query({"player", "%", "--json"}).status, 1);
    EXPECT_EQ(json::parse(Query({"matches", "--json", "--server", "%"}).output)["total"], 0);
    EXPECT_EQ(Query({"forget", path}).status, 0);
    EXPECT_EQ(json::parse(Query({"matches", "--json"}).output)["total"], 0);
}

// The ratings are the model's, match after match in the order (date played, hash), over
// the players in play at least 2 minutes and half the match, names of one player (an alias)
// as one: worked out here from the engine's players of each demo, then compared with
// `ratings --json`, the leaderboard's rating column and the profile.
TEST_P(ArchiveTest, RatingsAreTheModelsOverTheMatchesInOrder) {
    kw::gen::SeasonOptions season;
    season.seed = 3;
    season.matches = 8;
    season.pool = 8;
    season.minPlayers = 5;
    season.maxPlayers = 7;
    season.seconds = 260;  // 130 to 260 s: long enough to rate
    struct Played {
        int64_t at;
        std::string hash;
        std::vector<kettlewick::Player> players;
    };
    std::vector<Played> played;
    for (const kw::gen::SeasonMatch& match : kw::gen::GenerateSeason(season)) {
        const std::string path = Demo(match.fileName, match.bytes);
        kwstore::Sha256 digest;
        digest.Add(match.bytes.data(), match.bytes.size());
        const kettlewick::Outcome outcome = kettlewick::PlayFile(path);
        ASSERT_TRUE(outcome.ok());
        played.push_back({*kwstore::DateFromFileName(match.fileName, "UTC"), digest.Hex(),
                          outcome.match.players});
    }
    // One match too short to rate anybody: 90 s.
    Demo("2026-04-01-120000.dem", Match(kw::gen::Modification::Etpro, 5, 90));
    ASSERT_EQ(Index().status, 0);
    std::sort(played.begin(), played.end(), [](const Played& a, const Played& b) {
        return std::tie(a.at, a.hash) < std::tie(b.at, b.hash);
    });

    const auto expected = [&](const std::map<std::string, std::string>& aliases) {
        std::map<std::string, kwstats::Rating> ratings;
        std::map<std::string, int64_t> rated;
        size_t matches = 0;
        for (const Played& match : played) {
            std::map<std::string, std::array<int64_t, 5>> parts;  // k, d, given, received, ms
            for (const kettlewick::Player& p : match.players) {
                const std::string name = aliases.contains(p.name) ? aliases.at(p.name) : p.name;
                auto& part = parts[name];
                part[0] += p.kills;
                part[1] += p.deaths;
                part[2] += p.damage.total.given;
                part[3] += p.damage.total.received;
                part[4] += *p.timeInPlayMs;
            }
            int64_t longest = 0;
            for (const auto& [name, part] : parts) longest = std::max(longest, part[4]);
            std::vector<std::string> names;
            std::vector<kwstats::Fraction> scores;
            for (const auto& [name, part] : parts) {
                if (part[4] < 120000 || 2 * part[4] < longest) continue;
                names.push_back(name);
                scores.push_back({600 * (500 * (part[0] - part[1]) + 7 * part[2] - 4 * part[3]), part[4]});
            }
            if (names.size() < 4) continue;
            ++matches;
            std::vector<kwstats::Rating> before;
            for (const std::string& name : names)
                before.push_back(ratings.contains(name) ? ratings[name] : kwstats::NewRating());
            const std::vector<kwstats::Rating> after =
                kwstats::RateMatch(before, kwstats::RanksOf(scores));
            for (size_t i = 0; i < names.size(); ++i) {
                ratings[names[i]] = after[i];
                rated[names[i]] += 1;
            }
        }
        return std::make_tuple(ratings, rated, matches);
    };
    const auto check = [&](const std::map<std::string, std::string>& aliases) {
        const auto [ratings, rated, matches] = expected(aliases);
        ASSERT_GE(matches, played.size() - 2);  // the season's matches are long enough
        const json answer = json::parse(Query({"ratings", "--json"}).output);
        ASSERT_EQ(answer["total"], ratings.size());
        EXPECT_EQ(answer["matchesRated"], matches);
        EXPECT_EQ(answer["matchesSeen"], played.size() + 1);
        double last = 1e300;
        for (const json& player : answer["players"]) {
            const std::string name = player["name"];
            ASSERT_TRUE(ratings.contains(name)) << name;
            EXPECT_EQ(player["mu"].get<double>(), ratings.at(name).mu) << name;
            EXPECT_EQ(player["sigma"].get<double>(), ratings.at(name).sigma) << name;
            EXPECT_EQ(player["matches"], rated.at(name)) << name;
            EXPECT_LE(player["rating"].get<double>(), last);
            last = player["rating"].get<double>();
        }
        // The leaderboard sorted by rating, and a profile, say the same.
        const json board = json::parse(Query({"players", "--sort", "rating", "--json"}).output);
        EXPECT_EQ(board["players"][0]["name"], answer["players"][0]["name"]);
        EXPECT_EQ(board["players"][0]["rating"], answer["players"][0]["rating"]);
        const std::string best = answer["players"][0]["name"];
        const json profile = json::parse(Query({"player", best, "--json"}).output);
        EXPECT_EQ(profile["rating"]["rating"], answer["players"][0]["rating"]);
        EXPECT_EQ(profile["ratingHistory"].size(), rated.at(best));
    };
    check({});
    // Two of the pool as one player.
    const std::string first = played[0].players[0].name, second = played[0].players[1].name;
    ASSERT_EQ(Query({"alias", "add", first, second}).status, 0);
    check({{second, first}});
    // A date range rates its matches only.
    const json march = json::parse(Query({"ratings", "--json", "--until", "2026-03-02"}).output);
    EXPECT_LT(march["matchesRated"].get<int64_t>(), static_cast<int64_t>(played.size()));
    // History: every rated match, places from 1, each player's before and after.
    const json history = json::parse(Query({"ratings", "--json", "--history"}).output);
    ASSERT_EQ(history["matches"].size(), std::get<2>(expected({{second, first}})));
    for (const json& match : history["matches"]) {
        EXPECT_EQ(match["players"][0]["rank"], 1);
        for (const json& player : match["players"])
            EXPECT_LT(player["sigma"].get<double>(), player["sigmaBefore"].get<double>() + 0.1);
    }
}

// Every sort word: two players whose sums put Zed before Abe under the word (and Abe before
// Zed by name) are listed so by `players --sort`, and the site's board marks the column
// whose cells tell them apart. The sums are written straight into the records.
TEST_P(ArchiveTest, EverySortWordOrdersByItsColumn) {
    if (OnPostgres()) GTEST_SKIP() << "the columns do not depend on the store";
    Demo("a.dem", Match(kw::gen::Modification::Etpro, 1, 30, {"Abe", "Zed"}));
    Demo("b.dem", Match(kw::gen::Modification::Etpro, 2, 30, {"Zed"}));
    ASSERT_EQ(Index().status, 0);
    // What raises each word's value, as a player sees it (none: one more demo does).
    const std::map<std::string, std::string> raised = {
        {"demos", ""},
        {"kills", "kills"},
        {"deaths", "deaths"},
        {"selfkills", "selfkills"},
        {"given", "damage_total_given"},
        {"received", "damage_total_received"},
        {"ratio", "damage_total_given"},
        {"shots", "accuracy_overall_shots"},
        {"hits", "accuracy_overall_hits"},
        {"headshots", "accuracy_overall_headshots"},
        {"accuracy", "accuracy_overall_hits"},
        {"headacc", "accuracy_overall_headshots"},
        {"hps", "accuracy_overall_damage"},
        {"firing", "accuracy_overall_firingTimeMs"},
        {"playtime", "time_in_play_ms"},
        {"dpm", "timed_damage_given"},
        {"kpm", "timed_kills"},
        {"kdr", "kills"},
        {"rating", "rating"},  // not a sum: from the matches' places, below
    };
    kwstats::PlayerSumValues base{};
    for (size_t i = 0; i < base.size(); ++i) base[i] = 40 + static_cast<int64_t>(i);
    const int port = FreePort();
    pid_t server =
        StartServe({"--db", db_, "--listen", "127.0.0.1:" + std::to_string(port)}, dir_ / "serve.log");
    ServeStopper stopper{server};
    httplib::Client client("127.0.0.1", port);
    ASSERT_TRUE(WaitUp(client));
    for (const kwstats::Column& column : kwstats::kColumns) {
        if (column.sortWord == nullptr || column.print == kwstats::Print::Name) continue;
        const std::string word = column.sortWord;
        ASSERT_TRUE(raised.contains(word)) << "no case for the sort word " << word;
        // Places in rated matches make the rating, not sums (RatingsAreTheModels... sorts by it).
        if (word == "rating") continue;
        kwstats::PlayerSumValues zed = base;
        for (size_t i = 0; i < zed.size(); ++i)
            if (raised.at(word) == kwstats::kPlayerSums[i].column) zed[i] += 700;
        {
            auto database = Open(kwstore::OpenMode::ReadWrite);
            // The packed sums and the column of each, as index writes them.
            const auto set = [&](const char* name, const char* file,
                                 const kwstats::PlayerSumValues& sums) {
                std::string sql = "UPDATE match_players SET sums = ?";
                std::vector<kwstore::Value> values = {kwstore::Blob{kwstore::PackSums(sums)}};
                for (size_t i = 0; i < sums.size(); ++i) {
                    sql += std::string(", ") + kwstats::kPlayerSums[i].column + " = ?";
                    values.emplace_back(sums[i]);
                }
                values.emplace_back(std::string(name));
                values.emplace_back((dir_ / "demos" / file).string());
                database->Execute(sql + " WHERE name = ? AND match_id = "
                                        "(SELECT match_id FROM paths WHERE path = ?)",
                                  values);
            };
            set("Abe", "a.dem", base);
            set("Zed", "a.dem", word == "demos" ? base : zed);
            set("Zed", "b.dem", kwstats::PlayerSumValues{});
            kwstore::RebuildRollups(*database);  // the records were changed behind its back
        }
        const json board = json::parse(Query({"players", "--sort", word, "--json"}).output);
        std::vector<std::string> order;
        for (const json& player : board["players"])
            if (player["name"] == "Abe" || player["name"] == "Zed") order.push_back(player["name"]);
        EXPECT_EQ(order, (std::vector<std::string>{"Zed", "Abe"})) << word;
        if (column.label == nullptr) continue;  // a sort word without a column
        // The page: the marked header's column, and the two players' cells in it.
        const auto page = client.Get("/players?sort=" + word);
        ASSERT_TRUE(page && page->status == 200) << word;
        const std::string& html = page->body;
        const size_t head = html.find("<thead>");
        const size_t marked = html.find("aria-sort", head);
        ASSERT_NE(marked, std::string::npos) << word;
        const auto count = [&](const std::string& what, size_t from, size_t to) {
            size_t n = 0;
            for (size_t at = html.find(what, from); at < to; at = html.find(what, at + 1)) ++n;
            return n;
        };
        const size_t index = count("<th ", head, marked) - 1;
        const auto cell = [&](const std::string& name) {
            const size_t row = html.rfind("<tr>", html.find(">" + name + "<", head));
            size_t at = row;
            for (size_t i = 0; i <= index; ++i) at = html.find("<td", at + 1);
            return html.substr(at, html.find("</td>", at) - at);
        };
        EXPECT_NE(cell("Zed"), cell("Abe")) << word;
    }
    EXPECT_EQ(StopServe(std::exchange(server, 0)), 0);
}

// The leaderboard from the totals kept ahead equals the one from the records, after every
// kind of change to which records count: demos stored, recordings of one match (one
// counted), figures played again, a match forgotten, aliases (two names of one player in
// one match), a copied archive, an archive made before the totals were kept.
TEST_P(ArchiveTest, TotalsKeptAheadAnswerAsTheRecordsDo) {
    const std::vector<std::string> names = {"Ashfall", "Brindle", "^3Corvid", "Dunmore"};
    for (int i = 0; i < 4; ++i)
        Demo("m" + std::to_string(i) + ".dem",
             Match(kw::gen::Modification::Etpro, static_cast<uint64_t>(40 + i), 30, names));
    kw::gen::MatchOptions recorded;
    recorded.seed = 50;
    recorded.seconds = 30;
    recorded.players = 5;
    for (int recorder = 0; recorder < 3; ++recorder) {
        recorded.recorder = recorder;
        Demo("r" + std::to_string(recorder) + ".dem", kw::gen::GenerateMatch(recorded, {"Ashfall", "Elkhorn", "Brindle"}));
    }
    const auto board = [&](const std::string& db, const kwstore::Filters& filters, bool rollups) {
        kwstore::Archive archive = kwstore::Archive::Open(db, {kwstore::OpenMode::ReadOnly});
        kwstore::UseRollups(archive, rollups);
        const kwstore::Leaderboard leaders =
            archive.Players(filters, 1, kwstats::ColumnOf("kills"), true, {});
        std::string text;
        for (const kwstore::LeaderRow& row : leaders.rows) {
            text += row.name + "|" + row.nameAsSent + "|" + std::to_string(row.totals.demos);
            for (const int64_t sum : row.totals.sums) text += "," + std::to_string(sum);
            text += "\n";
        }
        return text;
    };
    std::vector<kwstore::Filters> filters(4);
    filters[1].allRecordings = true;
    filters[2].map = "quarry_yard";
    filters[3].with = "Ashfall";
    const auto same = [&](const std::string& db, const std::string& step) {
        for (const kwstore::Filters& filter : filters) {
            const std::string kept = board(db, filter, true);
            EXPECT_EQ(kept, board(db, filter, false)) << step;
            EXPECT_NE(kept, "") << step;
        }
    };
    ASSERT_EQ(Index().status, 0);
    same(db_, "indexed");
    ASSERT_EQ(Query({"alias", "add", "Ashfall", "Brindle"}).status, 0);
    same(db_, "aliased");
    ASSERT_EQ(Index({"--force"}).status, 0);
    same(db_, "played again");
    ASSERT_EQ(Query({"forget", (dir_ / "demos" / "r0.dem").string()}).status, 0);
    ASSERT_EQ(Query({"forget", (dir_ / "demos" / "m1.dem").string()}).status, 0);
    same(db_, "forgotten");
    ASSERT_EQ(Query({"alias", "remove", "Brindle"}).status, 0);
    same(db_, "alias removed");
    const std::string copied = (dir_ / "copied.db").string();
    ASSERT_EQ(RunStats({"archive", "copy", db_, copied}).status, 0);
    same(copied, "copied");
    EXPECT_EQ(board(copied, {}, true), board(db_, {}, true));
    // An archive of the schema before: the totals are made when it is brought up to date.
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        database->Script("DROP TABLE player_totals");
        WithoutPositionsAndOccupancy(*database);
        // Schema 4's records had no sums of time in play either: not in their columns, not
        // in their packed sums (which then read as 0).
        std::vector<std::pair<std::vector<kwstore::Value>, kwstats::PlayerSumValues>> records;
        database->ForEach("SELECT match_id, slot, sums FROM match_players", {},
                          [&](const kwstore::Row& row) {
                              kwstats::PlayerSumValues sums{};
                              EXPECT_TRUE(kwstore::AddPackedSums(row.Text(2), sums));
                              records.push_back({{row.Integer(0), row.Integer(1)}, sums});
                          });
        for (auto& [key, sums] : records) {
            for (size_t i = kwstore::kSumsOfTheFirstTables; i < sums.size(); ++i) sums[i] = 0;
            database->Execute("UPDATE match_players SET sums = ? WHERE match_id = ? AND slot = ?",
                              {kwstore::Blob{kwstore::PackSums(sums)}, key[0], key[1]});
        }
        for (size_t i = kwstore::kSumsOfTheFirstTables; i < kwstats::kPlayerSums.size(); ++i)
            database->Script(std::string("ALTER TABLE match_players DROP COLUMN ") +
                             kwstats::kPlayerSums[i].column);
        database->Execute("UPDATE meta SET value = 4 WHERE key = 'schema_version'");
    }
    Demo("late.dem", Match(kw::gen::Modification::Etpub, 60, 30, names));
    ASSERT_EQ(Index().status, 0);
    same(db_, "migrated");
}

// A demo whose values the database refuses (here a rule an admin added) fails alone, with
// the database's reason; it is not recorded, so the next index tries it again.
TEST_P(ArchiveTest, ADemoTheDatabaseRefusesFailsAloneAndIsTriedAgain) {
    Demo("a.dem", Match(kw::gen::Modification::Etpro, 1));
    ASSERT_EQ(Index().status, 0);
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        database->Script(
            OnPostgres()
                ? "ALTER TABLE match_players ADD CONSTRAINT no_mallow CHECK (name <> 'Mallow')"
                : "CREATE TRIGGER no_mallow BEFORE INSERT ON match_players "
                  "WHEN NEW.name = 'Mallow' BEGIN SELECT RAISE(ABORT, 'no Mallow'); END");
    }
    const std::string refused =
        Demo("b.dem", Match(kw::gen::Modification::Etpub, 2, 30, {"Ashfall", "Mallow"}));
    Demo("c.dem", Match(kw::gen::Modification::Etpro, 3));
    const RunResult first = Index();
    EXPECT_EQ(first.status, 1) << first.errors;
    EXPECT_NE(first.output.find("1 new, 1 failed"), std::string::npos) << first.output;
    EXPECT_NE(first.errors.find(refused), std::string::npos) << first.errors;
    EXPECT_NE(first.errors.find("not stored"), std::string::npos) << first.errors;
    EXPECT_NE(first.errors.find(OnPostgres() ? "no_mallow" : "no Mallow"), std::string::npos)
        << first.errors;
    EXPECT_EQ(json::parse(Query({"matches", "--json"}).output)["total"], 2);
    Open(kwstore::OpenMode::ReadWrite)
        ->Script(OnPostgres() ? "ALTER TABLE match_players DROP CONSTRAINT no_mallow"
                              : "DROP TRIGGER no_mallow");
    const RunResult again = Index();
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_NE(again.output.find("1 new, 0 failed, 2 already known"), std::string::npos)
        << again.output;
    EXPECT_EQ(json::parse(Query({"player", "Mallow", "--json"}).output)["name"], "Mallow");
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each store writes its whole schema: after every migration both have the same tables, each
// with the same columns in the same order, so that the two cannot drift apart.
TEST_P(ArchiveTest, BothStoresMigrateToTheSameTablesAndColumns) {
    if (!OnPostgres()) GTEST_SKIP() << "compares a PostgreSQL archive with a SQLite one";
    auto server = Open(kwstore::OpenMode::ReadWrite);
    auto file = kwstore::OpenSqlite((dir_ / "same.db").string(), {kwstore::OpenMode::ReadWrite});
    EXPECT_EQ(server->Migrations().size(), file->Migrations().size());
    kwstore::Migrate(*server);
    kwstore::Migrate(*file);
    const auto columns = [](kwstore::Database& database, bool postgres) {
        std::vector<std::string> tables = database.Tables();
        std::sort(tables.begin(), tables.end());
        std::map<std::string, std::vector<std::string>> found;
        for (const std::string& table : tables)
            for (const kwstore::Row& row : database.Query(
                     postgres ? "SELECT column_name::text FROM information_schema.columns WHERE "
                                "table_schema = current_schema() AND table_name = ? "
                                "ORDER BY ordinal_position"
                              : "SELECT name FROM pragma_table_info(?) ORDER BY cid",
                     {table}))
                found[table].push_back(Lower(row.Text(0)));  // names of SQL, in any case
        return found;
    };
    const auto onServer = columns(*server, true);
    EXPECT_EQ(onServer, columns(*file, false));
    EXPECT_TRUE(onServer.contains("uploads"));
}

// Outputs of every query over the same demos, filters and aliases, SQLite against PostgreSQL.
// Names, maps, servers and files hold bytes that are no UTF-8 (a Latin-1 "é", a lone
// continuation byte, a four-byte lead cut short), as demos of other generators send them.
TEST_P(ArchiveTest, BothStoresAnswerAlikeAndCopyIntoEachOther) {
    if (!OnPostgres()) GTEST_SKIP() << "compares a PostgreSQL archive with a SQLite one";
    const std::string odd = "Caf\xe9\x86\xf0\x33\x39";
    const std::vector<std::string> names = {"Ashfall", "Brindle", "^3Corvid", "Dunmore", odd};
    for (int i = 0; i < 7; ++i) {
        kw::gen::MatchOptions options;
        options.map = i < 3 ? "h\xe9rbour" : "quarry_yard";
        options.mod = i % 2 == 0 ? kw::gen::Modification::Etpro : kw::gen::Modification::Etpub;
        options.seed = static_cast<uint64_t>(20 + i);
        options.seconds = 30;
        options.players = 5 + i % 2;
        if (i % 3 == 1) options.host = "^2\xc9t\xe9 \x86\xff";
        Demo("2026-03-0" + std::to_string(1 + i) + "-200000-m" + std::to_string(i) +
                 (i == 4 ? "\xe9\x86.dem" : ".dem"),
             kw::gen::GenerateMatch(options, names));
    }
    const RunResult indexed = Index();
    ASSERT_EQ(indexed.status, 0) << indexed.errors;
    const std::string file = (dir_ / "same.db").string();
    ASSERT_EQ(RunStats({"index", "--db", file, "--timezone", "UTC", "-j", "1",
                        (dir_ / "demos").string()})
                  .status,
              0);
    for (const std::string& db : {db_, file}) {
        ASSERT_EQ(RunStats({"alias", "add", "--db", db, "Ashfall", "Brindle"}).status, 0);
        ASSERT_EQ(RunStats({"alias", "add", "--db", db, "Dunmore", "D\xfcnmore\x80"}).status, 0);
        ASSERT_EQ(RunStats({"alias", "add", "--db", db, "\xe9x", "\xe9y"}).status, 0);
        ASSERT_EQ(RunStats({"alias", "remove", "--db", db, "\xe9y"}).status, 0);
    }
    const std::vector<std::vector<std::string>> queries = {
        {"summary", "--json"}, {"summary", "--weapons"}, {"players", "--json"},
        {"players", "--csv", "--sort", "accuracy"}, {"player", "Ashfall", "--json"},
        {"player", "Corvid"}, {"player", odd, "--json"}, {"matches", "--json"},
        {"matches", "--csv"}, {"matches"}, {"versus", "Ashfall", "Corvid", "--json"},
        {"versus", odd, "Ashfall"}, {"alias", "list"}, {"maps", "--json"},
        {"map", "h\xe9rbour", "--json"}, {"map", "quarry_yard", "--svg", "-"},
        {"map", "h\xe9rbour", "--heat", "presence", "--json"},
        {"map", "quarry_yard", "--heat", "deaths", "--player", "Ashfall", "--json"}};
    const std::vector<std::vector<std::string>> filters = {
        {}, {"--since", "2026-03-03"}, {"--map", "harbour", "--mod", "etpub"},
        {"--with", "Dunmore"}, {"--map", "h\xe9rbour"}, {"--map", "\xe9"},
        {"--server", "t\xe9 \x86"}, {"--with", odd}, {"--mod", "\xf0\x33"}};
    const std::string copied = (dir_ / "copied.db").string();
    ASSERT_EQ(RunStats({"archive", "copy", db_, copied}).status, 0);
    for (const auto& query : queries) {
        for (const auto& filter : filters) {
            if (query[0] == "alias" && !filter.empty()) continue;
            // A map's commands name their map themselves.
            if (query[0].starts_with("map") &&
                std::find(filter.begin(), filter.end(), "--map") != filter.end())
                continue;
            const std::vector<std::string> command = Concat(query, filter);
            const RunResult onServer = Query(command);
            EXPECT_NE(onServer.status, 2) << onServer.errors;
            EXPECT_EQ(onServer.output, RunStats(Concat(command, {"--db", file})).output)
                << ::testing::PrintToString(command);
            EXPECT_EQ(onServer.output, RunStats(Concat(command, {"--db", copied})).output)
                << ::testing::PrintToString(command);
        }
    }
    // Back the other way: into an empty database only.
    EXPECT_EQ(RunStats({"archive", "copy", file, db_}).status, 2);
    // Forgetting by a path of such bytes, on both.
    const std::string odd_file = (dir_ / "demos" / "2026-03-05-200000-m4\xe9\x86.dem").string();
    for (const std::string& db : {db_, file}) {
        EXPECT_EQ(RunStats({"forget", "--db", db, odd_file}).status, 0);
        EXPECT_EQ(json::parse(RunStats({"matches", "--json", "--db", db}).output)["total"], 6);
    }
}

// The site's upload queue: taken oldest first and each once; what a killed server left
// playing goes back; a copy of the archive keeps every upload's id and answer, but one still
// waiting is failed there, saying so, and the copy numbers new uploads after all of them.
TEST_P(ArchiveTest, TheUploadQueueTakesEachOnceAndACopyKeepsIdsButQueuesNothing) {
    const auto hash = [](char c) { return std::string(64, c); };
    kwstore::OpenOptions write;
    write.mode = kwstore::OpenMode::ReadWrite;
    const std::string source = (dir_ / "queue.db").string();
    std::vector<int64_t> ids;
    {
        kwstore::Archive queue = kwstore::Archive::Open(source, write);
        for (const char c : {'a', 'b', 'c', 'd'})
            ids.push_back(queue.EnqueueUpload(hash(c), std::string(1, c) + ".dem"));
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        for (const size_t i : {0u, 1u, 2u}) {
            const auto taken = queue.TakeUpload();
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->id, ids[i]);
            EXPECT_EQ(taken->hash, hash(static_cast<char>('a' + i)));
            EXPECT_EQ(taken->state, kwstore::UploadState::Playing);
        }
        queue.FinishUpload(ids[0], true, "");
        queue.FinishUpload(ids[1], false, "/srv/demos/b.dem: not a demo");
        // A server killed while playing c: started again, it finds c queued, behind nothing.
        EXPECT_EQ(queue.RequeuePlayingUploads(), 1);
        EXPECT_EQ(queue.TakeUpload()->id, ids[2]);
        EXPECT_EQ(queue.UploadOf(ids[2])->state, kwstore::UploadState::Playing);
        EXPECT_EQ(queue.UploadOf(ids[3])->state, kwstore::UploadState::Queued);
        EXPECT_EQ(queue.UploadOf(ids[3] + 1), std::nullopt);
    }
    const RunResult copied = RunStats({"archive", "copy", source, db_});
    ASSERT_EQ(copied.status, 0) << copied.errors;
    EXPECT_EQ(copied.output, "0 matches and 0 aliases copied\n");
    kwstore::Archive copy = kwstore::Archive::Open(db_, write);
    const auto played = copy.UploadOf(ids[0]);
    ASSERT_TRUE(played);
    EXPECT_EQ(std::make_tuple(played->hash, played->name, played->state, played->error),
              std::make_tuple(hash('a'), std::string("a.dem"), kwstore::UploadState::Played,
                              std::string()));
    EXPECT_EQ(copy.UploadOf(ids[1])->error, "/srv/demos/b.dem: not a demo");
    for (const size_t waiting : {2u, 3u}) {
        const auto upload = copy.UploadOf(ids[waiting]);
        ASSERT_TRUE(upload);
        EXPECT_EQ(upload->state, kwstore::UploadState::Failed);
        EXPECT_NE(upload->error.find("waiting to be played when its archive was copied"),
                  std::string::npos);
    }
    EXPECT_EQ(copy.TakeUpload(), std::nullopt);
    EXPECT_GT(copy.EnqueueUpload(hash('e'), "e.dem"), ids[3]);
    // A copy goes into an archive without uploads only.
    EXPECT_EQ(RunStats({"archive", "copy", source, db_}).status, 2);
}

// The change counter goes up with every command that can change an answer, in its own
// transaction, and with nothing else; a copy counts above both archives.
TEST_P(ArchiveTest, EveryChangeAndOnlyAChangeCountsInTheArchive) {
    const auto changes = [](const std::string& db) {
        return kwstore::Archive::Open(db, {}).Changes();
    };
    Demo("2026-03-01-200000-a.dem", Match(kw::gen::Modification::Etpro, 1, 10, {"Ashfall", "Brindle"}));
    Demo("2026-03-02-200000-b.dem", Match(kw::gen::Modification::Etpub, 2, 10, {"Ashfall", "Corvid"}));
    ASSERT_EQ(Index().status, 0);
    int64_t last = changes(db_);
    EXPECT_GT(last, 0);
    struct Step {
        std::vector<std::string> command;
        bool changes;
    };
    const std::string copied = (dir_ / "copied.db").string();
    const Step steps[] = {
        {{"index", "--db", db_, (dir_ / "demos").string()}, false},  // nothing new
        {{"summary", "--db", db_}, false},
        {{"players", "--db", db_, "--json"}, false},
        {{"player", "--db", db_, "Ashfall"}, false},
        {{"matches", "--db", db_}, false},
        {{"versus", "--db", db_, "Ashfall", "Corvid"}, false},
        {{"alias", "list", "--db", db_}, false},
        {{"alias", "add", "--db", db_, "Ashfall", "Ash"}, true},
        {{"alias", "remove", "--db", db_, "Ash"}, true},
        {{"alias", "remove", "--db", db_, "Ash"}, false},  // no such alias
        {{"alias", "add", "--db", db_, "Ashfall", "Ashfall"}, false},  // refused
        {{"forget", "--db", db_, "nowhere.dem"}, false},
        {{"forget", "--db", db_, (dir_ / "demos" / "2026-03-01-200000-a.dem").string()}, true},
        {{"index", "--db", db_, (dir_ / "demos").string()}, true},  // the forgotten one again
    };
    for (const Step& step : steps) {
        RunStats(step.command);
        const int64_t now = changes(db_);
        if (step.changes) {
            EXPECT_GT(now, last) << ::testing::PrintToString(step.command);
        } else {
            EXPECT_EQ(now, last) << ::testing::PrintToString(step.command);
        }
        last = now;
    }
    // A copy counts above both: neither archive's answers are the copy's.
    ASSERT_EQ(RunStats({"alias", "add", "--db", copied, "x", "y"}).status, 0);
    ASSERT_EQ(RunStats({"alias", "remove", "--db", copied, "y"}).status, 0);
    ASSERT_EQ(RunStats({"archive", "copy", db_, copied}).status, 0);
    EXPECT_GT(changes(copied), std::max(last, int64_t{2}));
    EXPECT_EQ(changes(db_), last);
}

// The site's answers carry the archive's count of changes in their ETag: the same request
// with it is 304 without a body until the archive changes; upload states are never kept.
TEST_P(ArchiveTest, TheSiteRevalidatesAnswersByTheArchivesChanges) {
    Demo("2026-03-01-200000-a.dem", Match(kw::gen::Modification::Etpro, 1, 10, {"Ashfall", "Brindle"}));
    ASSERT_EQ(Index().status, 0);
    std::ofstream(dir_ / "token") << "tags\n";
    const int port = FreePort();
    pid_t server = StartServe({"--db", db_, "--listen", "127.0.0.1:" + std::to_string(port),
                               "--upload-token-file", (dir_ / "token").string(), "--demo-dir",
                               (dir_ / "uploaded").string()},
                              dir_ / "serve.log");
    ServeStopper stopper{server};
    httplib::Client client("127.0.0.1", port);
    ASSERT_TRUE(WaitUp(client));
    const std::string hash = json::parse(RunStats({"matches", "--json", "--db", db_}).output)["matches"][0]["hash"];
    const std::vector<std::string> targets = {
        "/api/players?sort=kills", "/api/player/Ashfall", "/api/match/" + hash, "/", "/players",
        "/match/" + hash, "/player/Nobody", "/api/players?since=2026-02-30"};
    std::map<std::string, std::string> tags;
    for (const std::string& target : targets) {
        const auto first = client.Get(target.c_str());
        ASSERT_TRUE(first) << target;
        const std::string tag = first->get_header_value("ETag");
        EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache") << target;
        EXPECT_EQ(first->get_header_value_count("Cache-Control"), 1u) << target;
        EXPECT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << target << tag;
        const auto again = client.Get(target.c_str(), {{"If-None-Match", "\"other\", W/" + tag}});
        ASSERT_TRUE(again) << target;
        EXPECT_EQ(again->status, 304) << target;
        EXPECT_EQ(again->body, "") << target;
        EXPECT_EQ(again->get_header_value("ETag"), tag) << target;
        EXPECT_EQ(client.Get(target.c_str(), {{"If-None-Match", "\"other\""}})->status, first->status);
        tags[target] = tag;
    }
    EXPECT_NE(tags["/players"], tags["/api/players?sort=kills"]);
    ASSERT_EQ(RunStats({"alias", "add", "--db", db_, "Ashfall", "Brindle"}).status, 0);
    for (const std::string& target : targets) {
        const auto changed = client.Get(target.c_str(), {{"If-None-Match", tags[target]}});
        ASSERT_TRUE(changed) << target;
        EXPECT_NE(changed->status, 304) << target;
        EXPECT_FALSE(changed->body.empty()) << target;
        EXPECT_NE(changed->get_header_value("ETag"), tags[target]) << target;
    }
    // What changes without the archive's counter: never kept, no tag.
    for (const std::string& target : {std::string("/api/uploads/1"), "/demo/" + hash + ".dem"}) {
        const auto answer = client.Get(target.c_str());
        ASSERT_TRUE(answer) << target;
        EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store") << target;
        EXPECT_FALSE(answer->has_header("ETag")) << target;
    }
    const auto upload = client.Post("/api/demos?name=a.dem", {{"Authorization", "Bearer tags"}}, "x",
                                    "application/octet-stream");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->get_header_value("Cache-Control"), "no-store");
}

// A texts' form written before (UTF-8 text on the server) is brought to the bytes' form by
// the migration, and reads as it was written.
TEST_P(ArchiveTest, TextsOfAnOlderServerArchiveReadAsTheyWere) {
    if (!OnPostgres()) GTEST_SKIP() << "the form of texts on a PostgreSQL server";
    {
        auto database = Open(kwstore::OpenMode::ReadWrite);
        kwstore::Migrate(*database, 3);
        // What the archive sent before: UTF-8, straight into the server's text.
        database->Script(
            "INSERT INTO matches (hash, size, played, error, server, gamename, mod, map, "
            "played_at, played_at_source, figures_version, engine_version, first_path, "
            "indexed_at, outcome) VALUES ('ab12', 1, 0, 'Demo file was truncated.', '', '', '', "
            "'', 0, 'file', 1, '1.1', 'caf\u00e9 \u2603.dem', 0, '')");
        database->Script("INSERT INTO aliases (other, name) VALUES ('Jos\u00e9', 'Jo')");
    }
    const RunResult list = Query({"matches", "--json"});
    EXPECT_EQ(list.status, 2) << list.errors;  // an older schema until written once
    Demo("a.dem", Match(kw::gen::Modification::Etpro, 1));
    ASSERT_EQ(Index().status, 0);
    EXPECT_EQ(json::parse(Query({"matches", "--json"}).output)["matches"][1]["file"],
              "caf\u00e9 \u2603.dem");
    auto database = Open(kwstore::OpenMode::ReadOnly);
    EXPECT_EQ(database->Query("SELECT other FROM aliases")[0].Text(0), "Jos\xc3\xa9");
}

// The server stops in the middle of an index: a clear error naming it, and the next index
// completes what is missing, nothing twice.
TEST_P(ArchiveTest, ServerStoppedMidIndexIsOneLineAndTheNextIndexCompletes) {
    if (!OnPostgres()) GTEST_SKIP() << "stops a PostgreSQL server";
    const char* version = std::getenv("PGVERSION");
    if (version == nullptr) GTEST_SKIP() << "PGVERSION names no cluster to stop";
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i)
        files.push_back(Demo("d" + std::to_string(10 + i) + ".dem",
                             Match(kw::gen::Modification::Etpro, 300 + static_cast<uint64_t>(i), 60)));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kw::test::RunBinary("pg_ctlcluster", {version, "regress", "stop", "-m", "immediate"});
    });
    const RunResult cut = RunStats({"index", "--db", "postgresql://:secret-in-uri@/" + database_,
                                    "-j", "1", (dir_ / "demos").string()});
    stopper.join();
    ASSERT_EQ(kw::test::RunBinary("pg_ctlcluster", {version, "regress", "start"}).status, 0);
    if (cut.status != 0) {
        EXPECT_EQ(cut.status, 2);
        EXPECT_NE(cut.errors.find("postgresql://"), std::string::npos) << cut.errors;
        EXPECT_EQ(cut.errors.find("secret-in-uri"), std::string::npos) << cut.errors;
        EXPECT_EQ(std::count(cut.errors.begin(), cut.errors.end(), '\n'), 1) << cut.errors;
    }
    // The server takes a moment to accept connections again.
    RunResult again;
    for (int attempt = 0; attempt < 50; ++attempt) {
        again = Index();
        if (again.status == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(Query({"summary", "--json"}).output,
              RunStats(Concat({"summary", "--json", "-j", "1"}, files)).output);
    auto database = Open(kwstore::OpenMode::ReadOnly);
    EXPECT_EQ(database->Query("SELECT count(*) FROM matches")[0].Integer(0), 30);
    EXPECT_EQ(database->Query("SELECT count(*) FROM paths")[0].Integer(0), 30);
}

TEST_P(ArchiveTest, BadUrisCredentialsAndSilentServersGiveOneLine) {
    if (!OnPostgres()) GTEST_SKIP() << "connections to a PostgreSQL server";
    // A server that takes the connection and never answers.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string silent =
        "postgresql://u:pw-silent@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
        "/x?connect_timeout=2";
    const std::string host = std::getenv("PGHOST");
    const std::string port = std::getenv("PGPORT") != nullptr ? std::getenv("PGPORT") : "5432";
    const std::string user = std::getenv("PGUSER") != nullptr ? std::getenv("PGUSER") : "postgres";
    struct Case {
        std::string uri;
        std::string expected;
        std::string secret;
    };
    const std::vector<Case> cases = {
        {"postgresql://" + user + ":wrong-pw-1@" + host + ":" + port + "/" + database_,
         "password authentication failed", "wrong-pw-1"},
        {"postgresql://" + user + "@" + host + ":" + port + "/no_such_database", "does not exist", ""},
        {silent, "timeout", "pw-silent"},
        {"postgresql://" + user + "@" + host + ":" + port + "/" + database_ + "?no_such_option=1",
         "no_such_option", ""},
    };
    for (const Case& c : cases) {
        for (const char* command : {"players", "index"}) {
            const RunResult result =
                std::string(command) == "index"
                    ? RunStats({"index", "--db", c.uri, (dir_ / "demos").string()})
                    : RunStats({command, "--db", c.uri});
            EXPECT_EQ(result.status, 2) << c.uri;
            EXPECT_NE(result.errors.find(c.expected), std::string::npos) << result.errors;
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
            if (!c.secret.empty()) {
                EXPECT_EQ(result.errors.find(c.secret), std::string::npos) << result.errors;
            }
        }
    }
    close(listener);
}

// The site with uploads on, on either store: 200 clients at once for a few seconds, some
// uploading, none refused or answered with a server error; then the server killed while a
// body streams in and while demos wait in the queue; started again, it plays every upload
// it answered, keeps nothing of the body cut short, and answers as the command line does.
TEST_P(ArchiveTest, TheSiteServesManyClientsAndLosesNoUploadWhenKilled) {
    const fs::path demoDir = dir_ / "uploaded";
    std::ofstream(dir_ / "token") << "many-clients\n";
    const auto start = [&](const std::string& log) {
        const int port = FreePort();
        const pid_t server = StartServe({"--db", db_, "--listen", "127.0.0.1:" + std::to_string(port),
                                         "--upload-token-file", (dir_ / "token").string(),
                                         "--demo-dir", demoDir.string()},
                                        dir_ / log);
        return std::make_pair(server, port);
    };
    auto [server, port] = start("serve1.log");
    // Whatever fails, the server does not outlive the test.
    struct Killer {
        pid_t& server;
        ~Killer() {
            if (server <= 0) return;
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
    } killer{server};
    {
        httplib::Client probe("127.0.0.1", port);
        ASSERT_TRUE(WaitUp(probe));
    }
    constexpr int kUploads = 24;
    std::vector<std::string> demos;
    for (int seed = 1; seed <= kUploads; ++seed) {
        kw::gen::MatchOptions options;
        options.seed = static_cast<uint64_t>(seed);
        options.seconds = 8;
        options.players = 4;
        const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(options, {"Ashfall", "Brindle"});
        demos.emplace_back(bytes.begin(), bytes.end());
    }

    // 200 clients for three seconds, each a new connection a request (as through a proxy);
    // the first kUploads of them upload one demo each.
    std::atomic<int> failures{0}, served{0};
    std::mutex mutex;
    std::vector<int64_t> queued;
    std::vector<std::string> problems;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<std::thread> clients;
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(10, 0);
            client.set_read_timeout(30, 0);
            const auto fail = [&](const std::string& what) {
                ++failures;
                const std::lock_guard<std::mutex> lock(mutex);
                if (problems.size() < 10) problems.push_back(what);
            };
            if (i < kUploads) {
                const auto response = client.Post(
                    ("/api/demos?name=" + std::to_string(i) + ".dem").c_str(),
                    httplib::Headers{{"Authorization", "Bearer many-clients"}}, demos[static_cast<size_t>(i)],
                    "application/octet-stream");
                if (!response || response->status != 202) {
                    fail("upload " + std::to_string(i) + ": " + (response ? response->body : "no answer: " + httplib::to_string(response.error())));
                    return;
                }
                const std::lock_guard<std::mutex> lock(mutex);
                queued.push_back(nlohmann::json::parse(response->body)["id"]);
                return;
            }
            const char* paths[] = {"/api/players", "/players?sort=kills", "/", "/api/matches?limit=5",
                                   "/matches?map=quarry_yard", "/api/summary"};
            for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
                const auto response = client.Get(paths[(i + n) % 6]);
                if (!response || response->status >= 500) {
                    fail(std::string(paths[(i + n) % 6]) + ": " +
                         (response ? std::to_string(response->status) : "no answer: " + httplib::to_string(response.error())));
                    return;
                }
                ++served;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(failures.load(), 0) << ::testing::PrintToString(problems) << [&] {
        std::ifstream log(dir_ / "serve1.log");
        std::string line, posts;
        while (std::getline(log, line))
            if (line.find("POST") != std::string::npos || line.find("serve:") != std::string::npos) posts += line + "\n";
        return posts;
    }();
    EXPECT_GT(served.load(), 200);
    ASSERT_EQ(queued.size(), static_cast<size_t>(kUploads));

    // Killed while a body streams in (half of it sent) and, likely, with demos queued.
    {
        const int socket = ConnectLoopback(port);
        ASSERT_GE(socket, 0);
        kw::gen::MatchOptions options;
        options.seed = 99;
        options.seconds = 30;
        const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(options, {"Cut"});
        const std::string head = "POST /api/demos?name=cut.dem HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                                 "many-clients\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(bytes.size()) + "\r\n\r\n";
        ASSERT_EQ(::send(socket, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::send(socket, bytes.data(), bytes.size() / 2, 0), static_cast<ssize_t>(bytes.size() / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        ::close(socket);
    }
    std::tie(server, port) = start("serve2.log");
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    ASSERT_TRUE(WaitUp(client));
    std::set<std::string> played;
    for (const int64_t id : queued) {
        nlohmann::json state;
        for (int attempt = 0; attempt < 600; ++attempt) {
            const auto response = client.Get(("/api/uploads/" + std::to_string(id)).c_str());
            ASSERT_TRUE(response);
            state = nlohmann::json::parse(response->body);
            if (state["state"] == "played" || state["state"] == "failed") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(state["state"], "played") << state;
        played.insert(state.value("hash", ""));
    }
    EXPECT_EQ(played.size(), static_cast<size_t>(kUploads));
    // Only the demos answered for are in the folder; the body cut short left nothing.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(demoDir)) files.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const std::string& hash : played) expected.insert(hash + ".dem");
    EXPECT_EQ(files, expected);
    const auto players = client.Get("/api/players");
    ASSERT_TRUE(players);
    EXPECT_EQ(players->body, Query({"players", "--json"}).output);
    const nlohmann::json matches = nlohmann::json::parse(Query({"matches", "--json"}).output);
    EXPECT_EQ(matches["total"], kUploads);
    EXPECT_EQ(StopServe(server), 0);
    server = 0;
}

}  // namespace
}  // namespace kwstats::test
