// The site's queue of uploaded demos in the archive's table `uploads` (schema version 3),
// and what the site asks of the archive about a demo's bytes.

#include <chrono>

#include "store/archive_internal.h"

namespace kwstore {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Goes back from stored text by comparing it with UploadStateName for each state, so the spelling
// has one source.
UploadState StateOf(const std::string& name) {
    for (const UploadState state :
         {UploadState::Queued, UploadState::Playing, UploadState::Played, UploadState::Failed})
        if (name == UploadStateName(state)) return state;
    return UploadState::Failed;  // written by no version of this program
}

}  // namespace

// These words are what the `state` column holds. The statements below spell 'queued' and 'playing'
// out, so a word changed here must change there and in the rows already stored.
const char* UploadStateName(UploadState state) {
    switch (state) {
        case UploadState::Queued: return "queued";
        case UploadState::Playing: return "playing";
        case UploadState::Played: return "played";
        case UploadState::Failed: return "failed";
    }
    return "failed";
}

// No value means that no match has this hash. A demo that failed does have a value, with played
// false and its error.
std::optional<MatchState> Archive::MatchStateOf(const std::string& hash) {
    const std::vector<Row> rows =
        database_->Query("SELECT played, error FROM matches WHERE hash = ?", {hash});
    if (rows.empty()) return std::nullopt;
    return MatchState{rows[0].Integer(0) != 0, rows[0].Text(1)};
}

int Archive::StoredSchemaVersion() {
    return SchemaVersion(*database_);
}

// The list holds one entry per version, so its length is the newest version: five entries, version
// 5.
int Archive::SchemaVersionKnown() const {
    return static_cast<int>(database_->Migrations().size());
}

// The hash is not unique in this table: the same demo queued twice makes two rows, each with its
// own id.
int64_t Archive::EnqueueUpload(const std::string& hash, const std::string& name) {
    return database_
        ->Query("INSERT INTO uploads (hash, name, state, error, received_at) "
                "VALUES (?, ?, 'queued', '', ?) RETURNING id",
                {hash, name, NowMs()})
        .at(0)
        .Integer(0);
}

std::optional<Upload> Archive::TakeUpload() {
    // A write transaction from the first read: no other taker reads the same row as queued.
    Transaction write(*database_, Transaction::Kind::Write);
    // The lowest id goes first, so uploads are taken in the order they were queued.
    const std::vector<Row> rows = database_->Query(
        "SELECT id, hash, name FROM uploads WHERE state = 'queued' ORDER BY id LIMIT 1");
    if (rows.empty()) {
        write.Commit();
        return std::nullopt;
    }
    Upload upload{rows[0].Integer(0), rows[0].Text(1), rows[0].Text(2), UploadState::Playing, ""};
    database_->Execute("UPDATE uploads SET state = 'playing' WHERE id = ?", {upload.id});
    write.Commit();
    return upload;
}

// A played upload gets an empty error whatever the caller passed. An id that is not in the table
// changes nothing.
void Archive::FinishUpload(int64_t id, bool played, const std::string& error) {
    database_->Execute("UPDATE uploads SET state = ?, error = ? WHERE id = ?",
                       {std::string(UploadStateName(played ? UploadState::Played
                                                           : UploadState::Failed)),
                        played ? std::string() : error, id});
}

// Touches the row only while it is 'playing', so a finished upload stays finished. The id is kept,
// which puts the upload back ahead of those queued after it.
void Archive::RequeueUpload(int64_t id) {
    database_->Execute("UPDATE uploads SET state = 'queued' WHERE id = ? AND state = 'playing'",
                       {id});
}

// Takes back every row in play, whoever took it, so it belongs where no taker is at work. Gives
// the number of rows put back.
int64_t Archive::RequeuePlayingUploads() {
    return database_->Execute("UPDATE uploads SET state = 'queued' WHERE state = 'playing'");
}

std::optional<Upload> Archive::UploadOf(int64_t id) {
    const std::vector<Row> rows =
        database_->Query("SELECT hash, name, state, error FROM uploads WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return Upload{id, rows[0].Text(0), rows[0].Text(1), StateOf(rows[0].Text(2)),
                  rows[0].Text(3)};
}

}  // namespace kwstore
