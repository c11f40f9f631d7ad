/*
 * Turns results already read from the match archive into plain-text tables, CSV and JSON. The JSON
 * writers build on one another: a match row has a single JSON form, which the match list, the
 * player profile and the head-to-head report reuse and then trim. Leaderboard, match and versus
 * writers put out every row they are handed and use the Page only to describe it, while the
 * ratings writers get the whole list and cut the page out themselves. JSON objects here keep
 * insertion order, so the order of the statements is the order of the keys. The only state kept
 * between calls is a list of column labels built on first use.
 */
#include "writers/archive_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <tuple>

#include <utility>

#include "writers/figures.h"
#include "writers/map_svg.h"
#include "writers/summary_format.h"

namespace kwstats {

namespace {

using json = nlohmann::ordered_json;

// An empty figure becomes JSON null, so the key is still present and a reader can tell "no value"
// from zero.
json FigureJson(const Figure& figure) {
    return figure ? json(*figure) : json(nullptr);
}

// Starts the document of a paged list; callers add their rows to it afterwards. A negative limit
// means no limit and is written as null.
json PageJson(int64_t total, const kwstore::Page& page) {
    return json{{"total", total},
                {"offset", page.offset},
                {"limit", page.limit < 0 ? json(nullptr) : json(page.limit)}};
}

// Gives the range of rows only when the page holds fewer than the total. With a total of 120,
// offset 50 and 25 rows shown, the text is "Players: 120 (51-75 shown)"; the offset counts from 0
// and the printed range from 1. A page past the end has no range to print and says "none on this
// page". The closing blank line separates the heading from the table.
std::string PageHeading(const char* what, int64_t total, size_t shown, const kwstore::Page& page) {
    std::string text = std::string(what) + ": " + std::to_string(total);
    if (static_cast<int64_t>(shown) != total) {
        text += shown == 0
                    ? " (none on this page)"
                    : " (" + std::to_string(page.offset + 1) + "-" +
                          std::to_string(page.offset + static_cast<int64_t>(shown)) + " shown)";
    }
    return text + "\n\n";
}

// The format must take exactly one double, since nothing checks it against the argument. snprintf
// never writes past the 64 bytes and always ends the text with a zero, so a longer result is cut
// at 63 characters. The return makes a std::string copy before the buffer goes away.
std::string Decimal(double value, const char* format) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

// Whole-sum figures of a player's totals that a trend shows.
json TrendFigures(const PlayerTotals& totals) {
    // Shots, hits and headshots come from the overall window, and damage from the total situation,
    // so each figure covers all of the player's play in the row. The percentages and ratios are
    // worked out from these sums, not averaged over matches, and pass through FigureJson because
    // they may have no value.
    const WindowSums overall = totals.window(kOverallWindow);
    const int64_t given = totals.given(kTotalSituation);
    const int64_t received = totals.received(kTotalSituation);
    return json{{"demos", totals.demos},
                {"kills", totals.kills()},
                {"deaths", totals.deaths()},
                {"damageGiven", given},
                {"damageReceived", received},
                {"shots", overall.shots},
                {"hits", overall.hits},
                {"headshots", overall.headshots},
                {"accuracyPercent", FigureJson(PercentOf(overall.hits, overall.shots))},
                {"headshotPercent", FigureJson(PercentOf(overall.headshots, overall.shots))},
                {"givenPerReceived", FigureJson(RatioOf(given, received))},
                {"killsPerDeath", FigureJson(RatioOf(totals.kills(), totals.deaths()))}};
}

}  // namespace

std::string FormatLeaderboardTable(const kwstore::Leaderboard& board, const kwstore::Page& page) {
    std::vector<std::vector<std::string>> rows = {SummaryTableHeader(true)};
    for (const kwstore::LeaderRow& row : board.rows) {
        rows.push_back(SummaryTableRow(row.name, row.totals, true));
        // Column 0 must be the name cell: it is replaced by the name fitted to the table's width,
        // so that a long name can't push the other columns out of line. The CSV form keeps the
        // name in full.
        rows.back()[0] = FitToColumns(row.name, kTableNameColumns);
    }
    return TableText(PageHeading("Players", board.total, board.rows.size(), page), rows, 1);
}

std::string FormatLeaderboardCsv(const kwstore::Leaderboard& board) {
    std::vector<std::vector<std::string>> rows = {SummaryCsvHeader(true)};
    for (const kwstore::LeaderRow& row : board.rows)
        rows.push_back(SummaryCsvRow(row.name, row.totals, true));
    return CsvText(rows, {0});
}

json LeaderboardJson(const kwstore::Leaderboard& board, const kwstore::Page& page) {
    json document = PageJson(board.total, page);
    json players = json::array();
    for (const kwstore::LeaderRow& row : board.rows) {
        json player = PlayerTotalsJson(row.name, row.totals);
        // A new object is built instead of adding to the one from PlayerTotalsJson, because keys
        // keep insertion order and nameAsSent and rating are to stand right after the name, ahead
        // of the figures.
        json withName{{"name", row.name}, {"nameAsSent", row.nameAsSent},
                      {"rating", row.totals.rating ? json(*row.totals.rating) : json(nullptr)}};
        // The remaining figures follow in their own order. "name" is skipped since it is already
        // set; any other key that matched one set above would overwrite its value. The values are
        // moved out, so player must not be used after this loop.
        for (auto& [key, value] : player.items())
            if (key != "name") withName[key] = std::move(value);
        players.push_back(std::move(withName));
    }
    document["players"] = std::move(players);
    return document;
}

// The one JSON form of a match, shared by MatchesJson and ProfileJson, and through MatchesJson by
// VersusJson; a key added here appears in all three. The error is null for a match that was
// played. Both the file name and the error text, which is built with the file at hand, go through
// the caller's naming.
json MatchRowJson(const kwstore::MatchRow& match, Naming naming) {
    return json{{"hash", match.hash},
                {"date", kwstore::IsoTime(match.playedAtMs)},
                {"dateSource", match.playedAtSource},
                {"map", match.map},
                {"server", match.server},
                {"mod", match.mod},
                {"outcome", match.played ? "played" : "failed"},
                {"error", match.played ? json(nullptr)
                                       : json(ErrorText(match.error, match.file, naming))},
                {"players", match.players},
                {"kills", match.kills},
                {"file", FileName(match.file, naming)},
                {"size", match.size},
                {"figuresVersion", match.figuresVersion},
                {"counted", match.counted}};
}

std::string FormatMatchesTable(const kwstore::MatchList& list, const kwstore::Page& page) {
    std::vector<std::vector<std::string>> rows = {
        {"Date", "Map", "Server", "Mod", "Players", "Kills", "Hash", "File"}};
    for (const kwstore::MatchRow& match : list.rows) {
        // A failed match shows its error in the Server column, so the table needs no column of its
        // own for it. The hash is cut to its first 12 characters for width, and a shorter one
        // would be kept whole; the JSON and CSV forms carry it in full.
        rows.push_back({kwstore::IsoTime(match.playedAtMs), FitToColumns(match.map, 16),
                        FitToColumns(match.played ? match.server : "(failed: " + match.error + ")",
                                     kTableNameColumns),
                        FitToColumns(match.mod, 16), std::to_string(match.players),
                        std::to_string(match.kills), match.hash.substr(0, 12), match.file});
    }
    // Text left, counts right.
    return TableText(PageHeading("Matches", list.total, list.rows.size(), page), rows,
                     std::vector<bool>{false, false, false, false, true, true, false, false});
}

std::string FormatMatchesCsv(const kwstore::MatchList& list) {
    // The header and the rows below are matched by position alone, so a column has to be added or
    // moved in both places.
    std::vector<std::vector<std::string>> rows = {{"hash", "date", "dateSource", "map", "server",
                                                   "mod", "outcome", "error", "players", "kills",
                                                   "file", "size", "figuresVersion", "counted"}};
    for (const kwstore::MatchRow& match : list.rows) {
        rows.push_back({match.hash, kwstore::IsoTime(match.playedAtMs), match.playedAtSource,
                        match.map, match.server, match.mod, match.played ? "played" : "failed",
                        match.error, std::to_string(match.players), std::to_string(match.kills),
                        match.file, std::to_string(match.size),
                        std::to_string(match.figuresVersion), match.counted ? "1" : "0"});
    }
    // These are the positions of the text columns: 0 to 7 run from hash to error, and 10 is file.
    // The ones left out, 8, 9 and 11 to 13, hold numbers. A column inserted in the middle shifts
    // them, and this list has to follow.
    return CsvText(rows, {0, 1, 2, 3, 4, 5, 6, 7, 10});
}

// The page is not applied here: all rows in the list are written, and total, offset and limit only
// say which part of the whole they are. VersusJson relies on these key names to lift the values
// out again.
json MatchesJson(const kwstore::MatchList& list, const kwstore::Page& page, Naming naming) {
    json document = PageJson(list.total, page);
    json matches = json::array();
    for (const kwstore::MatchRow& match : list.rows)
        matches.push_back(MatchRowJson(match, naming));
    document["matches"] = std::move(matches);
    return document;
}

// Gathers each section into its own array first and puts the document together at the end, moving
// the arrays in so they aren't copied.
json ProfileJson(const kwstore::Profile& profile, Naming naming) {
    json maps = json::array();
    for (const kwstore::MapRow& row : profile.maps) {
        json map{{"map", row.map}};
        // Merges the figures into the object that already holds the map's name, so the name stays
        // the first key. The weeks below are built the same way.
        map.update(TrendFigures(row.totals));
        maps.push_back(std::move(map));
    }
    json weeks = json::array();
    for (const kwstore::WeekRow& row : profile.weeks) {
        json week{{"week", row.week}};
        week.update(TrendFigures(row.totals));
        weeks.push_back(std::move(week));
    }
    json matches = json::array();
    for (const kwstore::PlayedRow& row : profile.matches) {
        json match = MatchRowJson(row.match, naming);
        // The match-wide player and kill counts are dropped, because next to one player's figures
        // they could be taken for that player's own. The player's kills in this match are under
        // "player".
        match.erase("players");
        match.erase("kills");
        json player = PlayerTotalsJson(profile.name, row.totals);
        // The name is the same for the whole profile, and the demo count says nothing within a
        // single match, so neither is repeated in each match.
        player.erase("name");
        player.erase("demos");
        match["team"] = row.team;
        match["player"] = std::move(player);
        matches.push_back(std::move(match));
    }
    const auto opponents = [](const std::vector<kwstore::OpponentRow>& rows) {
        json list = json::array();
        for (const kwstore::OpponentRow& row : rows)
            list.push_back(json{{"name", row.name}, {"kills", row.kills}});
        return list;
    };
    // One point for each rated match, with mu and sigma beside the single number that Ordinal
    // makes of them. A braced list made up only of pairs that start with a string becomes a JSON
    // object, not an array.
    json history = json::array();
    for (const kwstore::RatingPoint& point : profile.ratings)
        history.push_back({{"hash", point.hash},
                           {"date", kwstore::IsoTime(point.playedAtMs)},
                           {"mu", point.rating.mu},
                           {"sigma", point.rating.sigma},
                           {"rating", Ordinal(point.rating)}});
    // Stays null for a player without a rating. Otherwise "matches" is the length of the rating
    // history, which can differ from the number of matches listed in the profile.
    json rating = nullptr;
    if (profile.rating)
        rating = {{"mu", profile.rating->mu},
                  {"sigma", profile.rating->sigma},
                  {"rating", Ordinal(*profile.rating)},
                  {"matches", profile.ratings.size()}};
    return json{{"name", profile.name},
                {"nameAsSent", profile.nameAsSent},
                {"totals", PlayerTotalsJson(profile.name, profile.totals)},
                {"rating", std::move(rating)},
                {"ratingHistory", std::move(history)},
                {"maps", std::move(maps)},
                {"weeks", std::move(weeks)},
                {"matches", std::move(matches)},
                {"killed", opponents(profile.killed)},
                {"killedBy", opponents(profile.killedBy)}};
}

// The labels are picked from kColumns on the first call and kept for the life of the program, so
// the returned reference stays valid. The language makes this first call run once even when
// several threads arrive together.
const std::vector<std::string>& ProfileTrendLabels() {
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> found;
        for (const Column& column : kColumns)
            if (column.perMapAndWeek) found.emplace_back(column.label);
        return found;
    }();
    return labels;
}

