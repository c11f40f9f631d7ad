// The archive: every analysed demo kept in a database, so that questions about a season
// are answered without playing its demos again.
//
// A match is the SHA-256 of a demo's bytes: the same bytes under two paths are one match
// with two paths. Per match and player the archive keeps the same whole sums a summary
// keeps (batch/player_sums.h), per weapon and per means of death, the counted obituaries,
// and what playback gave (store/match_codec.h), so that the match's JSON document and
// everything a page draws of one demo come from the archive alone, and a demo file
// deleted after indexing loses nothing. Figures are computed from the sums by the code that prints
// a summary, so a figure from the archive is the figure from the files, to the last digit.
//
// A player is his name as shown (colour codes removed), unless an alias makes it count as
// another name's; aliases apply when queried, so removing one is exact.

#ifndef KETTLEWICK_STORE_ARCHIVE_H_
#define KETTLEWICK_STORE_ARCHIVE_H_

#include <kettlewick.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/columns.h"
#include "batch/plan.h"
#include "batch/rating.h"
#include "batch/summary.h"
#include "store/database.h"

namespace kwstore {

// Changes only when the figures of some demo change (not with every release): matches
// stored under an older figures version are played again by the next index.
inline constexpr int64_t kFiguresVersion = 3;

// Which matches a query covers. Dates are inclusive days in UTC.
struct Filters {
    std::optional<int64_t> sinceMs;  // played at or after (milliseconds since 1970, UTC)
    std::optional<int64_t> untilMs;  // played before
    std::optional<std::string> map;
    std::optional<std::string> server;  // a part of the host name, colour codes removed
    std::optional<std::string> mod;     // the modification's name, or name and version
    std::optional<std::string> with;    // a player (aliases applied) who played in it
    bool allRecordings = false;         // count every recording of a match, not the longest
};

// The names of the filters, as every front end gives them: the command line's options
// without "--" (all_recordings for --all-recordings), the site's query parameters, and
// Python's keywords.
inline constexpr const char* kFilterNames[] = {"since", "until",  "map",           "server",
                                               "mod",   "with",   "all_recordings"};

// The filters of name/value pairs: since and until as days "YYYY-MM-DD" (until takes in its
// whole day), all_recordings as "1" or "true" (on), "0", "false" or "" (off), the others as
// their text, "" included. A name given twice counts with its first value; a name that is no
// filter's is left to the caller. Nullopt for a bad value, with `error` one line that names
// it: "since 2026-02-30: not a date (YYYY-MM-DD)", "all_recordings yes: 1 or 0".
std::optional<Filters> ParseFilters(const std::vector<std::pair<std::string, std::string>>& given,
                                    std::string& error);

// Parses "YYYY-MM-DD" as the start of that day in UTC; nullopt when it is no such date.
std::optional<int64_t> ParseDay(std::string_view text);
inline constexpr int64_t kDayMs = 86'400'000;

// "2026-03-01T20:33:44Z" for milliseconds since 1970.
std::string IsoTime(int64_t ms);
// "2026-W09": the ISO week (in UTC) of a time.
std::string IsoWeek(int64_t ms);

// The date and time at the start of a demo's file name ("2026-03-01-203344-harbour.dm_84"),
// read in the time zone `timezone` (empty: the local one), in milliseconds since 1970;
// nullopt when the name does not begin so.
std::optional<int64_t> DateFromFileName(std::string_view fileName, const std::string& timezone);

// Whether `timezone` names a zone of the system's database ("Europe/Berlin", "UTC").
bool IsKnownTimeZone(const std::string& timezone);

struct IndexOptions {
    unsigned jobs = 1;
    bool force = false;         // play every demo again
    bool showProgress = false;  // a progress line on standard error
    std::string timezone;       // of dates in file names; empty: the local one
    // Set (by a signal handler) to stop: demos already played are stored, then Index returns.
    const std::atomic<bool>* stop = nullptr;
};

struct NamedDemo {
    std::string name;  // stands for the demo as its path does (and may hold a date)
    std::string bytes;
    std::optional<int64_t> modifiedMs;  // when its file was last written, if known
};

struct IndexReport {
    size_t demos = 0;       // paths looked at
    size_t added = 0;       // new matches stored
    size_t failed = 0;      // demos that did not play in this run
    size_t known = 0;       // paths skipped unread or whose bytes were known
    size_t replayed = 0;    // matches of an older figures version played again
    size_t recordings = 0;  // matches found to be another recording of a stored one
    bool stopped = false;   // stopped before every path was done
    std::vector<kwstats::Failure> failures;  // this run's, sorted
};

struct MatchRow {
    std::string hash;
    int64_t playedAtMs = 0;
    std::string playedAtSource;  // "name", "file" or "arrival" (bytes without a file)
    std::string map, server, mod;
    bool played = false;
    std::string error;  // when not played
    int64_t players = 0;
    int64_t kills = 0;
    std::string file;  // the first path it was indexed from
    int64_t size = 0;
    int64_t figuresVersion = 0;
    bool counted = true;  // false for a recording that is not the longest of its match
};

struct Page {
    int64_t limit = -1;  // -1: every row
    int64_t offset = 0;
};

struct MatchList {
    int64_t total = 0;
    std::vector<MatchRow> rows;
};


struct LeaderRow {
    std::string name;
    std::string nameAsSent;  // his latest name as sent (colour codes kept)
    kwstats::PlayerTotals totals;
};

struct Leaderboard {
    int64_t total = 0;  // players that qualify, before the page is cut
    std::vector<LeaderRow> rows;
};

struct WeekRow {
    std::string week;  // "2026-W09"
    kwstats::PlayerTotals totals;
};

struct MapRow {
    std::string map;
    kwstats::PlayerTotals totals;
};

struct PlayedRow {
    MatchRow match;
    int32_t team = 0;
    kwstats::PlayerTotals totals;  // his records of that match added up
};

struct OpponentRow {
    std::string name;
    int64_t kills = 0;
};

// His rating after one of the matches that rated him.
struct RatingPoint {
    std::string hash;
    int64_t playedAtMs = 0;
    kwstats::Rating rating;
};

struct Profile {
    std::string name;
    std::string nameAsSent;
    kwstats::PlayerTotals totals;
    std::optional<kwstats::Rating> rating;  // none when no match rated him
    std::vector<RatingPoint> ratings;       // after each match that rated him, in order
    std::vector<MapRow> maps;           // by map name
    std::vector<WeekRow> weeks;         // by week
    std::vector<PlayedRow> matches;     // latest first
    std::vector<OpponentRow> killed;    // most killed first
    std::vector<OpponentRow> killedBy;  // most killed by first
};

struct VersusMeans {
    std::string killer;  // a or b
    int32_t meansOfDeath = 0;
    int64_t kills = 0;
};

struct Versus {
    std::string a, b;
    MatchList matches;
    int64_t aKilledB = 0;
    int64_t bKilledA = 0;
    std::vector<VersusMeans> means;
};

struct StoredMatch {
    std::string file;
    int64_t playedAtMs = 0;
    std::string map, server;      // as the match list has them
    kettlewick::Outcome outcome;  // the hit log cut to its first and last hit
};

struct Alias {
    std::string other;
    std::string name;
};

// A demo uploaded to the site: queued, taken by a worker (playing), then played or failed.
enum class UploadState { Queued, Playing, Played, Failed };

// "queued", "playing", "played" or "failed": as stored, and as the site says it.
const char* UploadStateName(UploadState state);

struct Upload {
    int64_t id = 0;
    std::string hash;  // of its bytes, which the site keeps as <hash>.dem
    std::string name;  // the name it came with, stored as its path when played
    UploadState state = UploadState::Queued;
    std::string error;  // why it failed, as the archive keeps it (it may name a path)
};

// What the archive knows of a demo's bytes.
struct MatchState {
    bool played = false;
    std::string error;  // why it did not play, as kept (it may name a path)
};

// A player's rating after the matches rated (docs/ratings.md).
struct RatingRow {
    std::string name;
    kwstats::Rating rating;
    int64_t matches = 0;      // the matches that rated him
    int64_t lastAtMs = 0;     // when the last of them was played
    std::string lastHash;     // and its hash
    double lastChange = 0.0;  // what it did to his mu - 3 sigma
};

// One player of a rated match: his score (performance per minute in play, an exact
// fraction), his place, his rating before and after.
struct RatedPlayer {
    std::string name;
    kwstats::Fraction score;
    int32_t rank = 0;
    kwstats::Rating before;
    kwstats::Rating after;
};

struct RatedMatch {
    std::string hash;
    int64_t playedAtMs = 0;
    std::vector<RatedPlayer> players;  // by place, then name
};

struct Ratings {
    std::vector<RatingRow> players;   // by mu - 3 sigma, highest first, then by name
    std::vector<RatedMatch> matches;  // every rated match, in the order rated
    int64_t matchesSeen = 0;          // matches the filters cover
    int64_t untimedRecords = 0;       // records left out for want of time in play
};

// A map of the archive: its played, counted matches, and how many of them are drawn (their
// occupancy is kept: played since the archive keeps it, or again from their files since).
struct ArchiveMap {
    std::string map;
    int64_t matches = 0;
    int64_t drawn = 0;
    int64_t latestAtMs = 0;  // when the latest of them was played
};

// What a heatmap counts. Kills: every obituary whose attacker is another player (team
// kills included), at the attacker's position. Deaths: every obituary (selfkills and the
// world's included), at the victim's. Presence: every sample of a living player, in his
// cell of the map's occupancy.
enum class HeatKind { Kills, Deaths, Presence };
// "kills", "deaths", "presence"; ParseHeatKind is nullopt for another word.
const char* HeatKindName(HeatKind kind);
std::optional<HeatKind> ParseHeatKind(std::string_view word);

// The heatmap's own filters, beside the archive's (Filters). Kills and deaths take them
// all; presence only `floor` (a sample has no means, no opponent, no time of its own
// here). The player of a kill is its attacker and of a death its victim; `against` is the
// other side, `team` the player's team in that match (1 or 2).
struct HeatFilters {
    std::optional<std::string> player;   // aliases applied, colour codes removed
    std::optional<std::string> against;
    std::optional<int32_t> team;         // 1 or 2
    std::optional<int32_t> means;        // the means-of-death number
    std::optional<int32_t> fromMinute;   // from this minute of the match on (its first
    std::optional<int32_t> toMinute;     // snapshot is 0), and before this one
    std::optional<int32_t> floor;        // 0 = the plan's lowest floor: its height band
};

// The names of the heatmap's filters, as every front end gives them (the command line's
// options without "--", the site's query parameters): "heat" (kills, deaths or presence),
// "player", "against", "team", "means" (a key such as "mp40", or a number), "minutes"
// ("A-B", "A-" or "-B", whole minutes), "floor" (1 = the lowest).
inline constexpr const char* kHeatFilterNames[] = {"heat",  "player",  "against", "team",
                                                   "means", "minutes", "floor"};
// The heatmap's kind and filters of name/value pairs, as ParseFilters reads the archive's
// (a name given twice counts with its first value; an empty value is no filter). Nullopt
// for a bad value, with `error` one line that names it: "team 3: 1 or 2".
std::optional<std::pair<HeatKind, HeatFilters>> ParseHeatFilters(
    const std::vector<std::pair<std::string, std::string>>& given, std::string& error);

// Heat is counted in square cells of kHeatCellUnits map units: the cell of a position is
// floor(x / kHeatCellUnits), floor(y / kHeatCellUnits), on the floor of the plan that holds
// its height (kwstats::Plan::FloorOf).
inline constexpr int32_t kHeatCellUnits = 64;

struct HeatCell {
    int32_t floor = 0;  // index into plan.floors (0 when the plan has none)
    int32_t x = 0;      // the cell's coordinates, in kHeatCellUnits
    int32_t y = 0;
    int64_t count = 0;  // above 0
};

struct MapHeat {
    std::string map;
    HeatKind kind = HeatKind::Kills;
    kwstats::Plan plan;      // of every counted match of the map, whatever the filters
    int64_t matches = 0;     // counted matches of the map the archive's filters cover
    int64_t drawn = 0;       // of them, those whose occupancy is kept
    std::vector<HeatCell> cells;  // by floor, y, x
    int64_t total = 0;       // the sum of the cells' counts
    int64_t unplaced = 0;    // obituaries of the filters whose position is not known
    int64_t peak = 0;        // the highest count of a cell
};

class ArchiveAccess;  // the store's own way to the database (store/archive_internal.h)

class Archive {
  public:
    // Opens the archive at `location`. For writing, makes it and its tables when missing
    // and brings an older schema up to date in one transaction; a database of a newer
    // schema is refused, never changed. Throws StoreError.
    static Archive Open(const std::string& location, const OpenOptions& options);

