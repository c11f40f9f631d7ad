// The archive's answers: the same filters on every query, sums added up by the database,
// figures and order worked out here from whole sums, so that they are exactly those of a
// summary of the same demos.

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "store/archive_internal.h"
#include "store/match_codec.h"

namespace kwstore {

using kwstats::kPlayerSums;
using kwstats::PlayerTotals;

// ---- shared pieces -----------------------------------------------------------------------

Where MatchWhere(const Filters& filters) {
    // Every clause starts with " AND", so the text can only follow a WHERE that already has a
    // condition, and the query must call the matches table m. Parameters are pushed in the order
    // of their placeholders, as they are bound by position.
    Where where;
    if (!filters.allRecordings) where.sql += " AND m.counted = 1";
    // The range is half-open: a match played exactly at sinceMs is in, one played exactly at
    // untilMs is out. Two ranges that meet at one time therefore share no match.
    if (filters.sinceMs) {
        where.sql += " AND m.played_at >= ?";
        where.parameters.emplace_back(*filters.sinceMs);
    }
    if (filters.untilMs) {
        where.sql += " AND m.played_at < ?";
        where.parameters.emplace_back(*filters.untilMs);
    }
    if (filters.map) {
        where.sql += " AND m.map = ?";
        where.parameters.emplace_back(*filters.map);
    }
    // instr looks for the text anywhere in the server's name and, unlike LIKE, gives % and _ no
    // special meaning.
    if (filters.server) {
        where.sql += " AND instr(m.server, ?) > 0";
        where.parameters.emplace_back(PlainName(*filters.server));
    }
    // The value may stand in either column. The text has two placeholders, so the value is pushed
    // twice.
    if (filters.mod) {
        where.sql += " AND (m.gamename = ? OR m.mod = ?)";
        where.parameters.emplace_back(*filters.mod);
        where.parameters.emplace_back(*filters.mod);
    }
    // EXISTS keeps one row per match even if the player has several records in it, where a join
    // would repeat the match and spoil the counts. The UNION takes the name itself and the names
    // that count as it.
    if (filters.with) {
        where.sql +=
            " AND EXISTS (SELECT 1 FROM match_players p WHERE p.match_id = m.id AND "
            "p.name IN (SELECT ? UNION SELECT other FROM aliases WHERE name = ?))";
        where.parameters.emplace_back(PlainName(*filters.with));
        where.parameters.emplace_back(PlainName(*filters.with));
    }
    return where;
}

// Writes the sums one after another with neither count nor labels, so the order of the array is
// part of the stored format. A new sum can only go at the end, where AddPackedSums takes older
// records to stop early.
std::string PackSums(const kwstats::PlayerSumValues& sums) {
    std::string packed;
    for (const int64_t sum : sums) {
        // Zigzag, then seven bits a byte, low first; most sums take a byte or two.
        uint64_t value = (static_cast<uint64_t>(sum) << 1) ^ (sum < 0 ? ~uint64_t{0} : 0);
        // The high bit of a byte says that more follow. A sum of 150 becomes 300 by zigzag and is
        // written as 0xAC 0x02; a sum of -3 becomes 5 and takes one byte, and so does zero.
        while (value >= 0x80) {
            packed += static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        packed += static_cast<char>(value);
    }
    return packed;
}

// Adds to what `into` holds instead of replacing it, so records can be added up one by one. On
// false, sums before the damaged spot have already been added, so the caller must throw the totals
// away.
bool AddPackedSums(std::string_view packed, kwstats::PlayerSumValues& into) {
    size_t at = 0;
    for (int64_t& sum : into) {
        // An end between two numbers is valid and leaves the remaining sums as they are, so empty
        // input adds nothing and succeeds. An end inside a number is caught in the loop below.
        if (at == packed.size()) return true;  // stored before this sum existed
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            // Ten bytes are enough for 64 bits, the tenth at shift 63. A number that asks for an
            // eleventh, or breaks off before its last byte, is refused.
            if (at == packed.size() || shift > 63) return false;
            const auto byte = static_cast<unsigned char>(packed[at++]);
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            // With the last byte read, the zigzag is undone below: the low bit becomes a mask of
            // all zeros or all ones. So 300 gives 150 xor 0, which is 150, and 5 gives 2 xor all
            // ones, which is -3.
            if ((byte & 0x80) == 0) break;
        }
        // Added as unsigned: bytes of a damaged archive wrap instead of overflowing.
        sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + ((value >> 1) ^ (~(value & 1) + 1)));
    }
    // Bytes left over mean that more was stored than there are sums to take it, which counts as
    // damage.
    return at == packed.size();
}