// Walks kColumns with the same test as ProfileTrendLabels, so cell n belongs under label n. If the
// test or the order changes in one of them, it must change in the other, or figures end up under
// the wrong heading.
std::vector<std::string> ProfileTrendCells(const PlayerTotals& totals) {
    std::vector<std::string> cells;
    for (const Column& column : kColumns)
        if (column.perMapAndWeek) cells.push_back(ColumnCell(column, "", totals, CellMedium::Table));
    return cells;
}

std::string FormatProfile(const kwstore::Profile& profile) {
    std::vector<std::vector<std::string>> totals = {
        SummaryTableHeader(true), SummaryTableRow(profile.name, profile.totals, true)};
    std::string title = "Player " + profile.name + "\n";
    if (profile.rating)
        title += "Rating " + Decimal(Ordinal(*profile.rating), "%.2f") + " (mu " +
                   Decimal(profile.rating->mu, "%.2f") + ", sigma " +
                   Decimal(profile.rating->sigma, "%.2f") + ") after " +
                   std::to_string(profile.ratings.size()) + " rated matches\n";
    std::string text = TableText(title + "\n", totals, 1);

    // FormatWeaponTable takes a whole Summary, so one is made up with this player alone and the
    // player's own demo count.
    Summary weapons;
    weapons.demosPlayed = profile.totals.demos;
    weapons.players[profile.name] = profile.totals;
    const std::string weaponTable = FormatWeaponTable(weapons);
    // Swaps the weapon table's own heading for "Weapons". The cut starts at the second of the two
    // newlines that end the heading: if they are found at position 10, the text from 11 on is
    // kept, which leaves one blank line under "Weapons". If there is no such pair, find gives
    // npos, adding 1 wraps to 0 and the whole text is kept.
    text += "\nWeapons\n" + weaponTable.substr(weaponTable.find("\n\n") + 1);

    // Makes a table that holds only its header row: the name of the key column, then the trend
    // labels. trendRow puts the key in front of the cells in the same way, which keeps header and
    // rows equally long.
    const auto trendRows = [](const char* first) {
        std::vector<std::string> labels = {first};
        labels.insert(labels.end(), ProfileTrendLabels().begin(), ProfileTrendLabels().end());
        return std::vector<std::vector<std::string>>{labels};
    };
    const auto trendRow = [](const std::string& key, const PlayerTotals& sums) {
        std::vector<std::string> cells = ProfileTrendCells(sums);
        cells.insert(cells.begin(), key);
        return cells;
    };
    std::vector<std::vector<std::string>> maps = trendRows("Map");
    for (const kwstore::MapRow& row : profile.maps)
        maps.push_back(trendRow(row.map, row.totals));
    text += "\n" + TableText("Maps\n", maps, 1);
    std::vector<std::vector<std::string>> weeks = trendRows("Week");
    for (const kwstore::WeekRow& row : profile.weeks)
        weeks.push_back(trendRow(row.week, row.totals));
    text += "\n" + TableText("Weeks\n", weeks, 1);

    std::vector<std::vector<std::string>> matches = {
        {"Date", "Map", "Server", "Team", "Kills", "Deaths", "Given", "Rcvd", "Hash"}};
    for (const kwstore::PlayedRow& row : profile.matches) {
        matches.push_back(
            {kwstore::IsoTime(row.match.playedAtMs), FitToColumns(row.match.map, 16),
             FitToColumns(row.match.server, kTableNameColumns), std::to_string(row.team),
             std::to_string(row.totals.kills()), std::to_string(row.totals.deaths()),
             std::to_string(row.totals.given(kTotalSituation)),
             std::to_string(row.totals.received(kTotalSituation)), row.match.hash.substr(0, 12)});
    }
    // One flag for each of the nine columns, true for the numbers from Team to Rcvd. The flags go
    // by position and must change along with the header above.
    text += "\n" + TableText("Matches\n", matches,
                             std::vector<bool>{false, false, false, true, true, true, true, true,
                                               false});
    const auto opponents = [](const char* heading, const std::vector<kwstore::OpponentRow>& rows) {
        std::vector<std::vector<std::string>> cells = {{"Player", "Kills"}};
        for (const kwstore::OpponentRow& row : rows)
            cells.push_back({FitToColumns(row.name, kTableNameColumns), std::to_string(row.kills)});
        return TableText(heading, cells, 1);
    };
    text += "\n" + opponents("Killed most\n", profile.killed);
    text += "\n" + opponents("Killed by most\n", profile.killedBy);
    return text;
}

