// The archive on SQLite: one file, written ahead through its log (WAL) so that readers
// never wait for a writer and a process killed at any moment leaves every transaction
// whole or absent. Text compares byte by byte (SQLite's BINARY collation, its default).

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "store/database.h"

namespace kwstore {

namespace {

// The tables, version by version. The figures of a match are kept together on disk (tables
// without row ids, ordered by their keys), so that a scan meets each match's rows at once.
// The sums of a player in a match are one column each, as
// the table of player sums names them: they are added to the first version's table by
// the archive (SumColumnsDefinition), and a sum added later to that table needs a version here that
// adds its column.
const std::vector<const char*> kSqliteMigrations = {
    // 1: matches, the paths they were read from, players' sums, obituaries, aliases.
    R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE matches (
    id INTEGER PRIMARY KEY,
    hash TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    played INTEGER NOT NULL,
    error TEXT NOT NULL,
    server TEXT NOT NULL,
    gamename TEXT NOT NULL,
    mod TEXT NOT NULL,
    map TEXT NOT NULL,
    server_id INTEGER,
    first_server_time INTEGER,
    last_server_time INTEGER,
    played_at INTEGER NOT NULL,
    played_at_source TEXT NOT NULL,
    figures_version INTEGER NOT NULL,
    engine_version TEXT NOT NULL,
    first_path TEXT NOT NULL,
    indexed_at INTEGER NOT NULL,
    outcome BLOB NOT NULL
);
CREATE INDEX matches_played_at ON matches (played_at, hash);
CREATE TABLE paths (
    path TEXT PRIMARY KEY,
    match_id INTEGER NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    inode INTEGER NOT NULL
);
CREATE INDEX paths_match ON paths (match_id);
CREATE TABLE match_players (
    match_id INTEGER NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    slot INTEGER NOT NULL,
    client_num INTEGER,
    name TEXT NOT NULL,
    name_as_sent TEXT NOT NULL,
    team INTEGER NOT NULL,
    @SUMS@,
    sums BLOB NOT NULL,
    PRIMARY KEY (match_id, slot)
) WITHOUT ROWID;
CREATE INDEX match_players_name ON match_players (name);
CREATE TABLE match_weapons (
    match_id INTEGER NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    slot INTEGER NOT NULL,
    weapon INTEGER NOT NULL,
    shots INTEGER NOT NULL,
    hits INTEGER NOT NULL,
    headshots INTEGER NOT NULL,
    firing_time_ms INTEGER NOT NULL,
    damage INTEGER NOT NULL,
    PRIMARY KEY (match_id, slot, weapon)
) WITHOUT ROWID;
CREATE TABLE match_means (
    match_id INTEGER NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    slot INTEGER NOT NULL,
    means INTEGER NOT NULL,
    kills INTEGER NOT NULL,
    deaths INTEGER NOT NULL,
    selfkills INTEGER NOT NULL,
    PRIMARY KEY (match_id, slot, means)
) WITHOUT ROWID;
CREATE TABLE obituaries (
    match_id INTEGER NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    server_time INTEGER NOT NULL,
    attacker_slot INTEGER NOT NULL,
    victim_slot INTEGER NOT NULL,
    means INTEGER NOT NULL,
    PRIMARY KEY (match_id, seq)
) WITHOUT ROWID;
CREATE TABLE aliases (other TEXT PRIMARY KEY, name TEXT NOT NULL)
)sql",
    // 2: recordings of one match: which of them is counted.
    R"sql(
ALTER TABLE matches ADD COLUMN counted INTEGER NOT NULL DEFAULT 1;
CREATE INDEX matches_recording ON matches (server, map, server_id)
)sql",
    // 3: demos uploaded to the site, queued until played.
    R"sql(
CREATE TABLE uploads (
    id INTEGER PRIMARY KEY,
    hash TEXT NOT NULL,
    name TEXT NOT NULL,
    state TEXT NOT NULL,
    error TEXT NOT NULL DEFAULT '',
    received_at INTEGER NOT NULL
);
CREATE INDEX uploads_state ON uploads (state, id)
)sql",
    // 4: nothing to do here: texts were always kept as the bytes they are (on PostgreSQL,
    // version 4 brings texts to that form).
    "SELECT 1",
    // 5: totals kept ahead per player (every counted match), filled when it is made.
    R"sql(
CREATE TABLE player_totals (
    name TEXT PRIMARY KEY,
    demos INTEGER NOT NULL,
    latest_at INTEGER NOT NULL,
    latest_hash TEXT NOT NULL,
    latest_slot INTEGER NOT NULL,
    name_as_sent TEXT NOT NULL,
    @TOTALS@
)
)sql",
    // 6: time in play, and the damage and kills over it, in both tables of sums.
    "@TIME_SUMS@",
    // 7: where attacker and victim stood (whole units, rounded down; NULL when the snapshot
    // did not hold him), filled from each match's stored outcome; and per match where
    // living players stood (batch/plan.h, EncodeOccupancy), kept when it is played, with
    // its sum per map over the counted matches kept ahead (as the players' totals are).
    R"sql(
