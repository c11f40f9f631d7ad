// The players' ratings, computed from the stored records of the matches a query covers.

#include <algorithm>
#include <map>
#include <unordered_map>

#include "store/archive_internal.h"

namespace kwstore {

namespace {

// A player in play less than this, or less than half the match, is not rated in it.
constexpr int64_t kLeastTimeInPlayMs = 2 * 60 * 1000;
// A match rates its players only when so many of them are rated.
constexpr size_t kLeastRatedPlayers = 4;

// One player's part of a match: his records (two names of one player, a reconnection)
// added up.
struct Part {
    int64_t kills = 0, deaths = 0, given = 0, received = 0, timeMs = 0;
    bool timed = true;  // every record of his has its time in play
};

// Builds a cache key in which different filters cannot run together: a text carries its length, so
// "ab" becomes "12:ab", a missing value is "0", and numbers end in ";". A filter that affects the
// query but is left out of the key would be answered with another filter's ratings.
std::string FiltersKey(const Filters& filters) {
    std::string key;
    const auto add = [&key](const std::optional<std::string>& text) {
        key += text ? "1" + std::to_string(text->size()) + ":" + *text : "0";
    };
    const auto number = [&key](const std::optional<int64_t>& value) {
        key += value ? "1" + std::to_string(*value) + ";" : "0";
    };
    number(filters.sinceMs);
    number(filters.untilMs);
    add(filters.map);
    add(filters.server);
    add(filters.mod);
    add(filters.with);
    key += filters.allRecordings ? "1" : "0";
    return key;
}

}  // namespace

// The reference points into ratings_, so it holds only until a later call clears the cache or
// replaces this entry. A kept result is reused only while Changes() returns the number it was
// stored with.
const Ratings& Archive::RatingsOf(const Filters& filters) {
    Transaction read(*database_, Transaction::Kind::Read);
    const int64_t changes = Changes();
    const std::string key = FiltersKey(filters);
    if (const auto found = ratings_.find(key); found != ratings_.end() && found->second.first == changes) {
        read.Commit();
        return found->second.second;
    }

    std::unordered_map<std::string, std::string> aliases;
    for (const Row& row : database_->Query("SELECT other, name FROM aliases"))
        aliases[row.Text(0)] = row.Text(1);
    const Where where = MatchWhere(filters);

    Ratings result;
    // Keyed by the name after aliases. Each match starts from the ratings the earlier ones left
    // here, so matches must be fed in order of time.
    std::map<std::string, RatingRow> rows;
    // One match's parts, then rated when the next match begins.
    std::string hash;
    int64_t playedAt = 0;
    std::map<std::string, Part> parts;
    // Closes the match gathered in parts. The first row calls it with nothing gathered, hence the
    // return on empty.
    const auto rate = [&] {
        if (parts.empty()) return;
        ++result.matchesSeen;
        int64_t longest = 0;
        for (const auto& [name, part] : parts)
            if (part.timed) longest = std::max(longest, part.timeMs);
        std::vector<std::string> names;
        std::vector<kwstats::Fraction> scores;
        for (const auto& [name, part] : parts) {
            if (!part.timed) {
                ++result.untimedRecords;
                continue;
            }
            // Doubling the time avoids a division: with a longest time of 20 minutes a player
            // needs 10, with one of 3 minutes the two-minute floor decides.
            if (part.timeMs < kLeastTimeInPlayMs || 2 * part.timeMs < longest) continue;
            names.push_back(name);
            // A score per minute, kept as an exact fraction: 10 kills over deaths, 3000 given and
            // 2500 received make 600 * (5000 + 21000 - 10000) = 9600000, over 600000 ms that is
            // 16. The floor above keeps the denominator from being zero.
            scores.push_back({600 * (500 * (part.kills - part.deaths) + 7 * part.given -
                                     4 * part.received),
                              part.timeMs});
        }
        // Cleared before the next return, or the players of an unrated match would leak into the
        // following one.
        parts.clear();
        if (names.size() < kLeastRatedPlayers) return;
        const std::vector<int32_t> ranks = kwstats::RanksOf(scores);
        // All old ratings are gathered before any row is written, in the order of names, so that
        // index i means the same player in names, scores, ranks, before and after.
        std::vector<kwstats::Rating> before;
        for (const std::string& name : names) {
            const auto found = rows.find(name);
            before.push_back(found == rows.end() ? kwstats::NewRating() : found->second.rating);
        }
        const std::vector<kwstats::Rating> after = kwstats::RateMatch(before, ranks);
        RatedMatch match{hash, playedAt, {}};
        for (size_t i = 0; i < names.size(); ++i) {
            // Makes the row at a player's first rated match; his starting rating was already taken
            // from NewRating above.
            RatingRow& row = rows[names[i]];
            row.name = names[i];
            row.lastChange = kwstats::Ordinal(after[i]) - kwstats::Ordinal(before[i]);
            row.rating = after[i];
            row.matches += 1;
            row.lastAtMs = playedAt;
            row.lastHash = hash;
            match.players.push_back({names[i], scores[i], ranks[i], before[i], after[i]});
        }
        // Names come from a map in sorted order, and the stable sort keeps that order among equal
        // ranks.
        std::stable_sort(match.players.begin(), match.players.end(),
                         [](const RatedPlayer& a, const RatedPlayer& b) { return a.rank < b.rank; });
        result.matches.push_back(std::move(match));
    };
    // The order puts the records of one match next to each other, which the change of hash below
    // relies on, and breaks ties of time by hash so that a rerun gives the same ratings.
    database_->ForEach(
        "SELECT m.hash, m.played_at, p.name, p.kills, p.deaths, p.damage_total_given, "
        "p.damage_total_received, p.time_in_play_ms, p.timed_demos FROM match_players p JOIN "
        "matches m ON m.id = p.match_id WHERE m.played = 1" +
            where.sql + " ORDER BY m.played_at, m.hash, p.slot",
        where.parameters, [&](const Row& row) {
            if (row.Text(0) != hash) {
                rate();
                hash = row.Text(0);
                playedAt = row.Integer(1);
            }
            const auto alias = aliases.find(row.Text(2));
            // Aliases are followed one step only: with a to b and b to c, a record of a counts for
            // b.
            Part& part = parts[alias == aliases.end() ? row.Text(2) : alias->second];
            part.kills += row.Integer(3);
            part.deaths += row.Integer(4);
            part.given += row.Integer(5);
            part.received += row.Integer(6);
            part.timeMs += row.Integer(7);
            part.timed = part.timed && row.Integer(8) != 0;
        });
    // No row follows the last match to trigger its rating.
    rate();
    for (auto& [name, row] : rows) result.players.push_back(std::move(row));
    std::stable_sort(result.players.begin(), result.players.end(),
                     [](const RatingRow& a, const RatingRow& b) {
                         const double x = kwstats::Ordinal(a.rating), y = kwstats::Ordinal(b.rating);
                         return x != y ? x > y : a.name < b.name;
                     });
    read.Commit();
    // Kept for a few filters at a time: the site's pages ask for the same few.
    if (ratings_.size() >= 16) ratings_.clear();
    // Replaces an outdated result under the same key.
    auto& kept = ratings_[key];
    kept = {changes, std::move(result)};
    return kept.second;
}

}  // namespace kwstore