    // Plays what is new among the demos at `paths` (folders searched as by summary) and
    // stores it. Throws StoreError when the archive fails (what was committed stays).
    IndexReport Index(const std::vector<std::string>& paths, const IndexOptions& options);

    // Plays and stores demos given as bytes (an upload, a file read elsewhere), each under
    // its name, which is stored as its path: known bytes only add the name. The date played
    // is the one at the start of the name, else `modifiedMs`, else the time they arrived.
    IndexReport IndexDemos(const std::vector<NamedDemo>& demos, const IndexOptions& options);

    // Drops the match of a hash (or a unique beginning of one of 8 characters or more) or
    // of a path it was indexed from; false when there is none.
    bool Forget(const std::string& hashOrPath);

    // The totals of summary over one path per distinct content of the matches.
    kwstats::Summary Summarize(const Filters& filters);

    // The players with at least `minDemos` demos, sorted by the row `sortColumn` of the
    // columns (kwstats::kColumns): by its exact value, highest first when `descending`,
    // players without a value last either way, ties by name; by name alone for the name's
    // column.
    Leaderboard Players(const Filters& filters, int64_t minDemos, size_t sortColumn,
                        bool descending, const Page& page);
    // Nullopt when no match of the filters has the player.
    std::optional<Profile> Player(const std::string& name, const Filters& filters);

