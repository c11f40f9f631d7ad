// Maps drawn from their matches: the positions of the obituaries and each match's
// occupancy as stored, the plan of a map from all its matches, and heatmaps over them.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>

#include "app/occupancy.h"
#include "batch/plan.h"
#include "store/archive_internal.h"
#include "store/match_codec.h"

namespace kwstore {

namespace {

// Stored positions lie within +-kOccupancyMaxUnits: adding the limit makes them whole
// numbers from 0, whose integer quotient (the same in both databases) is the floor.
constexpr int64_t kBias = static_cast<int64_t>(kettlewick::kOccupancyMaxUnits);
// Both units must divide the limit exactly, or the shift could not be undone after the division.
// Were the limit 64 and a cell 32 units, -1 would give (-1 + 64) / 32 = 1, and taking away 64 / 32
// = 2 leaves -1, the floor of -1 / 32.
static_assert(kBias % kHeatCellUnits == 0 && kBias % kettlewick::kOccupancyBandUnits == 0);

// Appends three values in either case, so that a row keeps its width and later columns stay in
// place whether or not the position is known.
void AddPosition(std::vector<Value>& row, const std::optional<kettlewick::Position>& position) {
    const float limit = kettlewick::kOccupancyMaxUnits;
    // The range test is written as a negated "within", so a NaN coordinate, for which each
    // comparison is false, also ends up as NULL.
    if (!position || !(std::fabs(position->x) <= limit && std::fabs(position->y) <= limit &&
                       std::fabs(position->z) <= limit)) {
        row.insert(row.end(), 3, Value{std::monostate{}});
        return;
    }
    // The floor is taken before the cast because a cast alone cuts toward zero: -0.5 must be
    // stored as -1, not 0.
    for (const float value : {position->x, position->y, position->z})
        row.emplace_back(static_cast<int64_t>(std::floor(value)));
}

// Integer division rounded down, for a positive `by`. With by = 4, -1 gives -((1 + 3) / 4) = -1,
// -4 gives -1 and -5 gives -2. Plain division would put -1 and 1 both in cell 0, making the cells
// at the origin twice as wide.
int32_t FloorDiv(int64_t value, int64_t by) {
    return static_cast<int32_t>(value >= 0 ? value / by : -((-value + by - 1) / by));
}

// The floor of the plan a band belongs to (0 when it has none).
int32_t FloorOfBand(const kwstats::Plan& plan, int32_t band) {
    // The plan is asked by height, so the band's number is turned back into units, the band's
    // lower edge.
    const int32_t floor =
        plan.FloorOf(static_cast<float>(band) * static_cast<float>(kettlewick::kOccupancyBandUnits));
    return std::max(floor, 0);
}

// Rows of many matches are asked for by their ids, so many at a time: a condition on the
// map made PostgreSQL read every obituary of the archive rather than those of the map's
// matches by the key (match_id, seq).
constexpr size_t kIdsPerQuery = 500;

// Builds the placeholders of an IN list: 3 gives "(?, ?, ?)". A count of 0 would give "()", but
// ForEachChunk calls it only with at least one id.
std::string IdList(size_t count) {
    std::string list = "(";
    for (size_t i = 0; i < count; ++i)
        list += i == 0 ? "?" : ", ?";
    return list + ")";
}

// Calls `each` with the ids of `ids` a chunk at a time, as the text "(?, ...)" and values.
template <typename F>
void ForEachChunk(const std::vector<int64_t>& ids, F&& each) {
    // 1200 ids make chunks of 500, 500 and 200. With no ids the body never runs, so `each` is not
    // called and no statement is sent.
    for (size_t start = 0; start < ids.size(); start += kIdsPerQuery) {
        const size_t count = std::min(kIdsPerQuery, ids.size() - start);
        std::vector<Value> values(ids.begin() + static_cast<ptrdiff_t>(start),
                                  ids.begin() + static_cast<ptrdiff_t>(start + count));
        each(IdList(count), values);
    }
}

// Adds up the occupancy of the matches `ids` (those without one add nothing).
void AddOccupancies(Database& db, const std::vector<int64_t>& ids, kwstats::OccupancySum& sum) {
    // The one sum is carried through all the chunks, so the result does not depend on how the ids
    // were split.
    ForEachChunk(ids, [&](const std::string& list, const std::vector<Value>& values) {
        db.ForEach("SELECT cells FROM match_occupancy WHERE match_id IN " + list, values,
                   [&](const Row& row) { kwstats::DecodeOccupancy(row.Text(0), sum); });
    });
}

// The condition of kRecordsOf for a chosen alias of match_players, since a heat query may join
// that table twice. It holds two placeholders, and the caller must push the name twice for each
// use. `side` goes into the SQL as text and must be a constant of the code.
std::string Names(const char* side) {
    return std::string(" AND ") + side + ".name IN (SELECT ? UNION SELECT other FROM aliases WHERE name = ?)";
}

}  // namespace

// The order here is the order in which AddObituaryRows fills a row: six plain columns, then x, y,
// z of the attacker, then of the victim. Change both together.
std::vector<std::string> ObituaryColumns() {
    return {"match_id",   "seq",        "server_time", "attacker_slot", "victim_slot",
            "means",      "attacker_x", "attacker_y",  "attacker_z",    "victim_x",
            "victim_y",   "victim_z"};
}

// Numbers the obituaries from 0 in the order the match holds them, so that the same match gives
// the same keys again. The rows are only handed to `into`; flushing is left to the caller.
void AddObituaryRows(RowInserter& into, int64_t matchId, const kettlewick::Match& match) {
    int64_t seq = 0;
    for (const kettlewick::Obituary& obituary : match.obituaries) {
        std::vector<Value> row = {matchId, seq++, int64_t{obituary.serverTime},
                                  int64_t{obituary.attackerSlot}, int64_t{obituary.victimSlot},
                                  int64_t{obituary.meansOfDeath}};
        AddPosition(row, obituary.attackerPosition);
        AddPosition(row, obituary.victimPosition);
        into.Add(std::move(row));
    }
}

// A match without occupancy gets no row at all. The joins and the EXISTS below rely on that to
// tell which matches can be drawn. The sum of the cells' counts is kept beside the blob, where it
// can be read without decoding.
void StoreOccupancy(Database& db, int64_t matchId, const kettlewick::Match& match) {
    if (!match.hasOccupancy) return;
    int64_t samples = 0;
    for (const kettlewick::OccupancyCell& cell : match.occupancy)
        samples += cell.count;
    db.Execute("INSERT INTO match_occupancy (match_id, samples, cells) VALUES (?, ?, ?)",
               {matchId, samples, Blob{kwstats::EncodeOccupancy(match.occupancy)}});
}

void FillObituaryPositions(Database& db) {
    // The obituaries of every played match again, from its outcome as kept: the same rows
    // in the same order, now with positions. A blob that does not decode keeps its rows.
    std::vector<std::pair<int64_t, std::string>> outcomes;
    // All outcomes are read into memory before the first write, so no obituary is deleted or
    // inserted while this query is still handing out rows.
    db.ForEach("SELECT id, outcome FROM matches WHERE played = 1 ORDER BY id", {},
               [&](const Row& row) { outcomes.emplace_back(row.Integer(0), row.Text(1)); });
    for (const auto& [id, bytes] : outcomes) {
        kettlewick::Outcome outcome;
        try {
            // Decoding comes before the DELETE, so skipping a match at a StoreError leaves its old
            // rows as they were. Other exceptions are not caught and end the whole fill.
            outcome = DecodeOutcome(bytes);
        } catch (const StoreError&) {
            continue;
        }
        db.Execute("DELETE FROM obituaries WHERE match_id = ?", {id});
        RowInserter rows(db, "obituaries", ObituaryColumns());
        AddObituaryRows(rows, id, outcome.match);
        // RowInserter does not flush when it is destroyed, so without this call the rows still
        // pending would be lost after their predecessors were deleted.
        rows.Flush();
    }
}

// Reads the map's kept sum, changes it in memory and writes it back, so it belongs in the
// transaction of the change itself. `sign` is 1 or -1. The query finds the match only while it is
// played, counted and has its occupancy row, so a removal must be made before any of these is
// changed.
void MapRollupAdd(Database& db, int64_t matchId, int sign) {
    const std::vector<Row> match = db.Query(
        "SELECT m.map, mo.cells FROM matches m JOIN match_occupancy mo ON mo.match_id = m.id "
        "WHERE m.id = ? AND m.played = 1 AND m.counted = 1",
        {matchId});
    kwstats::Occupancy cells;
    // A match that is not counted, has no occupancy or does not decode leaves the map's row alone.
    // RebuildMapRollups leaves out the same matches, which keeps both ways of making the totals in
    // step.
    if (match.empty() || !kwstats::DecodeOccupancyCells(match[0].Text(1), cells)) return;
    const std::string& map = match[0].Text(0);
    const std::vector<Row> kept =
        db.Query("SELECT matches, cells FROM map_occupancy WHERE map = ?", {map});
    kwstats::Occupancy sum;
    // Starts from the change and adds what was kept: 3 matches with sign -1 become 2. Without a
    // kept row a removal comes to -1, and the DELETE below then finds nothing to delete.
    int64_t matches = sign;
    if (!kept.empty()) {
        matches += kept[0].Integer(0);
        kwstats::DecodeOccupancyCells(kept[0].Text(1), sum);  // damaged: made from this one
    }
    if (sign > 0) {
        kwstats::AddOccupancy(sum, cells);
    } else {
        kwstats::SubtractOccupancy(sum, cells);
    }
    // When the last match goes, the row goes too, rather than staying behind with a count of 0.
    if (matches <= 0) {
        db.Execute("DELETE FROM map_occupancy WHERE map = ?", {map});
        return;
    }
    // The new totals replace the old ones. Nothing is added up in SQL, because the kept figures
    // are already included in `matches` and `sum`.
    db.Execute(
        "INSERT INTO map_occupancy (map, matches, cells) VALUES (?, ?, ?) ON CONFLICT (map) DO "
        "UPDATE SET matches = excluded.matches, cells = excluded.cells",
        {map, matches, Blob{kwstats::EncodeOccupancy(sum)}});
}

// Empties the table and fills it from the matches' own rows. It opens no transaction, so the
// caller's must cover both steps if readers are not to see the table empty.
void RebuildMapRollups(Database& db) {
    db.Execute("DELETE FROM map_occupancy");
    std::map<std::string, std::pair<int64_t, kwstats::OccupancySum>> maps;
    db.ForEach(
        "SELECT m.map, mo.cells FROM matches m JOIN match_occupancy mo ON mo.match_id = m.id "
        "WHERE m.played = 1 AND m.counted = 1",
        {}, [&](const Row& row) {
            // The lookup makes an entry for the map even when the blob then fails to decode. Such
            // a match is not counted, and a map left at 0 matches is skipped when the rows are
            // written.
            auto& [matches, sum] = maps[row.Text(0)];
            if (kwstats::DecodeOccupancy(row.Text(1), sum)) matches += 1;
        });
    RowInserter rows(db, "map_occupancy", {"map", "matches", "cells"});
    for (auto& [map, entry] : maps)
        if (entry.first > 0)
            rows.Add({map, entry.first, Blob{kwstats::EncodeOccupancy(entry.second.Sorted())}});
    rows.Flush();
}

// These words are also the ones ParseHeatKind accepts, so renaming one changes what users may
// type.
const char* HeatKindName(HeatKind kind) {
    switch (kind) {
        case HeatKind::Kills:
            return "kills";
        case HeatKind::Deaths:
            return "deaths";
        case HeatKind::Presence:
            return "presence";
    }
    return "kills";
}

std::optional<HeatKind> ParseHeatKind(std::string_view word) {
    // A new kind must be added to this list as well as to the switch above, or its word will not
    // be recognised. The comparison is exact, including case.
    for (const HeatKind kind : {HeatKind::Kills, HeatKind::Deaths, HeatKind::Presence})
        if (word == HeatKindName(kind)) return kind;
    return std::nullopt;
}

// Turns pairs of name and value into a kind and its filters. The first bad value ends the parse
// with nullopt and a message in `error`. Names it does not know are passed over, and with nothing
// given the result is kills without filters.
std::optional<std::pair<HeatKind, HeatFilters>> ParseHeatFilters(
    const std::vector<std::pair<std::string, std::string>>& given, std::string& error) {
    // The first pair of that name decides, and an empty value counts as not given: "team" empty
    // followed by "team" = "2" sets no team. The pointer leads into `given`.
    const auto first = [&](std::string_view name) -> const std::string* {
        for (const auto& [key, value] : given)
            if (key == name) return value.empty() ? nullptr : &value;
        return nullptr;
    };
    // The whole text has to be a number that fits: "12x", an empty text, "+5" and an overflowing
    // value are all refused. A minus sign is accepted, so callers check the range themselves.
    const auto number = [](std::string_view text, int32_t& value) {
        const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
        return status == std::errc() && end == text.data() + text.size();
    };
    std::pair<HeatKind, HeatFilters> result{HeatKind::Kills, {}};
    HeatFilters& filters = result.second;
    if (const std::string* heat = first("heat")) {
        const std::optional<HeatKind> kind = ParseHeatKind(*heat);
        if (!kind) {
            error = "heat " + *heat + ": kills, deaths or presence";
            return std::nullopt;
        }
        result.first = *kind;
    }
    if (const std::string* player = first("player")) filters.player = PlainName(*player);
    if (const std::string* against = first("against")) filters.against = PlainName(*against);
    if (const std::string* team = first("team")) {
        if (*team != "1" && *team != "2") {
            error = "team " + *team + ": 1 or 2";
            return std::nullopt;
        }
        filters.team = *team == "1" ? 1 : 2;
    }
    if (const std::string* means = first("means")) {
        int32_t value = 0;
        // A number is taken as it stands, without a check against the known means. Anything else,
        // a negative number included, is compared with the keys of means 0 to 64, and the first
        // match ends the search.
        if (number(*means, value) && value >= 0) {
            filters.means = value;
        } else {
            for (int32_t n = 0; n <= 64 && !filters.means; ++n)
                if (kettlewick::MeansOfDeathName(n).key == *means) filters.means = n;
        }
        if (!filters.means) {
            error = "means " + *means + ": a means of death's key (as \"mp40\") or number";
            return std::nullopt;
        }
    }
    if (const std::string* minutes = first("minutes")) {
        // Without a dash `low` becomes the whole text, and the test below refuses it. "5-10"
        // splits into "5" and "10", "5-" leaves `high` empty and "-10" leaves `low` empty.
        const size_t dash = minutes->find('-');
        int32_t from = 0, to = 0;
        const std::string_view low = std::string_view(*minutes).substr(0, dash);
        const std::string_view high =
            dash == std::string::npos ? std::string_view() : std::string_view(*minutes).substr(dash + 1);
        // At least one end must be given, and with both the first must be smaller, so "-", "10-5"
        // and "5-5" fail. "5--3" fails because its second end reads as -3. The upper limit keeps
        // the minutes in milliseconds within 32 signed bits: 35791 * 60000 = 2147460000.
        const bool good = dash != std::string::npos && (!low.empty() || !high.empty()) &&
                          (low.empty() || (number(low, from) && from >= 0)) &&
                          (high.empty() || (number(high, to) && to >= 0)) &&
                          (low.empty() || high.empty() || from < to) && from <= 35791 && to <= 35791;
        if (!good) {
            error = "minutes " + *minutes + ": A-B, A- or -B (whole minutes, A below B)";
            return std::nullopt;
        }
        // An end is set only when it was written, so "0-" sets fromMinute to 0 while "-10" leaves
        // it unset.
        if (!low.empty()) filters.fromMinute = from;
        if (!high.empty()) filters.toMinute = to;
    }
    if (const std::string* floor = first("floor")) {
        int32_t value = 0;
        if (!number(*floor, value) || value < 1 || value > 64) {
            error = "floor " + *floor + ": a floor's number, 1 for the lowest";
            return std::nullopt;
        }
        // Users count floors from 1, the plan from 0.
        filters.floor = value - 1;
    }
    return result;
}

std::vector<ArchiveMap> Archive::Maps(const Filters& filters) {
    Transaction read(*database_, Transaction::Kind::Read);
    Filters all = filters;
    // The list has a row per map, so a filter on one map is dropped while the other filters still
    // apply.
    all.map.reset();
    const Where where = MatchWhere(all);
    std::vector<ArchiveMap> maps;
    // The LEFT JOIN keeps matches without occupancy, and count(mo.match_id) skips their NULLs. A
    // map with 10 matches, 7 of them with occupancy, gives 10 and 7.
    for (const Row& row : database_->Query(
             "SELECT m.map, count(*), count(mo.match_id), max(m.played_at) FROM matches m "
             "LEFT JOIN match_occupancy mo ON mo.match_id = m.id WHERE m.played = 1" +
                 where.sql + " GROUP BY m.map ORDER BY m.map",
             where.parameters))
        maps.push_back({row.Text(0), row.Integer(1), row.Integer(2), row.Integer(3)});
    read.Commit();
    return maps;
}

// Looks at every stored match, played and counted or not. An unknown hash gives nullopt.
std::optional<std::string> Archive::MapOfMatch(const std::string& hash) {
    const std::vector<Row> rows = database_->Query("SELECT map FROM matches WHERE hash = ?", {hash});
    if (rows.empty()) return std::nullopt;
    return rows[0].Text(0);
}

// The reference leads into the cache of DrawingOf, so copy the plan if it must outlast a later
// call for a map.
const kwstats::Plan& Archive::PlanOfMap(const std::string& map) {
    return DrawingOf(map).plan;
}

// Keeps one drawing per map, stamped with the archive's change counter. The counter is read in the
// same transaction as the cells, so that the stamp belongs to the data. The returned reference
// points into plans_, and a later call may overwrite or clear what it refers to.
const Archive::MapDrawing& Archive::DrawingOf(const std::string& map) {
    Transaction read(*database_, Transaction::Kind::Read);
    const int64_t changes = Changes();
    auto found = plans_.find(map);
    // The counter is one for the whole archive, so a change to any map makes each kept drawing
    // stale.
    if (found != plans_.end() && found->second.first == changes) {
        read.Commit();
        return found->second.second;
    }
    kwstats::Occupancy occupancy;
    // Either the kept sum or the same matches added up one by one. A map without a kept row goes
    // on with an empty occupancy, which is not an error here.
    if (useRollups_) {
        const std::vector<Row> kept =
            database_->Query("SELECT cells FROM map_occupancy WHERE map = ?", {map});
        if (!kept.empty()) kwstats::DecodeOccupancyCells(kept[0].Text(0), occupancy);
    } else {
        std::vector<int64_t> ids;
        for (const Row& row : database_->Query(
                 "SELECT id FROM matches WHERE played = 1 AND counted = 1 AND map = ? ORDER BY id",
                 {map}))
            ids.push_back(row.Integer(0));
        kwstats::OccupancySum sum;
        AddOccupancies(*database_, ids, sum);
        occupancy = sum.Sorted();
    }
    read.Commit();
    // A handful of maps are asked for at a time; the plans of others are dropped.
    if (plans_.size() >= 16 && found == plans_.end()) plans_.clear();
    auto& entry = plans_[map];
    entry.first = changes;
    // The occupancy is moved into the entry first and the plan is made from the entry, since the
    // local one is no longer usable after the move.
    entry.second.occupancy = std::move(occupancy);
    entry.second.plan = kwstats::PlanOf(entry.second.occupancy);
    return entry.second;
}

// Collects the ids of the matches the filters allow, counts presence or obituaries per cell over
// them, then lists the cells by floor. Presence comes from the occupancies and uses only the floor
// of `heatFilters`; kills and deaths come from the obituaries and use all of them.
std::optional<MapHeat> Archive::HeatOf(const std::string& map, HeatKind kind,
                                       const Filters& filters, const HeatFilters& heatFilters) {
    MapHeat heat;
    heat.map = map;
    heat.kind = kind;
    // DrawingOf opens and commits a read transaction of its own, so it is called before this
    // method begins one.
    const MapDrawing& drawing = DrawingOf(map);
    heat.plan = drawing.plan;
    Transaction read(*database_, Transaction::Kind::Read);
    Filters covered = filters;
    // The map asked for replaces any map in the caller's filters.
    covered.map = map;
    const Where where = MatchWhere(covered);
    std::vector<int64_t> ids;
    for (const Row& row : database_->Query(
             "SELECT m.id, EXISTS (SELECT 1 FROM match_occupancy mo WHERE mo.match_id = m.id) "
             "FROM matches m WHERE m.played = 1" +
                 where.sql + " ORDER BY m.id",
             where.parameters)) {
        ids.push_back(row.Integer(0));
        heat.drawn += row.Integer(1) != 0 ? 1 : 0;
    }
    heat.matches = static_cast<int64_t>(ids.size());
    // nullopt means that the map has no played match at all. If the filters merely left none, the
    // result still carries the plan, with no cells.
    if (ids.empty() &&
        database_->Query("SELECT 1 FROM matches WHERE played = 1 AND map = ? LIMIT 1", {map})
            .empty())
        return std::nullopt;
    // The plan's own matches: every counted match of the map, as the plan added them up.
    const bool theDrawingsMatches = !filters.sinceMs && !filters.untilMs &&
                                    !filters.server && !filters.mod && !filters.with &&
                                    !filters.allRecordings;

    std::map<std::tuple<int32_t, int32_t, int32_t>, int64_t> cells;  // (floor, y, x)
    // Bands of the same floor fall on one key and add up. The floor filter is applied here, so it
    // works alike for presence and for obituaries.
    const auto add = [&](int32_t band, int32_t y, int32_t x, int64_t count) {
        const int32_t floor = FloorOfBand(heat.plan, band);
        if (heatFilters.floor && floor != *heatFilters.floor) return;
        cells[{floor, y, x}] += count;
    };
    if (kind == HeatKind::Presence) {
        kwstats::Occupancy occupancy;
        // The drawing already holds this sum, so the matches need not be decoded again. A new
        // field of Filters that changes which matches are covered must also be named in
        // theDrawingsMatches, or presence would ignore it.
        if (theDrawingsMatches) {
            occupancy = drawing.occupancy;
        } else {
            kwstats::OccupancySum sum;
            AddOccupancies(*database_, ids, sum);
            occupancy = sum.Sorted();
        }
        // Occupancy cells are gathered into larger heat cells. Their indices can be negative,
        // hence FloorDiv: were the ratio 4, cells -4 to -1 would go to heat cell -1 and 0 to 3 to
        // heat cell 0.
        constexpr int32_t perHeatCell = kHeatCellUnits / kettlewick::kOccupancyCellUnits;
        for (const kettlewick::OccupancyCell& cell : occupancy)
            add(cell.band, FloorDiv(cell.y, perHeatCell), FloorDiv(cell.x, perHeatCell), cell.count);
    } else {
        // The player's side of the obituary and the other's.
        const bool kills = kind == HeatKind::Kills;
        const char* own = kills ? "attacker" : "victim";
        const std::string at = std::string("o.") + own;
        // One key per obituary, (band, y, x) of its cell in 16 bits each above the band,
        // grouped where the database does it cheaply, else added up here. The constants are of the code, written into the text so that both
        // databases see integers (stored positions lie within +-kBias: the quotients are
        // the floors, plus a bias).
        const std::string b = std::to_string(kBias);
        // With quotients 2 for the band, 3 for y and 5 for x the key is 2 * 4294967296 + 3 * 65536
        // + 5 = 8590131205. A NULL coordinate makes the whole key NULL, which marks the obituary
        // as unplaced.
        std::string sql = "SELECT ((" + at + "_z + " + b + ") / " +
                          std::to_string(kettlewick::kOccupancyBandUnits) + ") * 4294967296 + ((" +
                          at + "_y + " + b + ") / " + std::to_string(kHeatCellUnits) +
                          ") * 65536 + (" + at + "_x + " + b + ") / " +
                          std::to_string(kHeatCellUnits);
        std::string from = " FROM obituaries o";
        // The match's first snapshot, for the minutes.
        if (heatFilters.fromMinute || heatFilters.toMinute)
            from += " JOIN matches m ON m.id = o.match_id";
        // Each condition with a placeholder pushes its value at the same point, so that text and
        // values keep the same order. Keep the two together when adding a filter.
        std::string conditions;
        std::vector<Value> values;
        // The player and the team filter share one join, so both speak of the same record: the one
        // in the slot of the attacker for kills, of the victim for deaths.
        if (heatFilters.player || heatFilters.team) {
            from += std::string(" JOIN match_players p ON p.match_id = o.match_id AND p.slot = o.") +
                    own + "_slot";
            if (heatFilters.player) {
                conditions += Names("p");
                values.insert(values.end(), {*heatFilters.player, *heatFilters.player});
            }
            if (heatFilters.team) {
                conditions += " AND p.team = ?";
                values.emplace_back(int64_t{*heatFilters.team});
            }
        }
        // A second join for the opposite side, under its own alias, so that it can stand beside
        // the player's.
        if (heatFilters.against) {
            from += std::string(" JOIN match_players q ON q.match_id = o.match_id AND q.slot = o.") +
                    (kills ? "victim" : "attacker") + "_slot";
            conditions += Names("q");
            values.insert(values.end(), {*heatFilters.against, *heatFilters.against});
        }
        // A kill needs an attacker in a slot, and one other than the victim. An obituary with
        // attacker 3 and victim 3 is therefore left out of the kills but still counts as a death.
        if (kills) conditions += " AND o.attacker_slot >= 0 AND o.attacker_slot <> o.victim_slot";
        if (heatFilters.means) {
            conditions += " AND o.means = ?";
            values.emplace_back(int64_t{*heatFilters.means});
        }
        // Minutes count from the match's first server time, with the start included and the end
        // not: 5-10 takes 300000 ms up to but not including 600000 ms, so 5-10 and 10-15 share no
        // obituary.
        if (heatFilters.fromMinute) {
            conditions += " AND o.server_time - m.first_server_time >= ?";
            values.emplace_back(int64_t{*heatFilters.fromMinute} * 60000);
        }
        if (heatFilters.toMinute) {
            conditions += " AND o.server_time - m.first_server_time < ?";
            values.emplace_back(int64_t{*heatFilters.toMinute} * 60000);
        }
        kw::OccupancyCounter counter(4096);
        ForEachChunk(ids, [&](const std::string& list, const std::vector<Value>& chunk) {
            // The ids go first because the IN list stands ahead of the other conditions in the
            // statement.
            std::vector<Value> parameters = chunk;
            parameters.insert(parameters.end(), values.begin(), values.end());
            const bool grouped = database_->GroupsCheaply();
            // Grouped, a row is a key with its count; otherwise each obituary is a row that counts
            // 1. The counter adds equal keys either way, which is needed even when grouping, as
            // the same cell can turn up in several chunks.
            database_->ForEach(
                sql + (grouped ? ", count(*)" : "") + from + " WHERE o.match_id IN " + list +
                    conditions + (grouped ? " GROUP BY 1" : ""),
                parameters, [&](const Row& row) {
                    const int64_t count = grouped ? row.Integer(1) : 1;
                    // Obituaries without a position are only counted, whatever floor was asked
                    // for, and are not part of the total.
                    if (row.IsNull(0)) {
                        heat.unplaced += count;
                    } else {
                        counter.Add(static_cast<uint64_t>(row.Integer(0)), static_cast<uint64_t>(count));
                    }
                });
        });
        constexpr int64_t cellBias = kBias / kHeatCellUnits;
        constexpr int64_t bandBias = kBias / kettlewick::kOccupancyBandUnits;
        // Takes the key apart again and removes the shift: 8590131205 gives 2, 3 and 5, from which
        // the bias in bands or cells is subtracted, so places below zero become negative again.
        counter.ForEach([&](uint64_t key, uint64_t count) {
            add(static_cast<int32_t>(static_cast<int64_t>(key >> 32) - bandBias),
                static_cast<int32_t>(static_cast<int64_t>((key >> 16) & 0xFFFF) - cellBias),
                static_cast<int32_t>(static_cast<int64_t>(key & 0xFFFF) - cellBias),
                static_cast<int64_t>(count));
        });
    }
    read.Commit();
    // The map's order gives the cells by floor, then y, then x. Total and peak are taken from the
    // cells left after the floor filter, so they fit what is drawn.
    for (const auto& [key, count] : cells) {
        const auto& [floor, y, x] = key;
        heat.cells.push_back({floor, x, y, count});
        heat.total += count;
        heat.peak = std::max(heat.peak, count);
    }
    return heat;
}

}  // namespace kwstore