json VersusJson(const kwstore::Versus& versus, const kwstore::Page& page, Naming naming) {
    json means = json::array();
    for (const kwstore::VersusMeans& row : versus.means) {
        const kettlewick::NumberName name = kettlewick::MeansOfDeathName(row.meansOfDeath);
        // A row records only its killer, and the victim is worked out as the other of the two
        // players. With a and b as the pair, killer a gives victim b, and any other killer gives
        // victim a, so the rows must hold kills between these two only.
        means.push_back(json{{"killer", row.killer},
                             {"victim", row.killer == versus.a ? versus.b : versus.a},
                             {"meansOfDeath", row.meansOfDeath},
                             {"key", name.key},
                             {"name", name.label},
                             {"kills", row.kills}});
    }
    json matches = MatchesJson(versus.matches, page, naming);
    // As in the profile, the counts for the whole match are removed, since they would read as
    // kills between these two players.
    for (json& match : matches["matches"]) {
        match.erase("players");
        match.erase("kills");
    }
    // The page's total, offset and limit are lifted from the match list to the top level. They
    // describe "matches" only; "means" is always written in full.
    return json{{"a", versus.a},
                {"b", versus.b},
                {"aKilledB", versus.aKilledB},
                {"bKilledA", versus.bKilledA},
                {"means", std::move(means)},
                {"total", matches["total"]},
                {"offset", matches["offset"]},
                {"limit", matches["limit"]},
                {"matches", std::move(matches["matches"])}};
}

