// kw_archive_fill: a large archive for timing the archive's queries, without playing
// thousands of demos. A few hundred real demos are indexed into the new archive (or the
// matches of an existing archive are taken), then their rows are copied again and again
// under made-up hashes, dates spread over a season, a handful of maps and player names
// drawn from a pool, until the archive holds N matches. The figures of each copy are
// those of a real demo, so the queries sum realistic rows; only who played where and
// when is invented.
//
//   kw_archive_fill --seed-demos DIR --matches 10000 -o big.db
//   kw_archive_fill --seed-archive seed.db --matches 10000 -o big.db

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "batch/player_sums.h"
#include "store/archive.h"
#include "store/archive_internal.h"
#include "store/database.h"
#include "writers/match_json.h"
#include "writers/sha256.h"

namespace {

using kwstore::Database;
using kwstore::Row;
using kwstore::Value;

struct Options {
    std::string seedDemos;
    std::string seedArchive;
    std::string output;
    int64_t matches = 10'000;
    int64_t pool = 300;       // distinct player names
    int64_t seasonDays = 91;  // dates spread over this many days
    int64_t firstDayMs = 0;   // the season's first day (UTC)
    unsigned jobs = 2;
    uint64_t seed = 1;
};

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: kw_archive_fill (--seed-demos DIR | --seed-archive DB) [--matches N]\n"
                 "                       [--players POOL] [--days DAYS] [--from YYYY-MM-DD]\n"
                 "                       [-j JOBS] [--random-seed S] -o OUT.db\n"
                 "Indexes the demos under DIR into OUT.db (or copies the archive DB to it), then\n"
                 "copies their matches under made-up hashes, dates, maps and names until OUT.db\n"
                 "holds N matches (default 10000; players drawn from a pool of 300 names; dates\n"
                 "over 91 days from 2026-01-05).\n");
}

