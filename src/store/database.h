// The storage layer of the archive: one connection to a database, behind one small
// interface. The archive (store/archive.h) writes its queries once, in SQL that every
// database here understands, with `?` for each parameter; a database owns what differs:
// its table definitions, how it opens and locks, and how it compares text (byte by byte,
// as the summary sorts names).
//
// Every value travels as a parameter, never inside SQL text.

#ifndef KETTLEWICK_STORE_DATABASE_H_
#define KETTLEWICK_STORE_DATABASE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kwstore {

// A failure of the database (it cannot be opened, is not one, is locked, is full, is of a
// newer schema, refuses a write): the message is one line for people, naming the database
// and never a password. `Refused()` tells a statement's values that the database would not
// take (a constraint, a value out of its range) from a fault of the database itself: the
// first fails one demo, the second stops the work.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    enum class Kind { Fault, Refused };
    StoreError(const std::string& message, Kind kind) : std::runtime_error(message), kind_(kind) {}
    bool Refused() const { return kind_ == Kind::Refused; }

  private:
    Kind kind_ = Kind::Fault;
};

struct Blob {
    std::string bytes;
};

// A parameter or a result cell: NULL, an integer, text or bytes.
using Value = std::variant<std::monostate, int64_t, std::string, Blob>;

struct Row {
    std::vector<Value> cells;

    bool IsNull(size_t column) const {
        return std::holds_alternative<std::monostate>(cells[column]);
    }
    // The integer of a cell; 0 for NULL.
    int64_t Integer(size_t column) const;
    // The text (or bytes) of a cell; empty for NULL.
    const std::string& Text(size_t column) const;
};

enum class OpenMode {
    ReadOnly,   // queries only: a read-only file or folder answers them
    ReadWrite,  // creates the database and its tables when missing, applies migrations
};

struct OpenOptions {
    OpenMode mode = OpenMode::ReadOnly;
    int lockTimeoutMs = 60000;  // how long a writer waits for another writer's lock
    int64_t maxPages = 0;       // SQLite: when not 0, the database may grow to so many pages only
    int connectTimeoutSeconds = 10;  // PostgreSQL: how long to wait for the server to answer
};

class Database {
  public:
    virtual ~Database() = default;

    // Runs one statement with its parameters and returns every row it gives.
    std::vector<Row> Query(std::string_view sql, const std::vector<Value>& parameters = {});

    // Runs one statement and passes each row it gives to `each` as it comes, so that a scan
    // of many rows holds one at a time. The row is valid during the call only.
    virtual void ForEach(std::string_view sql, const std::vector<Value>& parameters,
                         const std::function<void(const Row&)>& each) = 0;

    // Runs one statement that gives no rows; returns the rows it changed.
    virtual int64_t Execute(std::string_view sql, const std::vector<Value>& parameters = {}) = 0;

    // A write transaction: taken at once (waiting for another writer at most the lock
    // timeout), so that what it reads stays true until it commits.
    virtual void BeginWrite() = 0;
    // A read transaction: every query until Commit sees one state of the database.
    virtual void BeginRead() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;  // never throws

    // Whether the database was opened for writing.
    virtual bool Writable() const = 0;

    // The name that stands for the database in messages (a path; never a password).
    virtual const std::string& Name() const = 0;

    // A consistent copy of the whole database, written to a new file at `path`.
    virtual void Backup(const std::string& path) = 0;

    // Runs several statements separated by ';' (table definitions), no parameters.
    virtual void Script(std::string_view sql) = 0;

    // Within a write transaction: a point to roll back to, so that the values of one demo
    // the database refuses undo that demo's writes and leave the transaction usable.
    void Savepoint() { Script("SAVEPOINT one_demo"); }
    void ReleaseSavepoint() { Script("RELEASE SAVEPOINT one_demo"); }
    void RollbackToSavepoint() { Script("ROLLBACK TO SAVEPOINT one_demo"); }

    // How many rows one INSERT statement should carry: many for a server (one round trip
    // for many rows), one for an embedded database (no round trip to save).
    virtual size_t RowsPerInsert() const = 0;

    // Whether a GROUP BY costs less than sending every row it groups: a server adds rows up
    // in a hash table and sends the groups; an embedded database sorts every row first,
    // which costs more than reading them.
    virtual bool GroupsCheaply() const = 0;

    // After many rows were written: lets the database refresh what its planner knows of
    // the tables, so that queries keep their fast plans.
    virtual void Optimize() = 0;

    // After rows were written into `table` with ids of their own (a copy): the ids the
    // table gives next follow the largest of them.
    virtual void ResumeIds(const std::string& table) = 0;

    // The names of the tables in the database.
    virtual std::vector<std::string> Tables() = 0;

    // This database's table definitions: the scripts that bring the schema from version
    // n - 1 to n, the first one first.
    virtual const std::vector<const char*>& Migrations() const = 0;
};

// Opens the database at `location`: a PostgreSQL connection URI (postgresql://... or
// postgres://...; "postgresql://" alone takes everything from the PG* environment variables,
// as libpq does), else a SQLite file. Throws StoreError with one clear line that never holds
// a password.
std::unique_ptr<Database> OpenDatabase(const std::string& location, const OpenOptions& options);

bool IsPostgresUri(std::string_view location);
std::unique_ptr<Database> OpenSqlite(const std::string& location, const OpenOptions& options);
std::unique_ptr<Database> OpenPostgres(const std::string& uri, const OpenOptions& options);

// A transaction that rolls back unless committed.
class Transaction {
  public:
    enum class Kind { Read, Write };
    Transaction(Database& database, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

  private:
    Database& database_;
    bool open_ = true;
};

}  // namespace kwstore

#endif  // KETTLEWICK_STORE_DATABASE_H_
