// The archive on a PostgreSQL server, through libpq (no client program is needed). Many
// processes on many machines write one archive at once: each write transaction first takes
// one advisory lock of the archive's, so that writers take turns as they do on SQLite while
// readers never wait (each query sees one snapshot). Texts are whatever bytes a demo, a file
// system or a command line gave (names as sent are often Latin-1, or no encoding at all),
// while the server keeps text in its encoding and refuses bytes that are not valid in it:
// each byte is kept as the character of the same number (as ISO 8859-1 reads bytes), which
// is valid in every database, keeps every byte, and compares in byte order under COLLATE "C"
// (UTF-8 orders characters by number), as SQLite compares the bytes and the summary sorts
// names. Passwords come from the URI, PGPASSWORD or ~/.pgpass, as
// libpq reads them, and never appear in a message: the archive is named by user, host, port
// and database only.

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "store/database.h"

namespace kwstore {

namespace {

// The key of the advisory lock that writers of an archive take in turn.
constexpr int64_t kWriterLock = 0x6b77617263;  // "kwarc"

// Column types whose text is a whole number.
constexpr unsigned kInt8 = 20, kInt2 = 21, kInt4 = 23, kNumeric = 1700, kBool = 16;
constexpr unsigned kBytea = 17;

const std::vector<const char*> kPostgresMigrations = {
    // 1: matches, the paths they were read from, players' sums, obituaries, aliases.
    R"sql(
CREATE TABLE meta (key TEXT COLLATE "C" PRIMARY KEY, value BIGINT NOT NULL);
CREATE TABLE matches (
    id BIGSERIAL PRIMARY KEY,
    hash TEXT COLLATE "C" NOT NULL UNIQUE,
    size BIGINT NOT NULL,
    played BIGINT NOT NULL,
    error TEXT COLLATE "C" NOT NULL,
    server TEXT COLLATE "C" NOT NULL,
    gamename TEXT COLLATE "C" NOT NULL,
    mod TEXT COLLATE "C" NOT NULL,
    map TEXT COLLATE "C" NOT NULL,
    server_id BIGINT,
    first_server_time BIGINT,
    last_server_time BIGINT,
    played_at BIGINT NOT NULL,
    played_at_source TEXT COLLATE "C" NOT NULL,
    figures_version BIGINT NOT NULL,
    engine_version TEXT COLLATE "C" NOT NULL,
    first_path TEXT COLLATE "C" NOT NULL,
    indexed_at BIGINT NOT NULL,
    outcome BYTEA NOT NULL
);
CREATE INDEX matches_played_at ON matches (played_at, hash);
CREATE TABLE paths (
    path TEXT COLLATE "C" PRIMARY KEY,
    match_id BIGINT NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    size BIGINT NOT NULL,
    mtime_ns BIGINT NOT NULL,
    inode BIGINT NOT NULL
);
CREATE INDEX paths_match ON paths (match_id);
CREATE TABLE match_players (
    match_id BIGINT NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    slot BIGINT NOT NULL,
    client_num BIGINT,
    name TEXT COLLATE "C" NOT NULL,
    name_as_sent TEXT COLLATE "C" NOT NULL,
    team BIGINT NOT NULL,
    @SUMS@,
    sums BYTEA NOT NULL,
    PRIMARY KEY (match_id, slot)
);
CREATE INDEX match_players_name ON match_players (name);
CREATE TABLE match_weapons (
    match_id BIGINT NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    slot BIGINT NOT NULL,
    weapon BIGINT NOT NULL,
    shots BIGINT NOT NULL,
    hits BIGINT NOT NULL,
    headshots BIGINT NOT NULL,
    firing_time_ms BIGINT NOT NULL,
    damage BIGINT NOT NULL,
    PRIMARY KEY (match_id, slot, weapon)
);
CREATE TABLE match_means (
    match_id BIGINT NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    slot BIGINT NOT NULL,
    means BIGINT NOT NULL,
    kills BIGINT NOT NULL,
    deaths BIGINT NOT NULL,
    selfkills BIGINT NOT NULL,
    PRIMARY KEY (match_id, slot, means)
);
CREATE TABLE obituaries (
    match_id BIGINT NOT NULL REFERENCES matches (id) ON DELETE CASCADE,
    seq BIGINT NOT NULL,
    server_time BIGINT NOT NULL,
    attacker_slot BIGINT NOT NULL,
    victim_slot BIGINT NOT NULL,
    means BIGINT NOT NULL,
    PRIMARY KEY (match_id, seq)
);
CREATE TABLE aliases (other TEXT COLLATE "C" PRIMARY KEY, name TEXT COLLATE "C" NOT NULL);
CREATE FUNCTION instr(TEXT, TEXT) RETURNS BIGINT AS 'SELECT strpos($1, $2)'
    LANGUAGE SQL IMMUTABLE STRICT
)sql",
    // 2: recordings of one match: which of them is counted.
    R"sql(
ALTER TABLE matches ADD COLUMN counted BIGINT NOT NULL DEFAULT 1;
CREATE INDEX matches_recording ON matches (server, map, server_id)
)sql",
    // 3: demos uploaded to the site, queued until played.
    R"sql(
CREATE TABLE uploads (
    id BIGSERIAL PRIMARY KEY,
    hash TEXT COLLATE "C" NOT NULL,
    name TEXT COLLATE "C" NOT NULL,
    state TEXT COLLATE "C" NOT NULL,
    error TEXT COLLATE "C" NOT NULL DEFAULT '',
    received_at BIGINT NOT NULL
);
CREATE INDEX uploads_state ON uploads (state, id)
)sql",    // 4: texts as bytes, one character per byte. Before, texts were sent as UTF-8 and a
    // byte that was not valid in it stopped the write; what is stored is brought to the new
    // form (only rows with a character beyond ASCII change).
    R"sql(