// States the score both ways, then lists the kills by means of death, then the shared matches.
// Only the last table is paged, which is why its heading alone is made with the page.
std::string FormatVersus(const kwstore::Versus& versus, const kwstore::Page& page) {
    std::string text = versus.a + " killed " + versus.b + " " + std::to_string(versus.aKilledB) +
                       " times; " + versus.b + " killed " + versus.a + " " +
                       std::to_string(versus.bKilledA) + " times.\n\n";
    std::vector<std::vector<std::string>> means = {{"Killer", "Means of death", "No.", "Kills"}};
    for (const kwstore::VersusMeans& row : versus.means)
        means.push_back({FitToColumns(row.killer, kTableNameColumns),
                         kettlewick::MeansOfDeathName(row.meansOfDeath).label,
                         std::to_string(row.meansOfDeath), std::to_string(row.kills)});
    text += TableText("", means, std::vector<bool>{false, false, true, true});
    std::vector<std::vector<std::string>> matches = {{"Date", "Map", "Server", "Hash", "File"}};
    for (const kwstore::MatchRow& match : versus.matches.rows)
        matches.push_back({kwstore::IsoTime(match.playedAtMs), FitToColumns(match.map, 16),
                           FitToColumns(match.server, kTableNameColumns), match.hash.substr(0, 12),
                           match.file});
    text += "\n" + TableText(PageHeading("Matches together", versus.matches.total,
                                         versus.matches.rows.size(), page),
                             matches, 5u);
    return text;
}

}  // namespace kwstats