    // The ratings of the players of the matches the filters cover, rated one after another
    // in the order (date played, hash): in each, the players with time in play of at least
    // 2 minutes and half the match's (its longest time in play) are placed by their score
    // per minute in play, 600 * (500 * (kills - deaths) + 7 * given - 4 * received) / ms;
    // a match of fewer than 4 such players changes nothing. Names joined by an alias are
    // one player. Computed from the stored records when asked, and kept with this
    // connection until the archive changes (its change counter).
    const Ratings& RatingsOf(const Filters& filters);
    MatchList Matches(const Filters& filters, bool staleOnly, const Page& page);
    Versus VersusOf(const std::string& a, const std::string& b, const Filters& filters,
                    const Page& page);

    // The maps of the matches the filters cover, by name (bytes).
    std::vector<ArchiveMap> Maps(const Filters& filters);
    // The map of a match (its hash); nullopt when unknown.
    std::optional<std::string> MapOfMatch(const std::string& hash);
    // The plan of a map from the occupancy of all its counted matches (no floors when none
    // is drawn). Kept with this connection until the archive changes.
    const kwstats::Plan& PlanOfMap(const std::string& map);
    // The heatmap of a map over the counted matches that both filters cover (`filters.map`
    // is ignored: `map` is the map); nullopt when no played match of the archive (of any
    // recording) is on the map.
    std::optional<MapHeat> HeatOf(const std::string& map, HeatKind kind, const Filters& filters,
                                  const HeatFilters& heatFilters);