UPDATE matches SET error = convert_from(convert_to(error, 'UTF8'), 'LATIN1'),
    server = convert_from(convert_to(server, 'UTF8'), 'LATIN1'),
    gamename = convert_from(convert_to(gamename, 'UTF8'), 'LATIN1'),
    mod = convert_from(convert_to(mod, 'UTF8'), 'LATIN1'),
    map = convert_from(convert_to(map, 'UTF8'), 'LATIN1'),
    first_path = convert_from(convert_to(first_path, 'UTF8'), 'LATIN1')
WHERE octet_length(error || server || gamename || mod || map || first_path) <>
      char_length(error || server || gamename || mod || map || first_path);
UPDATE paths SET path = convert_from(convert_to(path, 'UTF8'), 'LATIN1')
WHERE octet_length(path) <> char_length(path);
UPDATE match_players SET name = convert_from(convert_to(name, 'UTF8'), 'LATIN1'),
    name_as_sent = convert_from(convert_to(name_as_sent, 'UTF8'), 'LATIN1')
WHERE octet_length(name || name_as_sent) <> char_length(name || name_as_sent);
UPDATE aliases SET other = convert_from(convert_to(other, 'UTF8'), 'LATIN1'),
    name = convert_from(convert_to(name, 'UTF8'), 'LATIN1')
WHERE octet_length(other || name) <> char_length(other || name);
UPDATE uploads SET name = convert_from(convert_to(name, 'UTF8'), 'LATIN1'),
    error = convert_from(convert_to(error, 'UTF8'), 'LATIN1')
WHERE octet_length(name || error) <> char_length(name || error)
)sql",
    // 5: totals kept ahead per player (every counted match), filled when it is made.
    R"sql(
CREATE TABLE player_totals (
    name TEXT COLLATE "C" PRIMARY KEY,
    demos BIGINT NOT NULL,
    latest_at BIGINT NOT NULL,
    latest_hash TEXT COLLATE "C" NOT NULL,
    latest_slot BIGINT NOT NULL,
    name_as_sent TEXT COLLATE "C" NOT NULL,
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
ALTER TABLE obituaries ADD COLUMN attacker_x BIGINT;
ALTER TABLE obituaries ADD COLUMN attacker_y BIGINT;
ALTER TABLE obituaries ADD COLUMN attacker_z BIGINT;
ALTER TABLE obituaries ADD COLUMN victim_x BIGINT;
ALTER TABLE obituaries ADD COLUMN victim_y BIGINT;
ALTER TABLE obituaries ADD COLUMN victim_z BIGINT;
CREATE TABLE match_occupancy (
    match_id BIGINT PRIMARY KEY REFERENCES matches (id) ON DELETE CASCADE,
    samples BIGINT NOT NULL,
    cells BYTEA NOT NULL
);
CREATE TABLE map_occupancy (map TEXT COLLATE "C" PRIMARY KEY, matches BIGINT NOT NULL, cells BYTEA NOT NULL)
)sql",
};