namespace kwstats {

namespace {

// The rows of a page: [first, last).
std::pair<size_t, size_t> PageRange(size_t total, const kwstore::Page& page) {
    // A negative offset is raised to 0 before the cast, as it would otherwise turn into a huge
    // unsigned number and give an empty page. Capping it at the total means total - first below
    // can't wrap around. With 120 rows, offset 110 and limit 25 the result is [110, 120); offset
    // 200 gives the empty range [120, 120).
    const size_t first = std::min(static_cast<size_t>(std::max<int64_t>(page.offset, 0)), total);
    const size_t shown =
        page.limit < 0 ? total - first : std::min(static_cast<size_t>(page.limit), total - first);
    return {first, first + shown};
}

}  // namespace

std::string FormatRatingsTable(const kwstore::Ratings& ratings, const kwstore::Page& page) {
    std::vector<std::vector<std::string>> rows = {
        {"#", "Player", "Rating", "Mu", "Sigma", "Matches", "Last played", "Change"}};
    const auto [first, last] = PageRange(ratings.players.size(), page);
    for (size_t i = first; i < last; ++i) {
        const kwstore::RatingRow& row = ratings.players[i];
        // The rank is the position in the whole list, not on the page, so a page at offset 50
        // starts with 51. This relies on the players arriving in ranking order, as nothing is
        // sorted here.
        rows.push_back({std::to_string(i + 1), FitToColumns(row.name, kTableNameColumns),
                        Decimal(Ordinal(row.rating), "%.2f"), Decimal(row.rating.mu, "%.2f"),
                        Decimal(row.rating.sigma, "%.2f"), std::to_string(row.matches),
                        kwstore::IsoTime(row.lastAtMs).substr(0, 10),
                        Decimal(row.lastChange, "%+.2f")});
    }
    std::string text = TableText(
        PageHeading("Ratings", static_cast<int64_t>(ratings.players.size()), last - first, page),
        rows, 2);
    // These counts cover all matches, whatever page is shown. The limits of 2 minutes, half the
    // match and 4 players are plain words here, so they don't follow a change to the rating rule
    // by themselves.
    text += "\n" + std::to_string(ratings.matches.size()) + " of " +
            std::to_string(ratings.matchesSeen) +
            " matches rated (a match rates the players in play at least 2 minutes and half of "
            "it, when there are 4 of them)";
    if (ratings.untimedRecords != 0)
        text += "; " + std::to_string(ratings.untimedRecords) +
                " records without time in play left out";
    return text + ".\n";
}

// Cuts its page with PageRange just as the table does, so both forms show the same players for the
// same page. The match and record counts are for the whole rating run.
nlohmann::ordered_json RatingsJson(const kwstore::Ratings& ratings, const kwstore::Page& page) {
    json document = PageJson(static_cast<int64_t>(ratings.players.size()), page);
    document["matchesRated"] = ratings.matches.size();
    document["matchesSeen"] = ratings.matchesSeen;
    document["untimedRecords"] = ratings.untimedRecords;
    json players = json::array();
    const auto [first, last] = PageRange(ratings.players.size(), page);
    for (size_t i = first; i < last; ++i) {
        const kwstore::RatingRow& row = ratings.players[i];
        players.push_back({{"name", row.name},
                           {"mu", row.rating.mu},
                           {"sigma", row.rating.sigma},
                           {"rating", Ordinal(row.rating)},
                           {"matches", row.matches},
                           {"lastPlayedAt", kwstore::IsoTime(row.lastAtMs)},
                           {"lastMatch", row.lastHash},
                           {"lastChange", row.lastChange}});
    }
    document["players"] = std::move(players);
    return document;
}

// Takes no page: every rated match is written, with each player's rating before and after it.
// Plain mu and sigma are the values after the match.
nlohmann::ordered_json RatingsHistoryJson(const kwstore::Ratings& ratings) {
    json matches = json::array();
    for (const kwstore::RatedMatch& match : ratings.matches) {
        json players = json::array();
        for (const kwstore::RatedPlayer& player : match.players) {
            players.push_back(
                {{"name", player.name},
                 {"score", static_cast<double>(player.score.numerator) /
                               static_cast<double>(player.score.denominator)},
                 {"rank", player.rank},
                 {"muBefore", player.before.mu},
                 {"sigmaBefore", player.before.sigma},
                 {"mu", player.after.mu},
                 {"sigma", player.after.sigma}});
        }
        matches.push_back({{"hash", match.hash},
                           {"date", kwstore::IsoTime(match.playedAtMs)},
                           {"players", std::move(players)}});
    }
    return json{{"matches", std::move(matches)}};
}

// ---- maps ----------------------------------------------------------------------------------

std::string FormatMapsTable(const std::vector<kwstore::ArchiveMap>& maps) {
    std::vector<std::vector<std::string>> rows = {{"Map", "Matches", "Drawn", "Latest"}};
    for (const kwstore::ArchiveMap& map : maps)
        rows.push_back({FitToColumns(map.map, kTableNameColumns), std::to_string(map.matches),
                        std::to_string(map.drawn), kwstore::IsoTime(map.latestAtMs).substr(0, 10)});
    return TableText("Maps: " + std::to_string(maps.size()) + "\n\n", rows,
                     std::vector<bool>{false, true, true, false});
}

nlohmann::ordered_json MapsJson(const std::vector<kwstore::ArchiveMap>& maps) {
    json list = json::array();
    for (const kwstore::ArchiveMap& map : maps)
        list.push_back({{"map", map.map},
                        {"matches", map.matches},
                        {"drawn", map.drawn},
                        {"notDrawn", map.matches - map.drawn},
                        {"latestPlayedAt", kwstore::IsoTime(map.latestAtMs)}});
    return json{{"total", maps.size()}, {"maps", std::move(list)}};
}

namespace {

// The cells by count, highest first (then by floor, y, x): the busiest `limit`.
std::vector<kwstore::HeatCell> BusiestCells(const std::vector<kwstore::HeatCell>& cells,
                                            size_t limit) {
    // Sorts a copy, so the caller's cells keep their order.
    std::vector<kwstore::HeatCell> sorted = cells;
    const auto busier = [](const kwstore::HeatCell& a, const kwstore::HeatCell& b) {
        // The counts are swapped between the two sides, which turns that one comparison around: a
        // cell with 9 comes before one with 4. Floor, y and x are not swapped and rise. With all
        // four compared, cells of equal count still come out in the same order each time.
        return std::tie(b.count, a.floor, a.y, a.x) < std::tie(a.count, b.floor, b.y, b.x);
    };
    const size_t kept = std::min(limit, sorted.size());
    // Only the first kept places are put in order; what lies behind them is in no particular order
    // and is dropped by the resize. Taking the smaller of limit and size keeps the middle iterator
    // from running past the end.
    std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(kept),
                      sorted.end(), busier);
    sorted.resize(kept);
    return sorted;
}

}  // namespace

