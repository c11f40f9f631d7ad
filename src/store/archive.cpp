/*
 * Keeps an archive database at the schema this program knows and gives the store its shared means
 * of writing to it. Opening runs the pending migration scripts in one write transaction, then
 * reads the version again and refuses a database that is still empty or older. The script
 * templates get their sum columns from kPlayerSums, the same table that PlayerColumns follows, so
 * tables and inserted rows agree. The meta table holds both the schema version and the change
 * counter.
 */
#include "store/archive.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "store/archive_internal.h"

namespace kwstore {

namespace {

using kwstats::kPlayerSums;
using kwstats::PlayerTotals;

// ---- the schema ------------------------------------------------------------------------

// A column per player sum the tables were made with, of `type` (the records' INTEGER; the
// totals kept ahead BIGINT, 64 bits on every store).
std::string SumColumnsDefinition(const char* type) {
    // Stops at kSumsOfTheFirstTables: the later sums get their columns from TimeSumColumnsAdded,
    // and naming one in both places would add the same column twice.
    std::string columns;
    for (size_t i = 0; i < kSumsOfTheFirstTables; ++i) {
        if (!columns.empty()) columns += ",\n    ";
        columns += std::string(kPlayerSums[i].column) + " " + type + " NOT NULL";
    }
    return columns;
}

// The sums of time in play, added to both tables of sums (records before read them as 0).
std::string TimeSumColumnsAdded() {
    std::string script;
    for (size_t i = kSumsOfTheFirstTables; i < kPlayerSums.size(); ++i) {
        const std::string column = kPlayerSums[i].column;
        // The DEFAULT 0 is what lets a NOT NULL column be added to a table that already holds
        // rows.
        script += "ALTER TABLE match_players ADD COLUMN " + column + " INTEGER NOT NULL DEFAULT 0;\n";
        script += "ALTER TABLE player_totals ADD COLUMN " + column + " BIGINT NOT NULL DEFAULT 0;\n";
    }
    return script;
}

// Replaces the first occurrence only and returns a text without the marker unchanged, so Migrate
// can pass every script through all three replacements.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

}  // namespace

RowInserter::RowInserter(Database& database, std::string table, std::vector<std::string> columns)
    : database_(database),
      rowsPerStatement_(database.RowsPerInsert()),
      table_(std::move(table)),
      columns_(std::move(columns)) {}

// The row must hold one value per column, in the order of columns_; nothing here checks it. Values
// are laid end to end in pending_, and rows short of a full statement wait there until Flush.
void RowInserter::Add(std::vector<Value> row) {
    for (Value& value : row)
        pending_.push_back(std::move(value));
    if (++rows_ == rowsPerStatement_) Flush();
}

void RowInserter::Flush() {
    // An INSERT with no rows after VALUES is not valid SQL, so a flush with nothing pending does
    // nothing.
    if (rows_ == 0) return;
    std::string sql = "INSERT INTO " + table_ + " (";
    std::string marks = "(";
    // With two columns and three rows the statement ends in "VALUES (?, ?), (?, ?), (?, ?)" and
    // binds six values.
    for (size_t i = 0; i < columns_.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + columns_[i];
        marks += i == 0 ? "?" : ", ?";
    }
    sql += ") VALUES ";
    for (size_t row = 0; row < rows_; ++row)
        sql += (row == 0 ? "" : ", ") + marks + ")";
    database_.Execute(sql, pending_);
    pending_.clear();
    rows_ = 0;
}

// The order here is the order in which a row's values must be given to a RowInserter made with
// these columns.
std::vector<std::string> PlayerColumns() {
    std::vector<std::string> columns = {"match_id", "slot", "client_num", "name", "name_as_sent",
                                        "team"};
    for (const kwstats::PlayerSumField& field : kPlayerSums)
        columns.emplace_back(field.column);
    columns.emplace_back("sums");
    return columns;
}

// The first call inserts 1 and later ones add 1 to the stored value. It opens no transaction, so
// within the caller's the count is kept or rolled back together with the change.
void CountChange(Database& database) {
    database.Execute(
        "INSERT INTO meta (key, value) VALUES ('changes', 1) "
        "ON CONFLICT (key) DO UPDATE SET value = meta.value + 1");
}

int64_t Archive::Changes() {
    const std::vector<Row> rows = database_->Query("SELECT value FROM meta WHERE key = 'changes'");
    return rows.empty() ? 0 : rows[0].Integer(0);
}

int SchemaVersion(Database& database) {
    const std::vector<std::string> tables = database.Tables();
    if (std::find(tables.begin(), tables.end(), "meta") == tables.end()) {
        // Tables without meta belong to something else; throwing here keeps Migrate from running
        // its scripts on them.
        if (!tables.empty())
            throw StoreError(database.Name() + ": not an archive (a database of something else)");
        return 0;
    }
    const std::vector<Row> rows =
        database.Query("SELECT value FROM meta WHERE key = 'schema_version'");
    return rows.empty() ? 0 : static_cast<int>(rows[0].Integer(0));
}

void Migrate(Database& database, int upTo) {
    const std::vector<const char*>& migrations = database.Migrations();
    const int latest = static_cast<int>(migrations.size());
    if (upTo < 0 || upTo > latest) upTo = latest;
    // Checked before and again under the write lock, which another indexer creating the
    // schema at the same moment holds until it is done.
    int version = SchemaVersion(database);
    if (version > latest)
        throw StoreError(database.Name() + ": made by a newer kettlewick-stats (schema version " +
                         std::to_string(version) + ", this one knows " + std::to_string(latest) +
                         "); left unchanged");
    // An up-to-date database takes no write lock, and a read-only one is left as it is without an
    // error, which Open then detects by its version.
    if (version >= upTo || !database.Writable()) return;
    Transaction transaction(database, Transaction::Kind::Write);
    version = SchemaVersion(database);
    if (version > latest)
        throw StoreError(database.Name() + ": made by a newer kettlewick-stats (schema version " +
                         std::to_string(version) + "); left unchanged");
    // The script at index next - 1 leads to version next: from version 2 to 4, indexes 2 and 3
    // run.
    for (int next = version + 1; next <= upTo; ++next) {
        database.Script(Replaced(
            Replaced(Replaced(migrations[static_cast<size_t>(next - 1)], "@SUMS@",
                              SumColumnsDefinition("INTEGER")),
                     "@TOTALS@", SumColumnsDefinition("BIGINT")),
            "@TIME_SUMS@", TimeSumColumnsAdded()));
    }
    // The totals are made once the tables have every column of the sums they add up.
    if (version < kRollupsVersion && upTo >= kRollupsVersion) {
        if (upTo < latest)
            throw StoreError(database.Name() + ": the totals are made only with every migration");
        RebuildRollups(database);
    }
    if (version < kPositionsVersion && upTo >= kPositionsVersion) FillObituaryPositions(database);
    // Written in the same transaction as the scripts, so a failure before the commit leaves
    // neither new tables nor a new number.
    database.Execute(
        "INSERT INTO meta (key, value) VALUES ('schema_version', ?) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        {int64_t{upTo}});
    transaction.Commit();
}

Archive Archive::Open(const std::string& location, const OpenOptions& options) {
    std::unique_ptr<Database> database = OpenDatabase(location, options);
    Migrate(*database);
    const int version = SchemaVersion(*database);
    const int latest = static_cast<int>(database->Migrations().size());
    // Version 0 is also below the latest, so it is tested first to get its own message.
    if (version == 0)
        throw StoreError(location +
                         ": an empty database, not an archive yet; `kettlewick-stats "
                         "index` makes one");
    if (version < latest)
        throw StoreError(location + ": an archive of an older schema (version " +
                         std::to_string(version) +
                         "); open it for writing once (index) to "
                         "bring it up to date");
    return Archive(std::move(database));
}

}  // namespace kwstore