// "?" placeholders as "$1", "$2", ... (the archive's SQL has no "?" inside literals).
std::string Numbered(std::string_view sql) {
    std::string numbered;
    int next = 1;
    for (const char c : sql) {
        if (c == '?') {
            numbered += "$" + std::to_string(next++);
        } else {
            numbered += c;
        }
    }
    return numbered;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string FirstLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    const size_t end = line.find('\n');
    if (end != std::string::npos) line.resize(end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// Text with %XX decoded where XX is hex; other bytes as they are.
std::string PercentDecoded(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The passwords a connection URI holds (after "user:" and as ?password=), as written and
// decoded: libpq's message about a URI it cannot read may quote a part of it, or all of it.
std::vector<std::string> PasswordsOf(const std::string& uri) {
    std::vector<std::string> found;
    const size_t scheme = uri.find("://");
    if (scheme == std::string::npos) return found;
    const size_t start = scheme + 3;
    const size_t end = std::min(uri.find_first_of("/?", start), uri.size());
    const std::string authority = uri.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const size_t colon = authority.find(':');
        if (colon < at) found.push_back(authority.substr(colon + 1, at - colon - 1));
    }
    for (size_t mark = uri.find('?', start); mark != std::string::npos;) {
        const size_t next = uri.find('&', mark + 1);
        const std::string pair =
            uri.substr(mark + 1, next == std::string::npos ? std::string::npos : next - mark - 1);
        if (pair.rfind("password=", 0) == 0) found.push_back(pair.substr(9));
        mark = next;
    }
    const size_t written = found.size();
    for (size_t i = 0; i < written; ++i) found.push_back(PercentDecoded(found[i]));
    std::erase_if(found, [](const std::string& password) { return password.empty(); });
    return found;
}

// A message of libpq's with every password of `uri` replaced by "***".
std::string WithoutPasswords(std::string message, const std::string& uri) {
    for (const std::string& password : PasswordsOf(uri)) {
        for (size_t at = message.find(password); at != std::string::npos;
             at = message.find(password, at + 3))
            message.replace(at, password.size(), "***");
    }
    return message;
}

// Bytes as the server keeps them: each byte the character of its number, in UTF-8 (the
// connection's encoding); ASCII stays as it is.
void AppendForServer(std::string_view bytes, std::string& into) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            into += c;
        } else {
            into += static_cast<char>(0xc0 | byte >> 6);
            into += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
}

// The bytes of text the server gave. A character beyond U+00FF (text not written in this
// form, by another program) keeps its UTF-8 bytes, so that nothing is lost.
void AssignFromServer(const char* text, size_t length, std::string& into) {
    into.clear();
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte == 0xc2 || byte == 0xc3) && i + 1 < length &&
            (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            into += static_cast<char>((byte & 0x03) << 6 |
                                      (static_cast<unsigned char>(text[i + 1]) & 0x3f));
            ++i;
        } else {
            into += text[i];
        }
    }
}