// Writes the head of the report in any case and adds the table of busiest cells only when there
// are cells. A map without floors can still have cells, and their floor is then shown as "-".
std::string FormatMapHeat(const kwstore::MapHeat& heat) {
    const kwstats::Plan& plan = heat.plan;
    const std::string counted = HeatCountedName(heat.kind);
    std::string text = "Map " + heat.map + ": " + kwstore::HeatKindName(heat.kind) + "\n";
    text +=
        "Matches: " + std::to_string(heat.matches) + ", " + std::to_string(heat.drawn) + " drawn";
    if (heat.matches > heat.drawn)
        text += "; " + std::to_string(heat.matches - heat.drawn) +
                " not drawn: their demo files are gone";
    text += "\n";
    if (plan.floors.empty()) {
        text += "Floors: none (no match of this map has where players stood kept)\n";
    } else {
        // The plan's origin is held in plan cells and is multiplied up to map units for printing.
        // Widening to 64 bits first keeps the product from overflowing a smaller integer type.
        text += "Floors: " + std::to_string(plan.floors.size()) + ", " +
                std::to_string(plan.width) + " x " + std::to_string(plan.height) + " cells of " +
                std::to_string(kPlanCellUnits) + " units from x " +
                std::to_string(int64_t{plan.originX} * kPlanCellUnits) + ", y " +
                std::to_string(int64_t{plan.originY} * kPlanCellUnits) + "\n";
        for (size_t i = 0; i < plan.floors.size(); ++i)
            text += "  " + std::to_string(i + 1) + ": " + FloorHeights(plan.floors[i]) + "\n";
    }
    text += "Total: " + std::to_string(heat.total) + " " + counted + " in " +
            std::to_string(heat.cells.size()) + " cells of " +
            std::to_string(kwstore::kHeatCellUnits) + " units";
    if (heat.unplaced > 0)
        text += "; " + std::to_string(heat.unplaced) + " without a known position";
    text += "\n";
    if (heat.cells.empty()) return text;
    text += "\n";
    std::vector<std::vector<std::string>> rows = {{"Floor", "X", "Y", "Count"}};
    // Heat cells have their own size, kHeatCellUnits, apart from the plan's kPlanCellUnits, and
    // their x and y count from the map's zero point, so the plan's origin is not added. Floors are
    // stored from 0 and printed from 1, to match the list of floors above.
    for (const kwstore::HeatCell& cell : BusiestCells(heat.cells, 10))
        rows.push_back({plan.floors.empty() ? "-" : std::to_string(int64_t{cell.floor} + 1),
                        std::to_string(int64_t{cell.x} * kwstore::kHeatCellUnits),
                        std::to_string(int64_t{cell.y} * kwstore::kHeatCellUnits),
                        std::to_string(cell.count)});
    return text + TableText("Busiest cells (their lower corner in map units)\n", rows,
                            std::vector<bool>{true, true, true, true});
}

