/*
 * Holds what both databases share: reading cells, collecting rows, ending a transaction with its
 * scope, and choosing PostgreSQL or SQLite by the form of the location.
 */
#include "store/database.h"

namespace kwstore {

// Text and bytes give 0 as well, without an error.
int64_t Row::Integer(size_t column) const {
    if (const auto* integer = std::get_if<int64_t>(&cells[column])) return *integer;
    return 0;
}

const std::string& Row::Text(size_t column) const {
    // Static, so that the reference returned for a NULL or an integer outlives the call.
    static const std::string kEmpty;
    if (const auto* text = std::get_if<std::string>(&cells[column])) return *text;
    if (const auto* blob = std::get_if<Blob>(&cells[column])) return blob->bytes;
    return kEmpty;
}

Transaction::Transaction(Database& database, Kind kind) : database_(database) {
    if (kind == Kind::Write) {
        database_.BeginWrite();
    } else {
        database_.BeginRead();
    }
}

Transaction::~Transaction() {
    if (open_) database_.Rollback();
}

void Transaction::Commit() {
    database_.Commit();
    // Reached only when Commit did not throw; after a failed one the destructor still rolls back.
    open_ = false;
}

std::vector<Row> Database::Query(std::string_view sql, const std::vector<Value>& parameters) {
    std::vector<Row> rows;
    ForEach(sql, parameters, [&rows](const Row& row) { rows.push_back(row); });
    return rows;
}

std::unique_ptr<Database> OpenDatabase(const std::string& location, const OpenOptions& options) {
    if (IsPostgresUri(location)) return OpenPostgres(location, options);
    return OpenSqlite(location, options);
}

}  // namespace kwstore