class PostgresDatabase final : public Database {
  public:
    PostgresDatabase(const std::string& uri, const OpenOptions& options) : options_(options) {
        const std::string timeout = std::to_string(options.connectTimeoutSeconds);
        // The URI's own settings win over these defaults: they come after.
        const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {timeout.c_str(), "kettlewick-stats", uri.c_str(), nullptr};
        connection_ = PQconnectdbParams(keywords, values, 1);
        name_ = DisplayName(uri);
        try {
            if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK)
                throw StoreError(name_ + ": cannot connect: " +
                                 WithoutPasswords(FirstLine(connection_ != nullptr
                                                                ? PQerrorMessage(connection_)
                                                                : "out of memory"),
                                                  uri));
            Run("SET client_min_messages = warning");
            // Texts travel in UTF-8 whatever the environment or the URI asked for.
            Run("SET client_encoding = 'UTF8'");
            if (options.mode != OpenMode::ReadWrite) Run("SET default_transaction_read_only = on");
            Run("SET lock_timeout = " + std::to_string(options.lockTimeoutMs));
        } catch (...) {
            PQfinish(connection_);  // the destructor of a half-made object does not run
            throw;
        }
    }

    ~PostgresDatabase() override { PQfinish(connection_); }

    void ForEach(std::string_view sql, const std::vector<Value>& parameters,
                 const std::function<void(const Row&)>& each) override {
        PGresult* result = ExecutePrepared(sql, parameters);
        const int rows = PQntuples(result);
        const int columns = PQnfields(result);
        Row row;
        row.cells.resize(static_cast<size_t>(columns));
        try {
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c)
                    Read(result, r, c, row.cells[static_cast<size_t>(c)]);
                each(row);
            }
        } catch (...) {
            PQclear(result);
            throw;
        }
        PQclear(result);
    }

    int64_t Execute(std::string_view sql, const std::vector<Value>& parameters) override {
        PGresult* result = ExecutePrepared(sql, parameters);
        const char* changed = PQcmdTuples(result);
        const int64_t count = changed != nullptr && *changed != '\0' ? std::atoll(changed) : 0;
        PQclear(result);
        return count;
    }

    void BeginWrite() override {
        if (options_.mode != OpenMode::ReadWrite) throw StoreError(name_ + ": opened for reading only");
        Run("BEGIN");
        // Writers take turns (a short wait, as on SQLite's write lock); readers never wait.
        Execute("SELECT pg_advisory_xact_lock(?)", {kWriterLock});
    }
    void BeginRead() override { Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    void Commit() override { Run("COMMIT"); }
    void Rollback() override {
        if (PQtransactionStatus(connection_) != PQTRANS_IDLE) PQclear(PQexec(connection_, "ROLLBACK"));
    }

    bool Writable() const override { return options_.mode == OpenMode::ReadWrite; }
    const std::string& Name() const override { return name_; }

    void Backup(const std::string&) override {
        throw StoreError(name_ + ": archive backup copies a SQLite archive; copy a PostgreSQL "
                                 "archive into a file with `kettlewick-stats archive copy`");
    }

    void Script(std::string_view sql) override { Run(std::string(sql)); }

    void Optimize() override { Run("ANALYZE"); }

    // A BIGSERIAL's sequence knows nothing of ids given by hand (setval of NULL, for an
    // empty table, changes nothing).
    void ResumeIds(const std::string& table) override {
        Query("SELECT setval(pg_get_serial_sequence(?, 'id'), max(id)) FROM " + table, {table});
    }

    bool GroupsCheaply() const override { return true; }

    size_t RowsPerInsert() const override { return 64; }

    std::vector<std::string> Tables() override {
        std::vector<std::string> names;
        for (const Row& row : Query("SELECT table_name::text FROM information_schema.tables "
                                    "WHERE table_schema = current_schema()", {}))
            names.push_back(row.Text(0));
        return names;
    }

    const std::vector<const char*>& Migrations() const override { return kPostgresMigrations; }

  private:
    // "postgresql://user@host:port/dbname" of what the connection reached, never the
    // password, whatever the URI held.
    std::string DisplayName(const std::string& uri) const {
        if (connection_ == nullptr) return "postgresql://";
        const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
        // A URI libpq could not read gives no parts: it stands for itself, less passwords.
        if (text(PQdb(connection_)).empty()) return WithoutPasswords(uri, uri);
        std::string host = text(PQhost(connection_));
        if (host.empty()) {
            host = "localhost";
        }
        return "postgresql://" + text(PQuser(connection_)) + "@" + host + ":" +
               text(PQport(connection_)) + "/" + text(PQdb(connection_));
    }

    void Run(const std::string& sql) {
        PGresult* result = PQexec(connection_, sql.c_str());
        Check(result);
        PQclear(result);
    }

    PGresult* ExecutePrepared(std::string_view sql, const std::vector<Value>& parameters) {
        auto found = statements_.find(std::string(sql));
        if (found == statements_.end()) {
            const std::string name = "s" + std::to_string(statements_.size());
            PGresult* prepared =
                PQprepare(connection_, name.c_str(), Numbered(sql).c_str(), 0, nullptr);
            Check(prepared);
            PQclear(prepared);
            found = statements_.emplace(std::string(sql), name).first;
        }
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values(parameters.size(), nullptr);
        std::vector<int> lengths(parameters.size(), 0);
        std::vector<int> formats(parameters.size(), 0);
        for (size_t i = 0; i < parameters.size(); ++i) {
            const Value& value = parameters[i];
            if (const auto* integer = std::get_if<int64_t>(&value)) {
                texts[i] = std::to_string(*integer);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                AppendForServer(*text, texts[i]);
            } else if (const auto* blob = std::get_if<Blob>(&value)) {
                texts[i] = blob->bytes;
                formats[i] = 1;  // bytes as they are
            } else {
                continue;  // NULL
            }
            values[i] = texts[i].data();
            lengths[i] = static_cast<int>(texts[i].size());
        }
        // Results come in binary: no text to parse, bytes as they are (a scan over every
        // record of a season moves a third of the data the text form would).
        PGresult* result = PQexecPrepared(connection_, found->second.c_str(),
                                          static_cast<int>(parameters.size()), values.data(),
                                          lengths.data(), formats.data(), 1);
        Check(result);
        return result;
    }

    static uint64_t BigEndian(const char* bytes, int size) {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    }

    // A whole number of the binary NUMERIC form (what SUM gives): base-10000 digits.
    static int64_t NumericValue(const char* bytes, int length) {
        if (length < 8) return 0;
        const auto digits = static_cast<int16_t>(BigEndian(bytes, 2));
        const auto weight = static_cast<int16_t>(BigEndian(bytes + 2, 2));
        const auto sign = static_cast<uint16_t>(BigEndian(bytes + 4, 2));
        uint64_t value = 0;
        for (int i = 0; i <= weight; ++i) {
            const uint64_t digit =
                i < digits && 8 + 2 * i + 2 <= length ? BigEndian(bytes + 8 + 2 * i, 2) : 0;
            value = value * 10000 + digit;
        }
        return sign == 0x4000 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    }

    static void Read(PGresult* result, int r, int c, Value& cell) {
        if (PQgetisnull(result, r, c) != 0) {
            cell = std::monostate{};
            return;
        }
        const char* bytes = PQgetvalue(result, r, c);
        const int length = PQgetlength(result, r, c);
        switch (PQftype(result, c)) {
            case kInt8:
            case kInt4:
            case kInt2: {
                // Sign-extended from its width.
                const int bits = 8 * length;
                const uint64_t raw = BigEndian(bytes, length);
                const uint64_t sign = bits < 64 ? uint64_t{1} << (bits - 1) : 0;
                cell = static_cast<int64_t>(bits < 64 ? (raw ^ sign) - sign : raw);
                break;
            }
            case kNumeric:
                cell = NumericValue(bytes, length);
                break;
            case kBool:
                cell = static_cast<int64_t>(length > 0 && bytes[0] != 0 ? 1 : 0);
                break;
            case kBytea: {
                if (!std::holds_alternative<Blob>(cell)) cell = Blob{};
                std::get<Blob>(cell).bytes.assign(bytes, static_cast<size_t>(length));
                break;
            }
            default:
                if (!std::holds_alternative<std::string>(cell)) cell = std::string();
                AssignFromServer(bytes, static_cast<size_t>(length), std::get<std::string>(cell));
        }
    }

    void Check(PGresult* result) {
        const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state != nullptr ? state : "";
        const std::string line =
            FirstLine(result != nullptr && *PQresultErrorMessage(result) != '\0'
                          ? PQresultErrorMessage(result)
                          : PQerrorMessage(connection_));
        std::string detail;  // quoting values as they were given
        AssignFromServer(line.data(), line.size(), detail);
        PQclear(result);
        std::string message;
        if (PQstatus(connection_) != CONNECTION_OK) {
            message = name_ + ": the connection to the server was lost (" + detail + ")";
        } else if (code == "55P03") {
            message = name_ + ": locked by another process for longer than " +
                      std::to_string(options_.lockTimeoutMs / 1000) + " s (--lock-timeout)";
        } else if (code == "53100") {
            message = name_ + ": the server's disk is full";
        } else if (code == "25006") {
            message = name_ + ": cannot be written (read-only)";
        } else if (code == "42501") {
            message = name_ + ": not allowed (" + detail +
                      "); docs/archive.md says which rights the archive needs";
        } else if (code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0 ||
                   code.rfind("54", 0) == 0) {
            // A data exception, a constraint or a limit: the statement's values, not the
            // database (in a transaction that a savepoint can bring back).
            throw StoreError(name_ + ": refused: " + detail, StoreError::Kind::Refused);
        } else {
            message = name_ + ": " + detail;
        }
        throw StoreError(message);
    }

    OpenOptions options_;
    PGconn* connection_ = nullptr;
    std::string name_;
    std::map<std::string, std::string, std::less<>> statements_;  // SQL: prepared name
};

}  // namespace

bool IsPostgresUri(std::string_view location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Database> OpenPostgres(const std::string& uri, const OpenOptions& options) {
    return std::make_unique<PostgresDatabase>(uri, options);
}

}  // namespace kwstore