nlohmann::ordered_json MapHeatJson(const kwstore::MapHeat& heat) {
    const kwstats::Plan& plan = heat.plan;
    json floors = json::array();
    for (size_t i = 0; i < plan.floors.size(); ++i)
        floors.push_back({{"floor", i + 1},
                          {"zLow", int64_t{plan.floors[i].bandLow} * kPlanBandUnits},
                          {"zHigh", (int64_t{plan.floors[i].bandHigh} + 1) * kPlanBandUnits},
                          {"originX", int64_t{plan.originX} * kPlanCellUnits},
                          {"originY", int64_t{plan.originY} * kPlanCellUnits},
                          {"width", plan.width},
                          {"height", plan.height}});
    json cells = json::array();
    // All cells are written here, in the order they came, where the text form lists just the 10
    // busiest. The floor number counts from 1 and matches "floor" in the list above; it is null
    // when the plan has no floors.
    for (const kwstore::HeatCell& cell : heat.cells)
        cells.push_back(
            {{"floor", plan.floors.empty() ? json(nullptr) : json(int64_t{cell.floor} + 1)},
             {"x", int64_t{cell.x} * kwstore::kHeatCellUnits},
             {"y", int64_t{cell.y} * kwstore::kHeatCellUnits},
             {"count", cell.count}});
    return json{{"map", heat.map},
                {"heat", kwstore::HeatKindName(heat.kind)},
                {"cellUnits", kwstore::kHeatCellUnits},
                {"matches", heat.matches},
                {"drawn", heat.drawn},
                {"notDrawn", heat.matches - heat.drawn},
                {"total", heat.total},
                {"unplaced", heat.unplaced},
                {"peak", heat.peak},
                {"floors", std::move(floors)},
                {"cells", std::move(cells)}};
}

}  // namespace kwstats
