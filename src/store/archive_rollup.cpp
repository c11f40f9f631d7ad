// Totals kept ahead per player: the whole leaderboard without filters (the site's front
// page and /players, the most asked question) from one row per name instead of a scan of
// every record. A row holds what a scan of the counted, played matches gives for one name
// as recorded (aliases are applied when a query runs): his demos, each sum, and his latest
// record (time, hash, slot) with its name as sent. Every change to which records count (a
// match stored, played again, forgotten, or a recording counted or not) goes through
// RollupAdd and RollupRemove in the transaction of the change, so the rows are never out
// of step with the records.

#include <map>
#include <tuple>

#include "store/archive_internal.h"

namespace kwstore {

namespace {

using kwstats::kPlayerSums;

struct NameSums {
    int64_t demos = 0;
    kwstats::PlayerSumValues sums{};
    std::tuple<int64_t, std::string, int64_t> latest{INT64_MIN, "", -1};  // time, hash, slot
    std::string nameAsSent;
};

std::string SumColumns(const char* prefix) {
    std::string columns;
    for (const kwstats::PlayerSumField& field : kPlayerSums)
        columns += std::string(", ") + prefix + field.column;
    return columns;
}

// The records of the counted, played matches (`where` narrows them, with its parameters),
// added up per name; records of one name in a match are one demo.
std::map<std::string, NameSums> CountedRecords(Database& db, const std::string& where,
                                               const std::vector<Value>& parameters) {
    std::map<std::string, NameSums> byName;
    std::map<std::string, int64_t> lastMatch;
    db.ForEach("SELECT p.name, p.slot, p.name_as_sent, m.played_at, m.hash, m.id" +
                   SumColumns("p.") +
                   " FROM match_players p JOIN matches m ON m.id = p.match_id "
                   "WHERE m.played = 1 AND m.counted = 1" +
                   where + " ORDER BY m.id",
               parameters, [&](const Row& row) {
                   NameSums& entry = byName[row.Text(0)];
                   int64_t& last = lastMatch[row.Text(0)];
                   if (entry.demos == 0 || last != row.Integer(5)) entry.demos += 1;
                   last = row.Integer(5);
                   for (size_t i = 0; i < kPlayerSums.size(); ++i)
                       entry.sums[i] += row.Integer(6 + i);
                   auto latest = std::make_tuple(row.Integer(3), row.Text(4), row.Integer(1));
                   if (latest > entry.latest) {
                       entry.latest = std::move(latest);
                       entry.nameAsSent = row.Text(2);
                   }
               });
    return byName;
}

std::map<std::string, NameSums> CountedRecords(Database& db, int64_t matchId) {
    return CountedRecords(db, " AND m.id = ?", {matchId});
}

// The latest record of a name among the counted matches but `leaving`.
void SettleLatest(Database& db, const std::string& name, int64_t leaving) {
    const std::vector<Row> rows = db.Query(
        "SELECT m.played_at, m.hash, p.slot, p.name_as_sent FROM match_players p "
        "JOIN matches m ON m.id = p.match_id WHERE p.name = ? AND m.played = 1 AND "
        "m.counted = 1 AND m.id <> ? ORDER BY m.played_at DESC, m.hash DESC, p.slot DESC "
        "LIMIT 1",
        {name, leaving});
    if (rows.empty()) return;
    db.Execute(
        "UPDATE player_totals SET latest_at = ?, latest_hash = ?, latest_slot = ?, "
        "name_as_sent = ? WHERE name = ?",
        {rows[0].Integer(0), rows[0].Text(1), rows[0].Integer(2), rows[0].Text(3), name});
}

// Adds one name's part of a match to its row, the row made when missing.
const std::string& UpsertSql() {
    static const std::string sql = [] {
        std::string set = "demos = player_totals.demos + excluded.demos";
        for (const kwstats::PlayerSumField& field : kPlayerSums)
            set += std::string(", ") + field.column + " = player_totals." + field.column +
                   " + excluded." + field.column;
        // The later record's name as sent: (time, hash, slot) compared as the scan does.
        for (const char* column : {"name_as_sent", "latest_hash", "latest_slot", "latest_at"})
            set += std::string(", ") + column +
                   " = CASE WHEN (excluded.latest_at, excluded.latest_hash, "
                   "excluded.latest_slot) > (player_totals.latest_at, player_totals.latest_hash, "
                   "player_totals.latest_slot) THEN excluded." +
                   column + " ELSE player_totals." + column + " END";
        std::string text = "INSERT INTO player_totals (name, demos, latest_at, latest_hash, "
                           "latest_slot, name_as_sent" +
                           SumColumns("") + ") VALUES (?, ?, ?, ?, ?, ?";
        for (size_t i = 0; i < kPlayerSums.size(); ++i) text += ", ?";
        return text + ") ON CONFLICT (name) DO UPDATE SET " + set;
    }();
    return sql;
}

// Takes one name's part of a match from its row.
const std::string& SubtractSql() {
    static const std::string sql = [] {
        std::string text = "UPDATE player_totals SET demos = demos - ?";
        for (const kwstats::PlayerSumField& field : kPlayerSums)
            text += std::string(", ") + field.column + " = " + field.column + " - ?";
        return text + " WHERE name = ?";
    }();
    return sql;
}

}  // namespace

void RollupAdd(Database& db, int64_t matchId) {
    MapRollupAdd(db, matchId, 1);
    const std::string& sql = UpsertSql();
    for (const auto& [name, entry] : CountedRecords(db, matchId)) {
        std::vector<Value> values = {name, entry.demos, std::get<0>(entry.latest),
                                     std::get<1>(entry.latest), std::get<2>(entry.latest),
                                     entry.nameAsSent};
        for (const int64_t sum : entry.sums) values.emplace_back(sum);
        db.Execute(sql, values);
    }
}

void RollupRemove(Database& db, int64_t matchId) {
    MapRollupAdd(db, matchId, -1);
    const std::string& sql = SubtractSql();
    const std::map<std::string, NameSums> records = CountedRecords(db, matchId);
    if (records.empty()) return;
    const std::string hash = std::get<1>(records.begin()->second.latest);
    for (const auto& [name, entry] : records) {
        std::vector<Value> values = {entry.demos};
        for (const int64_t sum : entry.sums) values.emplace_back(sum);
        values.emplace_back(name);
        db.Execute(sql, values);
    }
    // Runs before the match stops counting (while its records are there to be found):
    // names whose latest record was in it look again without it.
    for (const auto& [name, entry] : records) {
        if (!db.Query("SELECT 1 FROM player_totals WHERE name = ? AND latest_hash = ?",
                      {name, hash})
                 .empty())
            SettleLatest(db, name, matchId);
    }
    db.Execute("DELETE FROM player_totals WHERE demos <= 0");
}

void RebuildRollups(Database& db) {
    RebuildMapRollups(db);
    // One pass over every record, one row written per name: rows upserted match by match
    // would leave a server's table full of dead versions of them.
    db.Execute("DELETE FROM player_totals");
    std::vector<std::string> columns = {"name", "demos", "latest_at", "latest_hash",
                                        "latest_slot", "name_as_sent"};
    for (const kwstats::PlayerSumField& field : kPlayerSums) columns.emplace_back(field.column);
    RowInserter rows(db, "player_totals", columns);
    for (const auto& [name, entry] : CountedRecords(db, "", {})) {
        std::vector<Value> values = {name, entry.demos, std::get<0>(entry.latest),
                                     std::get<1>(entry.latest), std::get<2>(entry.latest),
                                     entry.nameAsSent};
        for (const int64_t sum : entry.sums) values.emplace_back(sum);
        rows.Add(std::move(values));
    }
    rows.Flush();
}

void UseRollups(Archive& archive, bool use) {
    archive.useRollups_ = use;
}

std::vector<RollupRow> RollupRows(Database& db) {
    std::vector<RollupRow> rows;
    db.ForEach("SELECT name, demos, name_as_sent" + SumColumns("") + " FROM player_totals", {},
               [&](const Row& row) {
                   RollupRow& entry = rows.emplace_back();
                   entry.name = row.Text(0);
                   entry.totals.demos = row.Integer(1);
                   entry.nameAsSent = row.Text(2);
                   for (size_t i = 0; i < kPlayerSums.size(); ++i)
                       entry.totals.sums[i] = row.Integer(3 + i);
               });
    return rows;
}

}  // namespace kwstore
