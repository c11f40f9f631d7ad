// What the archive's parts share: the WHERE clause of the filters, packed sums, and the
// database under an archive, which only the store, its tests and its benchmarks reach.

#ifndef KETTLEWICK_STORE_ARCHIVE_INTERNAL_H_
#define KETTLEWICK_STORE_ARCHIVE_INTERNAL_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/archive.h"

namespace kwstore {

class ArchiveAccess {
  public:
    static Database& DatabaseOf(Archive& archive) { return *archive.database_; }
};

namespace internal {
// The database of an archive, for the store's tests and benchmarks: front ends ask the
// archive (store/archive.h), never its database.
inline Database& DatabaseOf(Archive& archive) { return ArchiveAccess::DatabaseOf(archive); }
}  // namespace internal

// Within a write transaction that changed what a query may answer: the archive's change
// counter (Archive::Changes) goes up by one.
void CountChange(Database& database);

// A condition on the matches `m` and its parameters, in order. Built from fixed pieces of
// SQL; every value of a filter is a parameter.
struct Where {
    std::string sql;  // " AND ..." pieces, or empty
    std::vector<Value> parameters;
};
Where MatchWhere(const Filters& filters);

// The records of a player and of every name aliased to his: a condition on `p` with two
// parameters, the name twice. (A list of names, so that both databases look them up in the
// index of names; "p.name = ? OR ..." made PostgreSQL read every record.)
inline constexpr const char* kRecordsOf =
    "p.name IN (SELECT ? UNION SELECT other FROM aliases WHERE name = ?)";

// The player sums of a record packed as one value (each zigzag-encoded in bytes of seven
// bits, low first, in the order of their table): the same sums as the record's columns,
// read by scans over many records at the cost of one column instead of one per sum.
// AddPackedSums adds them up; sums missing at the end (a record stored before a sum was
// added to the table) count as 0; false for bytes PackSums did not write.
std::string PackSums(const kwstats::PlayerSumValues& sums);
bool AddPackedSums(std::string_view packed, kwstats::PlayerSumValues& into);

// Inserts rows into a table as many at a time (INSERT ... VALUES (...), (...)) as the
// database wants: one round trip to a server for many rows.
class RowInserter {
  public:
    RowInserter(Database& database, std::string table, std::vector<std::string> columns);
    ~RowInserter() = default;  // Flush explicitly: a failure must reach the caller
    void Add(std::vector<Value> row);
    void Flush();

  private:
    Database& database_;
    size_t rowsPerStatement_;
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<Value> pending_;
    size_t rows_ = 0;
};

// The columns of match_players after its key and of the other tables of a match's figures,
// as they are written and copied.
std::vector<std::string> PlayerColumns();

// Totals kept ahead per name as recorded (archive_rollup.cpp), in the transaction of each
// change to which records count: RollupAdd after a match is stored or starts to count,
// RollupRemove before it is forgotten, played again or stops counting (each does nothing
// for a match that is not played and counted); RebuildRollups makes them all anew from
// the records (a new table, a copied archive).
inline constexpr int kRollupsVersion = 5;  // the schema version that made them
// The player sums the tables of sums were made with (schema 1 and 5); the rows after them
// (time in play) came with schema 6, which adds their columns.
inline constexpr size_t kSumsOfTheFirstTables = 32;
static_assert(kwstats::SumIndex("timed_demos") == kSumsOfTheFirstTables);
void RollupAdd(Database& db, int64_t matchId);
void RollupRemove(Database& db, int64_t matchId);
void RebuildRollups(Database& db);

struct RollupRow {
    std::string name;
    std::string nameAsSent;  // of his latest record
    kwstats::PlayerTotals totals;  // demos and sums; no weapons or means of death
};
std::vector<RollupRow> RollupRows(Database& db);
// Whether the archive answers from the totals kept ahead where it can (on by default), or
// always from the records: a test compares the two.
void UseRollups(Archive& archive, bool use);

// The columns of the obituaries after its key, and a match's rows of them as stored: with
// where attacker and victim stood, whole units rounded down, NULL when the snapshot did
// not hold him or the position is beyond the occupancy's limits (kettlewick.h).
std::vector<std::string> ObituaryColumns();  // all of them, match_id and seq first
void AddObituaryRows(RowInserter& into, int64_t matchId, const kettlewick::Match& match);
// The schema version that added the positions: a migration from before it fills them from
// each match's stored outcome.
inline constexpr int kPositionsVersion = 7;
void FillObituaryPositions(Database& db);
// A match's occupancy row (match_occupancy), when its match has one.
void StoreOccupancy(Database& db, int64_t matchId, const kettlewick::Match& match);
// The occupancy of each map over its counted matches, kept ahead (map_occupancy) by the
// rollups below: added or taken away with a counted, played match that has one, made anew
// from every match's.
void MapRollupAdd(Database& db, int64_t matchId, int sign);
void RebuildMapRollups(Database& db);

// A name given on the command line as a player is named across demos: colour codes and
// unprintable bytes removed.
std::string PlainName(std::string_view name);

}  // namespace kwstore

#endif  // KETTLEWICK_STORE_ARCHIVE_INTERNAL_H_