std::string PlainName(std::string_view name) {
    std::string text(name);
    // Cuts at the first zero byte, as the C function below sees nothing beyond it. Otherwise the
    // string could carry a tail that was never stripped.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    kw::Text_StripColors(text.data());
    // The colours are stripped inside the string's own buffer, which does not change its size.
    // Without this the old length would stay, and comparisons with plain names would fail on the
    // leftover characters.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

namespace {

// Values are bound by position, so `first` must hold those whose placeholders come earlier in the
// query's text.
std::vector<Value> Joined(std::vector<Value> first, const std::vector<Value>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Adds the packed player sums of a row's column.
void ReadSums(const Row& row, size_t column, PlayerTotals& totals) {
    // Throwing abandons the whole query, so totals that were only partly added to never reach an
    // answer.
    if (!AddPackedSums(row.Text(column), totals.sums))
        throw StoreError("a player's stored sums are damaged");
}

// Which sums TotalsByName adds up besides the player sums.
enum class Detail { SumsOnly, WithWeaponsAndMeans, WeaponsAndMeansOnly };

// Every player's totals over the matches of the filters, by resolved name, with his latest
// name as sent. The rows are added up here rather than grouped by the database: one pass
// over the records, whose sums a hash map of names takes in, is several times faster than
// a GROUP BY on a name that an alias may change. `narrow` (with its parameters) limits the
// records, e.g. to one player's.
struct NameTotals {
    PlayerTotals totals;
    // Used only when the scan comes in match order, where the previous match is enough to
    // recognise a repeat. The set below does the same for narrowed look-ups, whose rows may come
    // in any order.
    int64_t lastMatch = -1;
    std::unordered_set<int64_t> matches;
    // His records in the latest matches he played: those of the latest time (several only
    // when matches share the millisecond, then told apart by hash and slot).
    int64_t latestAt = INT64_MIN;
    struct Latest {
        int64_t match;
        int64_t slot;
        std::string nameAsSent;
    };
    std::vector<Latest> latest;
    // Filled in at the end of TotalsByName from `latest`; it stays empty if the records themselves
    // were not read.
    std::string nameAsSent;
};

// Works in up to three passes, records, weapons and means of death, which share one map of names
// and the same conditions. `narrow` is put before the filters in each query, so its parameters
// must come first too. It must begin with " AND" and call the records p.
std::map<std::string, NameTotals> TotalsByName(Database& db, const Filters& filters, Detail detail,
                                               const std::string& narrow = "",
                                               const std::vector<Value>& narrowParameters = {}) {
    const Where where = MatchWhere(filters);
    const std::vector<Value> parameters = Joined(narrowParameters, where.parameters);
    std::unordered_map<std::string, std::string> aliases;
    for (const Row& row : db.Query("SELECT other, name FROM aliases"))
        aliases[row.Text(0)] = row.Text(1);
    // One look-up is enough because AddAlias lets no alias lead to another. The result may refer
    // to the argument itself, so it must be used while that string is still alive.
    const auto resolved = [&](const std::string& name) -> const std::string& {
        const auto found = aliases.find(name);
        return found == aliases.end() ? name : found->second;
    };
    std::unordered_map<std::string, NameTotals> byName;
    // A scan of every record is in the order of the records' key, so sorted by match at no
    // cost; a narrowed one is found through the index of names and left in its order.
    const bool inMatchOrder = narrow.empty();
    // Without this pass demos and player sums stay zero, so such totals serve only for their
    // weapons and means of death.
    if (detail != Detail::WeaponsAndMeansOnly) {
        db.ForEach(
            std::string("SELECT p.name, p.match_id, m.played_at, p.slot, p.name_as_sent, "
                        "p.sums FROM match_players p JOIN matches m ON m.id = p.match_id WHERE "
                        "m.played = 1") +
                narrow + where.sql + (inMatchOrder ? " ORDER BY p.match_id" : ""),
            parameters, [&](const Row& row) {
                NameTotals& entry = byName[resolved(row.Text(0))];
                // Records of one player in one match (a reconnection, or two names of one player)
                // count as one demo. A scan of every record comes in the order of matches, so
                // the last match seen tells; a player's few records are remembered by match.
                const int64_t match = row.Integer(1);
                // For one player's rows in matches 7, 7 and 9, exchange returns -1, 7 and 7, so
                // the first and third count and he has two demos. Rows of other players in between
                // do no harm, as each entry keeps its own last match. This breaks if the ORDER BY
                // is dropped.
                const bool first = inMatchOrder ? std::exchange(entry.lastMatch, match) != match
                                                : entry.matches.insert(match).second;
                if (first) entry.totals.demos += 1;
                // The sums of a repeated record are still added; only the demo is not counted
                // again.
                ReadSums(row, 5, entry.totals);
                const int64_t playedAt = row.Integer(2);
                // A later time discards what was gathered, an equal one adds to it. Times 100,
                // 300, 300 and 200 leave the two records of 300.
                if (playedAt > entry.latestAt) {
                    entry.latestAt = playedAt;
                    entry.latest.clear();
                }
                if (playedAt == entry.latestAt)
                    entry.latest.push_back({match, row.Integer(3), row.Text(4)});
            });
    }
    if (detail != Detail::SumsOnly) {
        // The totals a weapon or means row adds to: made for a narrowed look-up of a player,
        // else only those of players the records gave.
        const auto totalsOf = [&](const std::string& name) -> NameTotals* {
            // The records pass did not run in this case, so the entry is created here; looking it
            // up would find nobody.
            if (detail == Detail::WeaponsAndMeansOnly) return &byName[resolved(name)];
            const auto found = byName.find(resolved(name));
            return found == byName.end() ? nullptr : &found->second;
        };
        // A weapon row has only match and slot, so the join to the player's record supplies his
        // name and lets the same `narrow` apply.
        db.ForEach(
            "SELECT p.name, w.weapon, w.shots, w.hits, w.headshots, w.firing_time_ms, "
            "w.damage FROM match_weapons w "
            "JOIN match_players p ON p.match_id = w.match_id AND p.slot = w.slot "
            "JOIN matches m ON m.id = p.match_id WHERE m.played = 1" +
                narrow + where.sql,
            parameters, [&](const Row& row) {
                NameTotals* entry = totalsOf(row.Text(0));
                if (entry == nullptr) return;
                // The values are given by position and must stay in the order of the query's
                // columns: shots, hits, headshots, firing time, damage. A weapon not seen before
                // gets its entry from the subscript.
                kwstats::AddWindowSums(
                    entry->totals.weapons[static_cast<int32_t>(row.Integer(1))],
                    {row.Integer(2), row.Integer(3), row.Integer(4), row.Integer(5),
                     row.Integer(6)});
            });
        db.ForEach(
            "SELECT p.name, x.means, x.kills, x.deaths, x.selfkills FROM match_means x "
            "JOIN match_players p ON p.match_id = x.match_id AND p.slot = x.slot "
            "JOIN matches m ON m.id = p.match_id WHERE m.played = 1" +
                narrow + where.sql,
            parameters, [&](const Row& row) {
                NameTotals* entry = totalsOf(row.Text(0));
                if (entry == nullptr) return;
                // Again by position: kills, deaths, selfkills.
                kwstats::AddMeansSums(
                    entry->totals.meansOfDeath[static_cast<int32_t>(row.Integer(1))],
                    {row.Integer(2), row.Integer(3), row.Integer(4)});
            });
    }
    // The latest name as sent: of his records in the latest match, the one of the highest
    // hash, then slot; the hashes are read only where matches share the latest time.
    for (auto& [name, entry] : byName) {
        // No records were read for this name, so there is no name as sent to choose.
        if (entry.latest.empty()) continue;
        const NameTotals::Latest* chosen = &entry.latest.front();
        if (entry.latest.size() > 1) {
            std::string chosenHash;
            for (const NameTotals::Latest& record : entry.latest) {
                const std::string hash =
                    db.Query("SELECT hash FROM matches WHERE id = ?", {record.match}).at(0).Text(0);
                // An empty chosenHash marks the first record, which is taken as it is. After that
                // the greater pair wins: with equal hashes, slot 5 beats slot 3. The choice thus
                // does not depend on the order in which rows came.
                if (chosenHash.empty() ||
                    std::tie(hash, record.slot) > std::tie(chosenHash, chosen->slot)) {
                    chosenHash = hash;
                    chosen = &record;
                }
            }
        }
        entry.nameAsSent = chosen->nameAsSent;
    }
    // The hash map has no dependable order, so the entries are moved into a sorted map and callers
    // get the names in the same order on each run.
    std::map<std::string, NameTotals> sorted;
    for (auto& [name, entry] : byName)
        sorted.emplace(name, std::move(entry));
    return sorted;
}

// Must test every field that MatchWhere turns into a condition or leaves one out for. A filter
// missing here would be ignored, since LeaderRows would answer from the totals kept ahead.
// allRecordings counts as a filter because it widens the selection.
bool NoFilters(const Filters& filters) {
    return !filters.sinceMs && !filters.untilMs && !filters.map && !filters.server &&
           !filters.mod && !filters.with && !filters.allRecordings;
}

// Every player's totals over the matches of the filters, by name. Without filters they come
// from the totals kept ahead: a row per name, except for names an alias joins, whose
// records are added up again (two names of one player in one match are one demo).
std::vector<LeaderRow> LeaderRows(Database& db, const Filters& filters, bool useRollups) {
    std::vector<LeaderRow> rows;
    // The totals kept ahead cover only the unfiltered case, so with a filter, or with their use
    // turned off, the records are added up.
    if (!useRollups || !NoFilters(filters)) {
        for (auto& [name, entry] : TotalsByName(db, filters, Detail::SumsOnly))
            rows.push_back({name, std::move(entry.nameAsSent), std::move(entry.totals)});
        return rows;
    }
    std::set<std::string> aliased;
    for (const Row& row : db.Query("SELECT other, name FROM aliases")) {
        // Both sides of an alias go in: the main name's kept row lacks the records of his other
        // names, so it is as unusable as theirs.
        aliased.insert(row.Text(0));
        aliased.insert(row.Text(1));
    }
    for (RollupRow& row : RollupRows(db))
        if (!aliased.contains(row.name))
            rows.push_back({std::move(row.name), std::move(row.nameAsSent), std::move(row.totals)});
    if (!aliased.empty()) {
        std::string narrow = " AND p.name IN (";
        std::vector<Value> names;
        for (const std::string& name : aliased) {
            // The test comes before the name is added, so the first placeholder gets no comma:
            // three names give "?, ?, ?".
            narrow += names.empty() ? "?" : ", ?";
            names.emplace_back(name);
        }
        narrow += ")";
        // These records come back under their main names, so each joined player gets one row and
        // his other names get none. The empty filters are still passed on, which keeps the
        // condition on counted.
        for (auto& [name, entry] : TotalsByName(db, filters, Detail::SumsOnly, narrow, names))
            rows.push_back({name, std::move(entry.nameAsSent), std::move(entry.totals)});
    }
    // Players joined by aliases stand after the rest here, so the rows are not in order of name as
    // a whole; Players sorts them.
    return rows;
}

// Reads twelve columns in a row from `at`, in exactly the order of kMatchColumns. A column added
// there must be added here and in kMatchColumnCount as well.
MatchRow MatchOf(const Row& row, size_t at) {
    MatchRow match;
    match.hash = row.Text(at);
    match.playedAtMs = row.Integer(at + 1);
    match.playedAtSource = row.Text(at + 2);
    match.map = row.Text(at + 3);
    match.server = row.Text(at + 4);
    match.mod = row.Text(at + 5);
    match.played = row.Integer(at + 6) != 0;
    match.error = row.Text(at + 7);
    match.file = row.Text(at + 8);
    match.size = row.Integer(at + 9);
    match.figuresVersion = row.Integer(at + 10);
    match.counted = row.Integer(at + 11) != 0;
    return match;
}

constexpr const char* kMatchColumns =
    "m.hash, m.played_at, m.played_at_source, m.map, m.server, m.mod, m.played, m.error, "
    "m.first_path, m.size, m.figures_version, m.counted";
// Also the index of the first column a query adds after these: Player finds team at 12, the name
// as sent at 13 and the sums at 14.
constexpr size_t kMatchColumnCount = 12;

// A negative limit means no limit. It becomes 2^62, more than any number of rows but still a valid
// value for the query's LIMIT.
int64_t Limit(const Page& page) {
    return page.limit < 0 ? int64_t{1} << 62 : page.limit;
}

}  // namespace

kwstats::Summary Archive::Summarize(const Filters& filters) {
    // One read transaction spans all the queries, so the count, the failures and the totals
    // describe the same state of the archive even if something is written meanwhile.
    Transaction read(*database_, Transaction::Kind::Read);
    kwstats::Summary summary;
    const Where where = MatchWhere(filters);
    const std::vector<Row> played = database_->Query(
        "SELECT count(*) FROM matches m WHERE m.played = 1" + where.sql, where.parameters);
    summary.demosPlayed = played.empty() ? 0 : played[0].Integer(0);
    // Matches that could not be played add nothing to the totals; they appear in the summary as
    // file and error.
    for (const Row& row : database_->Query(
             "SELECT m.first_path, m.error FROM matches m WHERE m.played = 0" + where.sql,
             where.parameters))
        kwstats::AddFailure(summary, {row.Text(0), row.Text(1)});
    for (auto& [name, entry] : TotalsByName(*database_, filters, Detail::WithWeaponsAndMeans))
        summary.players.emplace(name, std::move(entry.totals));
    read.Commit();
    return summary;
}

Leaderboard Archive::Players(const Filters& filters, int64_t minDemos, size_t sortColumn,
                             bool descending, const Page& page) {
    // at() throws on an index outside the columns, before the database is touched.
    const kwstats::Column& sort = kwstats::kColumns.at(sortColumn);
    Transaction read(*database_, Transaction::Kind::Read);
    std::vector<LeaderRow> rows;
    for (auto& row : LeaderRows(*database_, filters, useRollups_))
        if (row.totals.demos >= minDemos) rows.push_back(std::move(row));
    read.Commit();
    // Each player's rating over the same matches.
    {
        // The ratings must be in place before the sort, as the chosen column may depend on them. A
        // player missing from them keeps his row without a new rating.
        std::unordered_map<std::string, double> rated;
        for (const RatingRow& row : RatingsOf(filters).players)
            rated.emplace(row.name, kwstats::Ordinal(row.rating));
        for (LeaderRow& row : rows)
            if (const auto found = rated.find(row.name); found != rated.end())
                row.totals.rating = found->second;
    }
    // Ties fall back to the name in ascending order, whichever way the column is sorted. Without
    // that, equal rows could change places between two calls and a player could show up on two
    // pages or on none.
    std::sort(rows.begin(), rows.end(), [&](const LeaderRow& x, const LeaderRow& y) {
        if (sort.print != kwstats::Print::Name) {
            const kwstats::Fraction a = kwstats::ColumnValue(sort, x.totals);
            const kwstats::Fraction b = kwstats::ColumnValue(sort, y.totals);
            // Rows without a value (a ratio over zero) come last either way.
            if ((a.denominator == 0) != (b.denominator == 0)) return b.denominator == 0;
            // If neither row has a value there is nothing to compare, and the name decides.
            if (a.denominator != 0) {
                const int order = kwstats::CompareFractions(a, b);
                if (order != 0) return descending ? order > 0 : order < 0;
            }
            return x.name < y.name;
        }
        return descending ? x.name > y.name : x.name < y.name;
    });
    Leaderboard board;
    board.total = static_cast<int64_t>(rows.size());
    // With 25 rows, offset 20 and limit 10, first is 20 and last is min(25, 30) = 25, which gives
    // five rows. An offset of 40 makes both 25 and the page is empty, though the total still says
    // 25.
    const size_t first = static_cast<size_t>(std::min<int64_t>(page.offset, board.total));
    // The limit is cut to the total before the offset is added, so the 2^62 that stands for no
    // limit does not enter the sum.
    const size_t last = static_cast<size_t>(
        std::min<int64_t>(board.total, page.offset + std::min<int64_t>(Limit(page), board.total)));
    for (size_t i = first; i < last; ++i)
        board.rows.push_back(std::move(rows[i]));
    return board;
}

std::optional<Profile> Archive::Player(const std::string& givenName, const Filters& filters) {
    std::string name = PlainName(givenName);
    Transaction read(*database_, Transaction::Kind::Read);
    // A name that counts as another player's is that player.
    if (const std::vector<Row> alias =
            database_->Query("SELECT name FROM aliases WHERE other = ?", {name});
        !alias.empty())
        name = alias[0].Text(0);
    const Where where = MatchWhere(filters);
    // The name goes in twice, for the two placeholders of kRecordsOf, which stands before the
    // filters in the query.
    const std::vector<Value> parameters = Joined({name, name}, where.parameters);
    Profile profile;
    profile.name = name;
    // His records, latest match first; records of one match (a reconnection) add up.
    std::map<std::string, size_t> matchIndex;
    for (const Row& row : database_->Query(
             "SELECT " + std::string(kMatchColumns) + ", p.team, p.name_as_sent, p.sums" +
                 " FROM match_players p JOIN matches m ON m.id = p.match_id WHERE m.played = 1 "
                 "AND " +
                 kRecordsOf + where.sql + " ORDER BY m.played_at DESC, m.hash, p.slot",
             parameters)) {
        MatchRow match = MatchOf(row, 0);
        // Maps a match's hash to its place in profile.matches. The size before the push is the
        // index the new entry will get, and an index stays valid when the vector grows, where a
        // pointer would not.
        auto [at, added] = matchIndex.emplace(match.hash, profile.matches.size());
        if (added) {
            if (profile.nameAsSent.empty()) profile.nameAsSent = row.Text(kMatchColumnCount + 1);
            PlayedRow played;
            played.match = std::move(match);
            // The rows of a match are ordered by slot, so the team is that of his record in the
            // lowest slot.
            played.team = static_cast<int32_t>(row.Integer(kMatchColumnCount));
            // Set once when the match is first seen, not per record, so a reconnection remains one
            // demo while its sums are added below.
            played.totals.demos = 1;
            profile.matches.push_back(std::move(played));
        }
        ReadSums(row, kMatchColumnCount + 2, profile.matches[at->second].totals);
    }
    // This covers an unknown name as well as a known player without a played match under these
    // filters.
    if (profile.matches.empty()) {
        read.Commit();
        return std::nullopt;
    }
    std::map<std::string, MapRow> maps;
    std::map<std::string, WeekRow> weeks;
    for (const PlayedRow& played : profile.matches) {
        // Totals, maps and weeks are all built from the same per-match totals, so they agree with
        // each other and no record is read twice.
        kwstats::AddTotals(profile.totals, played.totals);
        MapRow& map = maps[played.match.map];
        map.map = played.match.map;
        kwstats::AddTotals(map.totals, played.totals);
        const std::string week = IsoWeek(played.match.playedAtMs);
        WeekRow& weekRow = weeks[week];
        weekRow.week = week;
        kwstats::AddTotals(weekRow.totals, played.totals);
    }
    // The map is sorted by key, so the maps come out in order of name, and the weeks below in
    // order of their text.
    for (auto& [key, row] : maps)
        profile.maps.push_back(std::move(row));
    for (auto& [key, row] : weeks)
        profile.weeks.push_back(std::move(row));
    // Weapons and means of death of the totals.
    const std::map<std::string, NameTotals> byName =
        TotalsByName(*database_, filters, Detail::WeaponsAndMeansOnly,
                     " AND " + std::string(kRecordsOf), {name, name});
    // The per-match totals hold only the packed sums, so weapons and means come from this separate
    // look-up. Only those two are copied; the sums in that entry are zero and would wipe out the
    // real ones.
    if (const auto found = byName.find(name); found != byName.end()) {
        profile.totals.weapons = found->second.totals.weapons;
        profile.totals.meansOfDeath = found->second.totals.meansOfDeath;
    }
    // Whom he killed most, and who killed him most (selfkills and the world aside).
    // His side is found through the index of names, the other side resolved per row.
    const auto opponents = [&](bool killedByHim) {
        const std::string him =
            killedByHim ? "k.name IN (SELECT ? UNION SELECT other FROM aliases WHERE name = ?)"
                        : "v.name IN (SELECT ? UNION SELECT other FROM aliases WHERE name = ?)";
        // Gives the main name if the opponent's name is an alias and his own name otherwise, so
        // kills against all his names fall into one group.
        const std::string other =
            killedByHim ? "COALESCE(va.name, v.name)" : "COALESCE(ka.name, k.name)";
        std::vector<OpponentRow> rows;
        // The first two names fill his side and the third the "<> ?", which keeps out kills
        // between two names of the same player. The inner joins drop obituaries whose attacker or
        // victim has no player record.
        for (const Row& row : database_->Query(
                 "SELECT " + other +
                     ", count(*) FROM obituaries o "
                     "JOIN matches m ON m.id = o.match_id "
                     "JOIN match_players k ON k.match_id = o.match_id AND k.slot = o.attacker_slot "
                     "JOIN match_players v ON v.match_id = o.match_id AND v.slot = o.victim_slot "
                     "LEFT JOIN aliases ka ON ka.other = k.name LEFT JOIN aliases va ON va.other = "
                     "v.name "
                     "WHERE m.played = 1 AND o.attacker_slot <> o.victim_slot AND " +
                     him + " AND " + other + " <> ?" + where.sql + " GROUP BY " + other,
                 Joined({name, name, name}, where.parameters)))
            rows.push_back({row.Text(0), row.Integer(1)});
        std::sort(rows.begin(), rows.end(), [](const OpponentRow& x, const OpponentRow& y) {
            // The kills are swapped between the two sides and the names are not, so kills run
            // downwards and names upwards. Kills of 5 for b, 5 for a and 7 for c give c, a, b.
            return std::tie(y.kills, x.name) < std::tie(x.kills, y.name);
        });
        // Cut only after sorting, so the ten with the most kills remain.
        if (rows.size() > 10) rows.resize(10);
        return rows;
    };
    profile.killed = opponents(true);
    profile.killedBy = opponents(false);
    read.Commit();
    // His rating over the same matches, and how it went.
    for (const RatedMatch& match : RatingsOf(filters).matches) {
        for (const RatedPlayer& player : match.players) {
            if (player.name != name) continue;
            // Each match adds a point to the history, and profile.rating is overwritten every
            // time, so the last match in the order of RatingsOf decides the final rating.
            profile.ratings.push_back({match.hash, match.playedAtMs, player.after});
            profile.rating = player.after;
        }
    }
    // Without a rated match the rating stays empty, which is not the same as a rating of zero.
    profile.totals.rating =
        profile.rating ? std::optional<double>(kwstats::Ordinal(*profile.rating)) : std::nullopt;
    return profile;
}

MatchList Archive::Matches(const Filters& filters, bool staleOnly, const Page& page) {
    Transaction read(*database_, Transaction::Kind::Read);
    // Unlike the other lists, this one does not ask for played matches, so failed ones appear too.
    // The "1 = 1" below only gives the clauses a condition to follow.
    Where where = MatchWhere(filters);
    if (staleOnly) {
        where.sql += " AND m.figures_version < ?";
        where.parameters.emplace_back(kFiguresVersion);
    }
    MatchList list;
    // Counted without LIMIT, so the caller learns the size of the whole list and not of the page.
    const std::vector<Row> total = database_->Query(
        "SELECT count(*) FROM matches m WHERE 1 = 1" + where.sql, where.parameters);
    list.total = total.empty() ? 0 : total[0].Integer(0);
    // The hash settles the order of matches played at the same time, without which pages could
    // overlap. COALESCE turns the missing sum of a match without player records into 0.
    for (const Row& row : database_->Query(
             "SELECT " + std::string(kMatchColumns) +
                 ", (SELECT count(*) FROM match_players p WHERE p.match_id = m.id), "
                 "(SELECT COALESCE(SUM(p.kills), 0) FROM match_players p WHERE p.match_id = m.id) "
                 "FROM matches m WHERE 1 = 1" +
                 where.sql + " ORDER BY m.played_at DESC, m.hash LIMIT ? OFFSET ?",
             Joined(where.parameters, {Limit(page), page.offset}))) {
        MatchRow match = MatchOf(row, 0);
        match.players = row.Integer(kMatchColumnCount);
        match.kills = row.Integer(kMatchColumnCount + 1);
        list.rows.push_back(std::move(match));
    }
    read.Commit();
    return list;
}

Versus Archive::VersusOf(const std::string& givenA, const std::string& givenB,
                         const Filters& filters, const Page& page) {
    Versus versus;
    versus.a = PlainName(givenA);
    versus.b = PlainName(givenB);
    Transaction read(*database_, Transaction::Kind::Read);
    // Filters has room for one player only, so a goes in through `with` and b gets the same clause
    // by hand. Both must have a record in a match for it to be listed.
    Filters both = filters;
    both.with = versus.a;
    Where where = MatchWhere(both);
    where.sql +=
        " AND EXISTS (SELECT 1 FROM match_players p WHERE p.match_id = m.id AND "
        "p.name IN (SELECT ? UNION SELECT other FROM aliases WHERE name = ?))";
    where.parameters.emplace_back(versus.b);
    where.parameters.emplace_back(versus.b);
    const std::vector<Row> total = database_->Query(
        "SELECT count(*) FROM matches m WHERE m.played = 1" + where.sql, where.parameters);
    versus.matches.total = total.empty() ? 0 : total[0].Integer(0);
    for (const Row& row : database_->Query(
             "SELECT " + std::string(kMatchColumns) + " FROM matches m WHERE m.played = 1" +
                 where.sql + " ORDER BY m.played_at DESC, m.hash LIMIT ? OFFSET ?",
             Joined(where.parameters, {Limit(page), page.offset})))
        versus.matches.rows.push_back(MatchOf(row, 0));
    // The four names are bound as a, b, b, a: first a killing b, then b killing a. Grouping by
    // killer and means gives one row for each such pair.
    for (const Row& row : database_->Query(
             "SELECT COALESCE(ka.name, k.name), o.means, count(*) FROM obituaries o "
             "JOIN matches m ON m.id = o.match_id "
             "JOIN match_players k ON k.match_id = o.match_id AND k.slot = o.attacker_slot "
             "JOIN match_players v ON v.match_id = o.match_id AND v.slot = o.victim_slot "
             "LEFT JOIN aliases ka ON ka.other = k.name LEFT JOIN aliases va ON va.other = v.name "
             "WHERE m.played = 1 AND o.attacker_slot <> o.victim_slot AND "
             "((COALESCE(ka.name, k.name) = ? AND COALESCE(va.name, v.name) = ?) OR "
             "(COALESCE(ka.name, k.name) = ? AND COALESCE(va.name, v.name) = ?))" +
                 where.sql + " GROUP BY COALESCE(ka.name, k.name), o.means",
             Joined({versus.a, versus.b, versus.b, versus.a}, where.parameters))) {
        // The row serves twice: its kills go to the killer's overall count and the row itself into
        // the list by means. They are counted before the move below empties it.
        VersusMeans means{row.Text(0), static_cast<int32_t>(row.Integer(1)), row.Integer(2)};
        (means.killer == versus.a ? versus.aKilledB : versus.bKilledA) += means.kills;
        versus.means.push_back(std::move(means));
    }
    std::sort(versus.means.begin(), versus.means.end(),
              [](const VersusMeans& x, const VersusMeans& y) {
                  return std::tie(x.killer, x.meansOfDeath) < std::tie(y.killer, y.meansOfDeath);
              });
    read.Commit();
    return versus;
}

std::optional<StoredMatch> Archive::Stored(const std::string& hash) {
    // Asks for the full hash and applies no filters, so a match that is not counted or failed to
    // play is found as well.
    const std::vector<Row> rows = database_->Query(
        "SELECT first_path, played_at, map, server, outcome FROM matches WHERE hash = ?", {hash});
    if (rows.empty()) return std::nullopt;
    return StoredMatch{rows[0].Text(0), rows[0].Integer(1), rows[0].Text(2), rows[0].Text(3),
                       DecodeOutcome(rows[0].Text(4))};
}

bool Archive::Forget(const std::string& hashOrPath) {
    Transaction write(*database_, Transaction::Kind::Write);
    // A path is tried first; only if none fits is the text taken as the beginning of a hash.
    std::vector<Row> rows = database_->Query(
        "SELECT m.id FROM paths p JOIN matches m ON m.id = p.match_id WHERE p.path = ?",
        {hashOrPath});
    // At least eight digits are needed, and only lower-case ones pass. Anything else counts as an
    // unknown path, and the answer is false.
    if (rows.empty() && hashOrPath.size() >= 8 &&
        hashOrPath.find_first_not_of("0123456789abcdef") == std::string::npos) {
        rows = database_->Query("SELECT id FROM matches WHERE substr(hash, 1, ?) = ?",
                                {static_cast<int64_t>(hashOrPath.size()), hashOrPath});
        // Nothing is deleted unless the beginning fits exactly one match.
        if (rows.size() > 1)
            throw StoreError(hashOrPath + ": the beginning of " + std::to_string(rows.size()) +
                             " matches' hashes; give more of it");
    }
    if (rows.empty()) return false;
    // Must come before the DELETE, while the match's rows are still there to tell what has to
    // leave the kept totals. Both share one transaction, so the totals and the matches cannot
    // drift apart.
    RollupRemove(*database_, rows[0].Integer(0));
    database_->Execute("DELETE FROM matches WHERE id = ?", {rows[0].Integer(0)});
    CountChange(*database_);
    write.Commit();
    return true;
}

void Archive::AddAlias(const std::string& givenName, const std::vector<std::string>& givenOthers) {
    const std::string name = PlainName(givenName);
    Transaction write(*database_, Transaction::Kind::Write);
    // Together with the checks in the loop this keeps any name from being both a main name and an
    // alias. The rest of the code relies on that when it resolves a name with a single look-up.
    if (!database_->Query("SELECT 1 FROM aliases WHERE other = ?", {name}).empty())
        throw StoreError(name +
                         " counts as another player already (alias list); aliases do not "
                         "chain");
    for (const std::string& givenOther : givenOthers) {
        const std::string other = PlainName(givenOther);
        if (other == name) throw StoreError(other + ": a player is himself already");
        // If b already has the alias c, making b an alias of a would need two steps from c to a,
        // so it is refused. The exception skips the commit, and the names earlier in the list are
        // not kept either.
        if (!database_->Query("SELECT 1 FROM aliases WHERE name = ?", {other}).empty())
            throw StoreError(other + " has aliases of his own; aliases do not chain");
        // A name that is already an alias of someone else moves to the new player, and repeating
        // the same alias changes nothing.
        database_->Execute(
            "INSERT INTO aliases (other, name) VALUES (?, ?) "
            "ON CONFLICT (other) DO UPDATE SET name = excluded.name",
            {other, name});
    }
    // The totals kept ahead need no update here, as LeaderRows passes over the rows of aliased
    // names and adds up their records anew.
    CountChange(*database_);
    write.Commit();
}

bool Archive::RemoveAlias(const std::string& givenOther) {
    Transaction write(*database_, Transaction::Kind::Write);
    // Execute returns the number of rows it deleted, so zero means that the name was no alias, and
    // then no change is counted.
    const bool removed =
        database_->Execute("DELETE FROM aliases WHERE other = ?", {PlainName(givenOther)}) > 0;
    if (removed) CountChange(*database_);
    write.Commit();
    return removed;
}

std::vector<Alias> Archive::Aliases() {
    std::vector<Alias> aliases;
    // Ordered by main name first, so the aliases of one player stand together.
    for (const Row& row : database_->Query("SELECT other, name FROM aliases ORDER BY name, other"))
        aliases.push_back({row.Text(0), row.Text(1)});
    return aliases;
}

void Archive::Backup(const std::string& path) {
    database_->Backup(path);
}

}  // namespace kwstore