    // What playback gave for a match (its hash) as kept, with the first path it was
    // indexed from and when and where it was played; nullopt when unknown. Throws
    // StoreError when it is damaged.
    std::optional<StoredMatch> Stored(const std::string& hash);

    // Makes OTHER count as NAME. Throws StoreError when that would chain aliases.
    void AddAlias(const std::string& name, const std::vector<std::string>& others);
    bool RemoveAlias(const std::string& other);
    std::vector<Alias> Aliases();

    // A consistent copy of the live archive in a new file.
    void Backup(const std::string& path);

    // The archive's change counter: it grows, in the transaction of the change, with every
    // write that can change an answer of the queries (an index that stored anything, a
    // forget that dropped a match, an alias added or removed, a copy into this archive),
    // and never otherwise, so that an answer given at one count is the answer at that
    // count. 0 for an archive never changed since it counts.
    int64_t Changes();

    // Whether the bytes of a hash are stored, and whether they played; nullopt when unknown.
    std::optional<MatchState> MatchStateOf(const std::string& hash);

    // The schema version of the database as it is now (another process may have brought it
    // up to date since it was opened), and the version this program reads and writes.
    int StoredSchemaVersion();
    int SchemaVersionKnown() const;

    // ---- The queue of the site's uploads, kept in the archive so that a stopped or killed
    // server loses none. Every call is one transaction and throws StoreError; the archive
    // must be open for writing but for UploadOf.