ALTER TABLE obituaries ADD COLUMN attacker_x INTEGER;
ALTER TABLE obituaries ADD COLUMN attacker_y INTEGER;
ALTER TABLE obituaries ADD COLUMN attacker_z INTEGER;
ALTER TABLE obituaries ADD COLUMN victim_x INTEGER;
ALTER TABLE obituaries ADD COLUMN victim_y INTEGER;
ALTER TABLE obituaries ADD COLUMN victim_z INTEGER;
CREATE TABLE match_occupancy (
    match_id INTEGER PRIMARY KEY REFERENCES matches (id) ON DELETE CASCADE,
    samples INTEGER NOT NULL,
    cells BLOB NOT NULL
);
CREATE TABLE map_occupancy (map TEXT PRIMARY KEY, matches INTEGER NOT NULL, cells BLOB NOT NULL)
)sql",
};

class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(std::string path, const OpenOptions& options)
        : path_(std::move(path)), options_(options) {
        try {
            Open(false);
        } catch (...) {
            Close();  // the destructor of a half-made object does not run
            throw;
        }
    }

    ~SqliteDatabase() override { Close(); }

    void ForEach(std::string_view sql, const std::vector<Value>& parameters,
                 const std::function<void(const Row&)>& each) override {
        sqlite3_stmt* statement = Prepared(sql, parameters);
        // The statement is reset however this ends, so that it holds no read lock.
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset() { sqlite3_reset(statement); }
        } reset{statement};
        Row row;
        for (;;) {
            const int status = sqlite3_step(statement);
            if (status == SQLITE_DONE) break;
            if (status != SQLITE_ROW) Fail(status, "cannot read");
            // Cells are overwritten in place, so that a long scan reuses their strings.
            const int columns = sqlite3_column_count(statement);
            row.cells.resize(static_cast<size_t>(columns));
            for (int column = 0; column < columns; ++column) {
                Value& cell = row.cells[static_cast<size_t>(column)];
                switch (sqlite3_column_type(statement, column)) {
                    case SQLITE_NULL:
                        cell = std::monostate{};
                        break;
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT:
                        cell = static_cast<int64_t>(sqlite3_column_int64(statement, column));
                        break;
                    case SQLITE_BLOB: {
                        const void* data = sqlite3_column_blob(statement, column);
                        const auto size =
                            static_cast<size_t>(sqlite3_column_bytes(statement, column));
                        if (!std::holds_alternative<Blob>(cell)) cell = Blob{};
                        std::get<Blob>(cell).bytes.assign(static_cast<const char*>(data), size);
                        break;
                    }
                    default: {
                        const unsigned char* text = sqlite3_column_text(statement, column);
                        const auto size =
                            static_cast<size_t>(sqlite3_column_bytes(statement, column));
                        if (!std::holds_alternative<std::string>(cell)) cell = std::string();
                        std::get<std::string>(cell).assign(reinterpret_cast<const char*>(text),
                                                           size);
                    }
                }
            }
            each(row);
        }
    }

    int64_t Execute(std::string_view sql, const std::vector<Value>& parameters) override {
        sqlite3_stmt* statement = Prepared(sql, parameters);
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        sqlite3_reset(statement);
        if (status != SQLITE_DONE) Fail(status, "cannot write");
        return sqlite3_changes64(db_);
    }

    void BeginWrite() override {
        if (options_.mode != OpenMode::ReadWrite)
            throw StoreError(path_ + ": opened for reading only");
        Run("BEGIN IMMEDIATE");
    }
    void BeginRead() override { Run("BEGIN DEFERRED"); }
    void Commit() override { Run("COMMIT"); }
    void Rollback() override {
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    bool Writable() const override { return options_.mode == OpenMode::ReadWrite; }
    const std::string& Name() const override { return path_; }

    void Backup(const std::string& path) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            throw StoreError(path + ": already exists; a backup is written to a new file");
        Execute("VACUUM INTO ?", {std::string(path)});
    }

    void Script(std::string_view sql) override { Run(std::string(sql)); }

    // The archive's queries get their plans from the tables' keys and indexes alone here:
    // statistics would cost a run its time for nothing.
    void Optimize() override {}

    // An INTEGER PRIMARY KEY gives the largest id + 1 by itself.
    void ResumeIds(const std::string&) override {}

    bool GroupsCheaply() const override { return false; }

    size_t RowsPerInsert() const override { return 1; }

    std::vector<std::string> Tables() override {
        std::vector<std::string> names;
        for (const Row& row : Query("SELECT name FROM sqlite_schema WHERE type = 'table'", {}))
            names.push_back(row.Text(0));
        return names;
    }

    const std::vector<const char*>& Migrations() const override { return kSqliteMigrations; }

  private:
    void Close() {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        statements_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    void Open(bool immutable) {
        const bool writable = options_.mode == OpenMode::ReadWrite;
        if (!writable) {
            struct stat info {};
            if (::stat(path_.c_str(), &info) != 0)
                throw StoreError(path_ + ": no archive here (" + std::strerror(errno) +
                                 "); `kettlewick-stats index` makes one");
        }
        int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                    (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
        // A path is taken as a path, whatever characters it holds: as a URI with every
        // byte that could mean something to the URI parser escaped.
        std::string uri = "file:" + EscapedPath(path_);
        if (immutable) uri += "?immutable=1";
        const int status = sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr);
        if (status != SQLITE_OK) Fail(status, "cannot open");
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, options_.lockTimeoutMs);
        if (options_.maxPages > 0)
            Run("PRAGMA max_page_count = " + std::to_string(options_.maxPages));
        // The first read tells whether this is a database at all.
        try {
            Run("PRAGMA foreign_keys = ON");
            if (writable) {
                Run("PRAGMA journal_mode = WAL");
                Run("PRAGMA synchronous = NORMAL");
            } else {
                Query("SELECT count(*) FROM sqlite_schema", {});
            }
        } catch (const StoreError&) {
            // A WAL database in a folder that cannot be written: its shared-memory file
            // cannot be made, but nothing can write it either, so it is read as it is.
            const int code = sqlite3_errcode(db_) & 0xff;
            if (!writable && !immutable && (code == SQLITE_CANTOPEN || code == SQLITE_READONLY)) {
                Close();
                Open(true);
                return;
            }
            throw;
        }
    }

    static std::string EscapedPath(const std::string& path) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string escaped;
        for (const char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '?' || byte == '#' || byte == '%' || byte < 0x20 || byte >= 0x7f) {
                escaped += '%';
                escaped += kHex[byte >> 4];
                escaped += kHex[byte & 15];
            } else {
                escaped += c;
            }
        }
        // A path that begins with two slashes would name an authority.
        if (escaped.rfind("//", 0) == 0) escaped = "///" + escaped.substr(2);
        return escaped;
    }

    void Run(const std::string& sql) {
        char* message = nullptr;
        const int status = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        sqlite3_free(message);
        if (status != SQLITE_OK) Fail(status, "cannot run its statements");
    }

    sqlite3_stmt* Prepared(std::string_view sql, const std::vector<Value>& parameters) {
        auto found = statements_.find(std::string(sql));
        sqlite3_stmt* statement = nullptr;
        if (found != statements_.end()) {
            statement = found->second;
        } else {
            const int status = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                                  SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
            if (status != SQLITE_OK) Fail(status, "cannot read");
            statements_.emplace(std::string(sql), statement);
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (size_t i = 0; i < parameters.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const Value& value = parameters[i];
            if (const auto* integer = std::get_if<int64_t>(&value)) {
                sqlite3_bind_int64(statement, at, *integer);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                sqlite3_bind_text64(statement, at, text->data(), text->size(), SQLITE_TRANSIENT,
                                    SQLITE_UTF8);
            } else if (const auto* blob = std::get_if<Blob>(&value)) {
                sqlite3_bind_blob64(statement, at, blob->bytes.data(), blob->bytes.size(),
                                    SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(statement, at);
            }
        }
        return statement;
    }

    [[noreturn]] void Fail(int status, const char* what) {
        const int code = status & 0xff;
        std::string message;
        switch (code) {
            case SQLITE_NOTADB:
                message = path_ + ": not an archive (the file is not a database)";
                break;
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                message = path_ + ": locked by another process for longer than " +
                          std::to_string(options_.lockTimeoutMs / 1000) + " s (--lock-timeout)";
                break;
            case SQLITE_FULL:
                message = path_ + ": the disk (or the database's size limit) is full";
                break;
            case SQLITE_READONLY:
                message = path_ + ": cannot be written (read-only)";
                break;
            case SQLITE_CORRUPT:
                message = path_ + ": the database is damaged";
                break;
            case SQLITE_CONSTRAINT:
            case SQLITE_TOOBIG:
            case SQLITE_MISMATCH:
                // The statement's values, not the database: the caller may go on without them.
                throw StoreError(path_ + ": refused: " +
                                     (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(status)),
                                 StoreError::Kind::Refused);
            default:
                message = path_ + ": " + what + ": " +
                          (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(status));
        }
        throw StoreError(message);
    }

    std::string path_;
    OpenOptions options_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& location, const OpenOptions& options) {
    return std::make_unique<SqliteDatabase>(location, options);
}

}  // namespace kwstore