std::string Hex(const std::array<uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// The columns of match_players after its key, in the table's order; the sums come from
// the table of player sums, as the archive's schema does.
std::string PlayerColumns() {
    std::string columns = "client_num, name, name_as_sent, team";
    for (const kwstats::PlayerSumField& field : kwstats::kPlayerSums)
        columns += std::string(", ") + field.column;
    return columns + ", sums";
}

std::string PlayerCopyColumns() {
    std::string columns = "client_num, ?, ?, team";
    for (const kwstats::PlayerSumField& field : kwstats::kPlayerSums)
        columns += std::string(", ") + field.column;
    return columns + ", sums";
}

struct SeedPlayer {
    int64_t slot;
    std::string name;
};

struct SeedMatch {
    int64_t id;
    std::vector<SeedPlayer> players;
    std::vector<std::string> names;  // distinct names, first seen first
};

int Fill(const Options& options) {
    struct stat info {};
    if (::stat(options.output.c_str(), &info) == 0) {
        std::fprintf(stderr, "kw_archive_fill: %s: already exists\n", options.output.c_str());
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };

    if (!options.seedArchive.empty()) {
        // A consistent copy of the seed is the starting point; the seed stays untouched.
        kwstore::Archive seed = kwstore::Archive::Open(options.seedArchive, {});
        seed.Backup(options.output);
    }
    kwstore::OpenOptions writable;
    writable.mode = kwstore::OpenMode::ReadWrite;
    kwstore::Archive archive = kwstore::Archive::Open(options.output, writable);
    if (!options.seedDemos.empty()) {
        kwstore::IndexOptions index;
        index.jobs = options.jobs;
        index.timezone = "UTC";
        const kwstore::IndexReport report = archive.Index({options.seedDemos}, index);
        std::fprintf(stderr, "seed: %zu demos, %zu matches stored, %zu failed (%.1f s)\n",
                     report.demos, report.added, report.failed, seconds());
    }
    Database& db = kwstore::internal::DatabaseOf(archive);

    std::vector<SeedMatch> seeds;
    {
        std::map<int64_t, size_t> at;
        for (const Row& row : db.Query("SELECT id FROM matches WHERE played = 1 AND counted = 1 "
                                       "ORDER BY id")) {
            at[row.Integer(0)] = seeds.size();
            seeds.push_back({row.Integer(0), {}, {}});
        }
        for (const Row& row :
             db.Query("SELECT match_id, slot, name FROM match_players ORDER BY match_id, slot")) {
            const auto found = at.find(row.Integer(0));
            if (found == at.end()) continue;
            SeedMatch& seed = seeds[found->second];
            seed.players.push_back({row.Integer(1), row.Text(2)});
            bool known = false;
            for (const std::string& name : seed.names) known = known || name == row.Text(2);
            if (!known) seed.names.push_back(row.Text(2));
        }
    }
    std::erase_if(seeds, [&](const SeedMatch& seed) {
        return seed.names.empty() || static_cast<int64_t>(seed.names.size()) > options.pool;
    });
    if (seeds.empty()) {
        std::fprintf(stderr, "kw_archive_fill: no played match to copy in the seed\n");
        return 1;
    }
    int64_t count = db.Query("SELECT count(*) FROM matches")[0].Integer(0);

    const std::vector<std::string> maps = {"harbour", "foundry", "canyon", "chapel", "depot",
                                           "outpost"};
    std::vector<std::string> pool;
    for (int64_t i = 0; i < options.pool; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "player%03lld", static_cast<long long>(i));
        pool.emplace_back(name);
    }
    std::mt19937_64 random(options.seed);
    std::uniform_int_distribution<int64_t> when(0, options.seasonDays * kwstore::kDayMs - 1);
    std::uniform_int_distribution<size_t> whichMap(0, maps.size() - 1);

    const std::string players = PlayerColumns();
    const std::string copyMatch =
        "INSERT INTO matches (hash, size, played, error, server, gamename, mod, map, server_id, "
        "first_server_time, last_server_time, played_at, played_at_source, figures_version, "
        "engine_version, first_path, indexed_at, outcome, counted) "
        "SELECT ?, size, played, error, server, gamename, mod, ?, NULL, first_server_time, "
        "last_server_time, ?, 'name', figures_version, engine_version, ?, indexed_at, outcome, 1 "
        "FROM matches WHERE id = ? RETURNING id";
    const std::string copyPlayer = "INSERT INTO match_players (match_id, slot, " + players +
                                   ") SELECT ?, slot, " + PlayerCopyColumns() +
                                   " FROM match_players WHERE match_id = ? AND slot = ?";
    // The server id is left empty in copies: copies are never taken for recordings of
    // one match, so every copy is counted.
    constexpr int64_t kPerTransaction = 500;
    int64_t copy = 0;
    while (count < options.matches) {
        kwstore::Transaction write(db, kwstore::Transaction::Kind::Write);
        for (int64_t n = 0; n < kPerTransaction && count < options.matches; ++n, ++copy, ++count) {
            const SeedMatch& seed = seeds[static_cast<size_t>(copy) % seeds.size()];
            const std::string hash = Hex(kwstats::Sha256("kw_archive_fill " + std::to_string(copy)));
            const int64_t playedAt = options.firstDayMs + when(random);
            const std::string path = "fill/" + hash.substr(0, 16) + ".dm_84";
            const int64_t id =
                db.Query(copyMatch, {hash, maps[whichMap(random)], playedAt, path, seed.id})
                    .at(0)
                    .Integer(0);
            db.Execute("INSERT INTO paths (path, match_id, size, mtime_ns, inode) "
                       "SELECT ?, ?, size, 0, 0 FROM matches WHERE id = ?",
                       {path, id, id});
            // Distinct names of the seed become distinct names of the pool; a player with
            // two records in the seed (a reconnection) keeps both under one name.
            std::map<std::string, std::string> renamed;
            std::vector<int64_t> drawn;
            for (const std::string& name : seed.names) {
                int64_t pick;
                do {
                    pick = std::uniform_int_distribution<int64_t>(0, options.pool - 1)(random);
                } while (std::find(drawn.begin(), drawn.end(), pick) != drawn.end());
                drawn.push_back(pick);
                renamed[name] = pool[static_cast<size_t>(pick)];
            }
            for (const SeedPlayer& player : seed.players) {
                const std::string& name = renamed[player.name];
                db.Execute(copyPlayer, {id, name, name, seed.id, player.slot});
            }
            db.Execute("INSERT INTO match_weapons SELECT ?, slot, weapon, shots, hits, headshots, "
                       "firing_time_ms, damage FROM match_weapons WHERE match_id = ?",
                       {id, seed.id});
            db.Execute("INSERT INTO match_means SELECT ?, slot, means, kills, deaths, selfkills "
                       "FROM match_means WHERE match_id = ?",
                       {id, seed.id});
            db.Execute("INSERT INTO obituaries SELECT ?, seq, server_time, attacker_slot, "
                       "victim_slot, means, attacker_x, attacker_y, attacker_z, victim_x, "
                       "victim_y, victim_z FROM obituaries WHERE match_id = ?",
                       {id, seed.id});
            db.Execute("INSERT INTO match_occupancy SELECT ?, samples, cells FROM "
                       "match_occupancy WHERE match_id = ?",
                       {id, seed.id});
        }
        write.Commit();
    }
    // The players' totals kept ahead, as index would have kept them in step.
    {
        kwstore::Transaction write(db, kwstore::Transaction::Kind::Write);
        kwstore::RebuildRollups(db);
        write.Commit();
    }
    // The statistics the query planner reads, as after a long life of indexing.
    db.Execute("ANALYZE");
    std::fprintf(stderr, "%lld matches (%lld copies of %zu seeds) in %s (%.1f s)\n",
                 static_cast<long long>(count), static_cast<long long>(copy), seeds.size(),
                 options.output.c_str(), seconds());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.firstDayMs = *kwstore::ParseDay("2026-01-05");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kw_archive_fill: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (arg == "--seed-demos") {
                options.seedDemos = next();
            } else if (arg == "--seed-archive") {
                options.seedArchive = next();
            } else if (arg == "--matches") {
                options.matches = std::stoll(next());
            } else if (arg == "--players") {
                options.pool = std::stoll(next());
            } else if (arg == "--days") {
                options.seasonDays = std::stoll(next());
            } else if (arg == "--from") {
                const std::string day = next();
                const auto ms = kwstore::ParseDay(day);
                if (!ms) throw std::invalid_argument(day);
                options.firstDayMs = *ms;
            } else if (arg == "-j") {
                options.jobs = static_cast<unsigned>(std::stoul(next()));
            } else if (arg == "--random-seed") {
                options.seed = std::stoull(next());
            } else if (arg == "-o") {
                options.output = next();
            } else if (arg == "-h" || arg == "--help") {
                Usage(stdout);
                return 0;
            } else {
                Usage(stderr);
                return 2;
            }
        } catch (const std::logic_error&) {
            std::fprintf(stderr, "kw_archive_fill: %s: not a valid value\n", arg.c_str());
            return 2;
        }
    }
    if (options.output.empty() || options.seedDemos.empty() == options.seedArchive.empty() ||
        options.matches < 1 || options.pool < 1 || options.seasonDays < 1 || options.jobs < 1) {
        Usage(stderr);
        return 2;
    }
    try {
        return Fill(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kw_archive_fill: %s\n", error.what());
        return 1;
    }
}