    // Queues the demo kept as <hash>.dem under `name`; its id, which no upload of this
    // archive has had (ids grow).
    int64_t EnqueueUpload(const std::string& hash, const std::string& name);

    // The oldest queued upload, now playing; nullopt when none is queued. Two takers (the
    // workers of one server or of two) never take the same upload.
    std::optional<Upload> TakeUpload();

    // An upload taken is played (`played`) or failed with `error`; an id of no upload
    // changes nothing.
    void FinishUpload(int64_t id, bool played, const std::string& error);

    // An upload taken goes back to the queue, to be taken again (its play was stopped by a
    // failure of the archive, not of the demo).
    void RequeueUpload(int64_t id);

    // Every upload left playing goes back to the queue: what a server does when it starts,
    // for those a killed server was playing. Only when no other server plays uploads of
    // the same archive, whose uploads it would take twice. How many went back.
    int64_t RequeuePlayingUploads();

    // An upload by its id; nullopt when there is none.
    std::optional<Upload> UploadOf(int64_t id);

  private:
    friend void UseRollups(Archive& archive, bool use);
    friend class ArchiveAccess;
    explicit Archive(std::unique_ptr<Database> database) : database_(std::move(database)) {}
    std::unique_ptr<Database> database_;
    bool useRollups_ = true;  // answer what the totals kept ahead can (tests compare both)
    // Ratings computed before, by the filters' key, with the change counter they are of.
    std::map<std::string, std::pair<int64_t, Ratings>> ratings_;
    // Plans of maps with the occupancy they were drawn from, by map, with the change
    // counter they are of.
    struct MapDrawing {
        kwstats::Plan plan;
        kwstats::Occupancy occupancy;
    };
    const MapDrawing& DrawingOf(const std::string& map);
    std::map<std::string, std::pair<int64_t, MapDrawing>> plans_;
};

struct CopyReport {
    int64_t matches = 0;
    int64_t aliases = 0;
};

// Copies the whole archive `from` into `to`, which must hold no match or alias yet, in one
// write transaction: afterwards every query gives the same answer on both. The site's
// uploads are copied with their ids and states, but for those still waiting to be played:
// they are copied as failed, saying so (the server that took them plays them into `from`).
// The copy's change counter goes above both archives' (Archive::Changes).
CopyReport CopyArchive(Archive& from, Archive& to);

// Brings the schema of a database from its version up to `upTo` (every version when -1)
// in one write transaction. Throws StoreError for a database of a newer schema or one that
// is not an archive.
void Migrate(Database& database, int upTo = -1);

// The schema version of an archive's database; 0 for an empty one.
int SchemaVersion(Database& database);

}  // namespace kwstore

#endif  // KETTLEWICK_STORE_ARCHIVE_H_
