// A whole archive copied into an empty one, between any two stores: a SQLite file into a
// PostgreSQL database for a league that outgrows a file, and back for a copy an admin can
// mail. Rows are copied as they are (sums, what playback gave, paths, dates, aliases); only
// the matches' row ids are given anew by the target.
//
// The site's uploads are copied with their ids, so that a client asking after its upload
// gets the same answer from the copy and a new upload never takes an old one's id. An
// upload still waiting (queued, or playing) is copied as failed, saying so, and not queued
// again: its bytes are in the demo folder of the server that took it, which plays it into
// the archive it came to when it runs again; queued in the copy too, it would be played
// twice, or fail on a server without that folder.

#include <algorithm>
#include <unordered_map>

#include "store/archive_internal.h"

namespace kwstore {

namespace {

constexpr const char* kWaitingWhenCopied =
    "not played here: it was waiting to be played when its archive was copied";

const std::vector<std::string> kMatchColumns = {
    "hash",           "size",          "played",           "error",          "server",
    "gamename",       "mod",           "map",              "server_id",      "first_server_time",
    "last_server_time", "played_at",   "played_at_source", "figures_version", "engine_version",
    "first_path",     "indexed_at",    "outcome",          "counted"};

std::string Joined(const std::vector<std::string>& columns, const char* prefix = "") {
    std::string text;
    for (const std::string& column : columns)
        text += (text.empty() ? "" : ", ") + std::string(prefix) + column;
    return text;
}

std::string Marks(size_t count) {
    std::string marks;
    for (size_t i = 0; i < count; ++i)
        marks += i == 0 ? "?" : ", ?";
    return marks;
}

// Copies the rows of a table whose first column is a match's id, given anew.
void CopyMatchRows(Database& from, Database& to, const std::string& table,
                   const std::vector<std::string>& columns,
                   const std::unordered_map<int64_t, int64_t>& ids) {
    RowInserter inserter(to, table, columns);
    from.ForEach("SELECT " + Joined(columns) + " FROM " + table, {}, [&](const Row& row) {
        std::vector<Value> values(row.cells.begin(), row.cells.end());
        const auto id = ids.find(row.Integer(0));
        if (id == ids.end()) return;  // cannot happen: rows go with their match
        values[0] = id->second;
        inserter.Add(std::move(values));
    });
    inserter.Flush();
}

}  // namespace

CopyReport CopyArchive(Archive& from, Archive& to) {
    Database& source = internal::DatabaseOf(from);
    Database& target = internal::DatabaseOf(to);
    Transaction read(source, Transaction::Kind::Read);
    Transaction write(target, Transaction::Kind::Write);
    for (const char* table : {"matches", "aliases", "uploads"})
        if (target.Query(std::string("SELECT count(*) FROM ") + table).at(0).Integer(0) != 0)
            throw StoreError(target.Name() + ": holds an archive already; copy into a new one");
    CopyReport report;
    // The copy's count of changes is above both archives' own: no answer either gave, nor
    // one the copy gave before it was emptied, is taken for the copy's (Archive::Changes).
    const auto changesOf = [](Database& database) {
        const std::vector<Row> rows = database.Query("SELECT value FROM meta WHERE key = 'changes'");
        return rows.empty() ? int64_t{0} : rows[0].Integer(0);
    };
    const int64_t changes = std::max(changesOf(source), changesOf(target)) + 1;
    for (const Row& row : source.Query(
             "SELECT key, value FROM meta WHERE key NOT IN ('schema_version', 'changes')")) {
        target.Execute("INSERT INTO meta (key, value) VALUES (?, ?) "
                       "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                       {row.cells[0], row.cells[1]});
    }
    std::unordered_map<int64_t, int64_t> ids;
    const std::string insert = "INSERT INTO matches (" + Joined(kMatchColumns) + ") VALUES (" +
                               Marks(kMatchColumns.size()) + ") RETURNING id";
    source.ForEach("SELECT id, " + Joined(kMatchColumns) + " FROM matches ORDER BY id", {},
                   [&](const Row& row) {
                       const std::vector<Value> values(row.cells.begin() + 1, row.cells.end());
                       ids[row.Integer(0)] = target.Query(insert, values).at(0).Integer(0);
                   });
    report.matches = static_cast<int64_t>(ids.size());
    CopyMatchRows(source, target, "paths", {"match_id", "path", "size", "mtime_ns", "inode"}, ids);
    CopyMatchRows(source, target, "match_players", PlayerColumns(), ids);
    CopyMatchRows(source, target, "match_weapons",
                  {"match_id", "slot", "weapon", "shots", "hits", "headshots", "firing_time_ms",
                   "damage"},
                  ids);
    CopyMatchRows(source, target, "match_means",
                  {"match_id", "slot", "means", "kills", "deaths", "selfkills"}, ids);
    CopyMatchRows(source, target, "obituaries", ObituaryColumns(), ids);
    CopyMatchRows(source, target, "match_occupancy", {"match_id", "samples", "cells"}, ids);
    RowInserter aliases(target, "aliases", {"other", "name"});
    source.ForEach("SELECT other, name FROM aliases", {}, [&](const Row& row) {
        aliases.Add({row.cells[0], row.cells[1]});
        report.aliases += 1;
    });
    aliases.Flush();
    RowInserter uploads(target, "uploads", {"id", "hash", "name", "state", "error", "received_at"});
    source.ForEach("SELECT id, hash, name, state, error, received_at FROM uploads ORDER BY id", {},
                   [&](const Row& row) {
                       std::vector<Value> values(row.cells.begin(), row.cells.end());
                       if (row.Text(3) != "played" && row.Text(3) != "failed") {
                           values[3] = std::string("failed");
                           values[4] = std::string(kWaitingWhenCopied);
                       }
                       uploads.Add(std::move(values));
                   });
    uploads.Flush();
    target.ResumeIds("uploads");
    target.Execute("INSERT INTO meta (key, value) VALUES ('changes', ?) "
                   "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                   {changes});
    RebuildRollups(target);
    write.Commit();
    read.Commit();
    target.Optimize();
    return report;
}

}  // namespace kwstore
