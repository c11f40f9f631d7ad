/*
 * Adds up each player's figures over many demos into one Summary keyed by player name, and turns
 * that Summary into JSON, terminal tables and CSV. AddOutcome passes a demo's result to AddMatch
 * or AddFailure; MergeInto joins two summaries, and SummaryFromJson reads back what SummaryJson
 * writes, so partial summaries can be stored and joined later. Percentages and rates are worked
 * out from the sums at printing time, since they could not be added up correctly. Damage and
 * accuracy are arrays kept in step with kSituations and kWindows: the same index means the same
 * situation or window in adding, reading and writing. The printers first build rows of text cells,
 * then leave alignment to TableText and quoting to CsvText.
 */
#include "writers/summary.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "writers/figures.h"
#include "writers/match_json.h"
#include "writers/utf8.h"

namespace kwstats {

namespace {

using json = nlohmann::ordered_json;

// Written by SummaryJson and compared by SummaryFromJson, so changing this text makes every
// summary already stored unreadable.
constexpr const char* kSummaryKind = "kettlewick-stats summary";
// SummaryFromJson accepts this number alone; a document of any other version is refused as a
// whole, not read in part.
constexpr int64_t kSummaryVersion = 1;

// Orders by file first and by message only within one file, so the list of failures comes out the
// same whatever order the demos were handled in.
bool FailureBefore(const Failure& a, const Failure& b) {
    return std::tie(a.file, a.message) < std::tie(b.file, b.message);
}

void AddWindow(WindowSums& sums, const kettlewick::AccuracyWindow& window) {
    sums.shots += window.shots;
    sums.hits += window.hits;
    sums.headshots += window.headshots;
    // The time becomes whole milliseconds before it is added, so the total is an integer sum and
    // does not depend on the order in which demos or partial summaries are added.
    sums.firingTimeMs += WholeMilliseconds(window.activeTimeMs);
    sums.damage += window.damage;
}

// A field added to WindowSums must be added here too, or it is lost whenever totals are merged or
// a summary is read back.
void AddWindowSums(WindowSums& into, const WindowSums& part) {
    into.shots += part.shots;
    into.hits += part.hits;
    into.headshots += part.headshots;
    into.firingTimeMs += part.firingTimeMs;
    into.damage += part.damage;
}

void AddMeansSums(MeansSums& into, const MeansSums& part) {
    into.kills += part.kills;
    into.deaths += part.deaths;
    into.selfkills += part.selfkills;
}

// Adds one row of a match's player list. It leaves totals.demos alone, because one name can have
// several rows in a match; AddMatch sets that count once per name.
void AddPlayer(PlayerTotals& totals, const kettlewick::Player& player) {
    totals.kills += player.kills;
    totals.deaths += player.deaths;
    totals.selfkills += player.selfkills;
    // Each entry of kSituations holds a pointer to a member of the engine's damage figures, and
    // its index is also the index in totals.damage. Reordering the table therefore moves the sums
    // along with their keys.
    for (size_t i = 0; i < kSituations.size(); ++i) {
        const kettlewick::DamagePair& pair = player.damage.*kSituations[i].member;
        totals.damage[i].given += pair.given;
        totals.damage[i].received += pair.received;
    }
    for (size_t i = 0; i < kWindows.size(); ++i)
        AddWindow(totals.accuracy[i], player.accuracy.*kWindows[i].member);
    // The map creates a zeroed entry the first time a weapon number is seen, so several rows for
    // the same weapon add up instead of replacing each other.
    for (const kettlewick::WeaponFigures& row : player.weapons)
        AddWindow(totals.weapons[row.weapon], row.window);
    // The braces fill MeansSums by position, so they rely on its fields being declared as kills,
    // deaths, selfkills.
    for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath)
        AddMeansSums(totals.meansOfDeath[row.meansOfDeath], {row.kills, row.deaths, row.selfkills});
}

// Unlike AddPlayer this also adds the demo counts, as both sides are finished totals. Adding to a
// fresh entry of the players map gives a plain copy, so callers need not treat a new name
// differently.
void AddTotals(PlayerTotals& into, const PlayerTotals& part) {
    into.demos += part.demos;
    into.kills += part.kills;
    into.deaths += part.deaths;
    into.selfkills += part.selfkills;
    for (size_t i = 0; i < kSituations.size(); ++i) {
        into.damage[i].given += part.damage[i].given;
        into.damage[i].received += part.damage[i].received;
    }
    for (size_t i = 0; i < kWindows.size(); ++i)
        AddWindowSums(into.accuracy[i], part.accuracy[i]);
    for (const auto& [weapon, sums] : part.weapons)
        AddWindowSums(into.weapons[weapon], sums);
    for (const auto& [means, sums] : part.meansOfDeath)
        AddMeansSums(into.meansOfDeath[means], sums);
}

// ---- reading JSON back, strictly -------------------------------------------------------

[[noreturn]] void Malformed(const std::string& what) {
    // Every check below ends here, so a bad document always surfaces as a runtime_error whose text
    // names the place, such as "players[2].weapons[0].shots is not an integer". As it never
    // returns, the callers can go on as if the check had passed.
    throw std::runtime_error("not a kettlewick-stats summary: " + what);
}

// The result refers into the given object and is valid only as long as that document lives. The
// type is tested before the key, so that a wrong type and a missing key give different messages.
const json& Member(const json& object, const char* key, const std::string& where) {
    if (!object.is_object()) Malformed(where + " is not an object");
    const auto found = object.find(key);
    if (found == object.end()) Malformed(where + " has no \"" + key + "\"");
    return *found;
}

int64_t IntegerMember(const json& object, const char* key, const std::string& where) {
    const json& value = Member(object, key, where);
    // The library keeps a number written as 3.0 as floating point, so it is refused here although
    // its value is whole.
    if (!value.is_number_integer()) Malformed(where + "." + key + " is not an integer");
    return value.get<int64_t>();
}

std::string StringMember(const json& object, const char* key, const std::string& where) {
    const json& value = Member(object, key, where);
    if (!value.is_string()) Malformed(where + "." + key + " is not a string");
    return value.get<std::string>();
}

const json& ArrayMember(const json& object, const char* key, const std::string& where) {
    const json& value = Member(object, key, where);
    if (!value.is_array()) Malformed(where + "." + key + " is not an array");
    return value;
}

// A number that names a weapon or a means of death: within 32 bits, as the engine gives.
int32_t NumberMember(const json& object, const char* key, const std::string& where) {
    const int64_t value = IntegerMember(object, key, where);
    // The range is tested on the 64-bit value, before the cast: 2147483648 is refused, where a
    // cast alone would turn it into a negative number and book the figures under a different
    // weapon or means of death.
    if (value < INT32_MIN || value > INT32_MAX) Malformed(where + "." + key + " is out of range");
    return static_cast<int32_t>(value);
}

// The rows of an optional array member; none when it is absent.
const json& OptionalArrayMember(const json& object, const char* key, const std::string& where) {
    // The function returns a reference, so the empty array must outlive the call; a static
    // constant does, a local one would leave the caller with a dangling reference.
    static const json kNone = json::array();
    // Only absence is forgiven. A member that is present but null or of another type still fails
    // in ArrayMember.
    if (!object.is_object() || !object.contains(key)) return kNone;
    return ArrayMember(object, key, where);
}

// Reads one element of "players"; `where` is its path in the document and is extended step by step
// for the messages. The scalar counts and every situation and window must be present, the two
// lists may be missing, and members not asked for are ignored.
PlayerTotals TotalsFromJson(const json& player, const std::string& where) {
    PlayerTotals totals;
    totals.demos = IntegerMember(player, "demos", where);
    totals.kills = IntegerMember(player, "kills", where);
    totals.deaths = IntegerMember(player, "deaths", where);
    totals.selfkills = IntegerMember(player, "selfkills", where);
    const json& damage = Member(player, "damage", where);
    for (size_t i = 0; i < kSituations.size(); ++i) {
        // Two paths are needed: a missing situation is reported against the damage object, a
        // missing number against the situation inside it.
        const std::string place = where + ".damage." + kSituations[i].key;
        const json& pair = Member(damage, kSituations[i].key, where + ".damage");
        totals.damage[i].given = IntegerMember(pair, "given", place);
        totals.damage[i].received = IntegerMember(pair, "received", place);
    }
    const json& accuracy = Member(player, "accuracy", where);
    for (size_t i = 0; i < kWindows.size(); ++i) {
        const std::string place = where + ".accuracy." + kWindows[i].key;
        const json& window = Member(accuracy, kWindows[i].key, where + ".accuracy");
        WindowSums& sums = totals.accuracy[i];
        sums.shots = IntegerMember(window, "shots", place);
        sums.hits = IntegerMember(window, "hits", place);
        sums.headshots = IntegerMember(window, "headshots", place);
        sums.firingTimeMs = IntegerMember(window, "firingTimeMs", place);
        sums.damage = IntegerMember(window, "damage", place);
    }
    const json& weapons = OptionalArrayMember(player, "weapons", where);
    for (size_t i = 0; i < weapons.size(); ++i) {
        const std::string place = where + ".weapons[" + std::to_string(i) + "]";
        WindowSums sums;
        sums.shots = IntegerMember(weapons[i], "shots", place);
        sums.hits = IntegerMember(weapons[i], "hits", place);
        sums.headshots = IntegerMember(weapons[i], "headshots", place);
        // A weapon row calls its firing time "activeTimeMs", while the accuracy windows call
        // theirs "firingTimeMs". SummaryJson writes the same two names, so they must be changed in
        // both places or not at all.
        sums.firingTimeMs = IntegerMember(weapons[i], "activeTimeMs", place);
        sums.damage = IntegerMember(weapons[i], "damage", place);
        // The row is added, not assigned: two rows for weapon 5 with 10 and 20 shots give 30. The
        // key and name in the row are not read, as the number alone identifies the weapon.
        AddWindowSums(totals.weapons[NumberMember(weapons[i], "weapon", place)], sums);
    }
    const json& means = OptionalArrayMember(player, "meansOfDeath", where);
    for (size_t i = 0; i < means.size(); ++i) {
        const std::string place = where + ".meansOfDeath[" + std::to_string(i) + "]";
        // Filled by position, as in AddPlayer; elements in braces are evaluated from left to
        // right, so the first bad member is the one reported.
        const MeansSums sums{IntegerMember(means[i], "kills", place),
                             IntegerMember(means[i], "deaths", place),
                             IntegerMember(means[i], "selfkills", place)};
        AddMeansSums(totals.meansOfDeath[NumberMember(means[i], "meansOfDeath", place)], sums);
    }
    return totals;
}

// ---- printing --------------------------------------------------------------------------

struct CodeRange {
    // Both ends belong to the range.
    uint32_t first;
    uint32_t last;
};

// Combining marks and other characters that take no column of their own.
constexpr std::array<CodeRange, 9> kZeroWidth = {{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
}};

// East Asian wide and full-width characters, and emoji: two columns each.
constexpr std::array<CodeRange, 12> kDoubleWidth = {{
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0x1F300, 0x1FAFF}, {0x20000, 0x3FFFD},
}};

// Scans the whole table, so the ranges need not be sorted; the template parameter only lets tables
// of different lengths share the code.
template <size_t N>
bool InRanges(const std::array<CodeRange, N>& ranges, uint32_t code) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
}

// The letter e followed by the combining accent U+0301 takes 1 + 0 = 1 column, and the ideograph
// U+4E2D takes 2. The full-width signs U+FFE0 to U+FFE6 are tested here because they are not in
// the table. Whatever is in no range counts as one column, control characters included.
size_t CodeWidth(uint32_t code) {
    if (InRanges(kZeroWidth, code)) return 0;
    if (InRanges(kDoubleWidth, code) || (code >= 0xFFE0 && code <= 0xFFE6)) return 2;
    return 1;
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b,c becomes "a""b,c", while plain text passes unchanged.
std::string CsvQuoted(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Rows of cells as CSV; the cells of the columns in `textColumns` are text, the others
// numbers the program wrote.
std::string CsvText(const std::vector<std::vector<std::string>>& rows,
                    const std::vector<size_t>& textColumns) {
    std::string text;
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t column = 0; column < rows[row].size(); ++column) {
            if (column != 0) text += ',';
            // The header is text in every column. Number cells must not go through CsvTextCell: it
            // would put an apostrophe before the minus of -5, and a spreadsheet would no longer
            // take it for a number.
            const bool isText = row == 0 || std::find(textColumns.begin(), textColumns.end(),
                                                      column) != textColumns.end();
            text += isText ? CsvTextCell(rows[row][column]) : CsvQuoted(rows[row][column]);
        }
        // The last row ends with a line break as well.
        text += "\r\n";
    }
    return text;
}

// A table for a terminal: the first column aligned left, the others right, two spaces
// between columns, widths in display columns.
std::string TableText(const Summary& summary, const std::vector<std::vector<std::string>>& rows,
                      size_t leftColumns) {
    // The first row fixes the number of columns, so there must be at least one row and none may be
    // longer than the first; the callers ensure this by starting with a header. `leftColumns` is
    // how many columns, counted from the left, hold names.
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));

    std::string text = "Demos: " + std::to_string(summary.demosPlayed) + " played, " +
                       std::to_string(summary.failures.size()) + " failed\n\n";
    for (const auto& row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            // The subtraction cannot wrap below zero, since the width of a column is the largest
            // DisplayWidth among its cells, this one included.
            const std::string padding(widths[column] - DisplayWidth(row[column]), ' ');
            if (column != 0) line += "  ";
            // Names align left, numbers right.
            line += column < leftColumns ? row[column] + padding : padding + row[column];
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

// Kills of the means of death that share the weapon's key.
int64_t KillsWith(const PlayerTotals& totals, const std::string& weaponKey) {
    // Shots are counted by weapon number and kills by means of death, two separate numberings that
    // meet only in the key. If two means share the weapon's key, with 3 and 4 kills, the result is
    // 7; if none does, it is 0.
    int64_t kills = 0;
    for (const auto& [means, sums] : totals.meansOfDeath)
        if (kettlewick::MeansOfDeathName(means).key == weaponKey) kills += sums.kills;
    return kills;
}

}  // namespace

// Counts terminal columns, not bytes or characters, which is what lets TableText align names with
// accents or wide characters.
size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const auto [code, length] = Utf8Decode(text, at);
        // A length of zero means that no character could be decoded at this byte. Stepping over
        // just that byte keeps the loop moving and lets decoding resume at the next one.
        if (length == 0) {
            width += 1;  // shown as a replacement character
            ++at;
            continue;
        }
        width += CodeWidth(code);
        at += length;
    }
    return width;
}

// Cuts at character boundaries and marks the cut with an ellipsis. With 5 columns "abcdefgh"
// becomes "abcd" and the ellipsis. With 4 columns, a text of three wide characters keeps only one,
// as a second would need 2 + 2 + 1 = 5, so the result can be a column short. `columns` must be at
// least 1, the width of the ellipsis itself.
std::string FitToColumns(std::string_view text, size_t columns) {
    if (DisplayWidth(text) <= columns) return std::string(text);
    std::string cut;
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        auto [code, length] = Utf8Decode(text, at);
        const size_t characterWidth = length == 0 ? 1 : CodeWidth(code);
        // An undecodable byte is copied as it stands and counted as one column, as in
        // DisplayWidth, so both functions agree on the width of the same text.
        if (length == 0) length = 1;
        // The extra 1 keeps a column free for the ellipsis. A combining mark adds no width, so it
        // stays with the last character that fitted.
        if (width + characterWidth + 1 > columns) break;
        cut.append(text.substr(at, length));
        width += characterWidth;
        at += length;
    }
    // The bytes are the UTF-8 form of U+2026. The loop always stops early, because a text that
    // fits has already been returned, so the ellipsis never follows a complete text.
    return cut + "\xE2\x80\xA6";
}

// Spreadsheet programs take a cell that begins with one of these characters for a formula; the
// apostrophe makes it plain text. It is added before quoting so that it lands inside the quotes:
// =1,2 becomes "'=1,2". A program that reads the CSV sees the apostrophe as part of the name.
std::string CsvTextCell(std::string_view text) {
    const bool formula = !text.empty() && (text.front() == '=' || text.front() == '+' ||
                                           text.front() == '-' || text.front() == '@' ||
                                           text.front() == '\t' || text.front() == '\r');
    return CsvQuoted(formula ? "'" + std::string(text) : std::string(text));
}

void AddMatch(Summary& summary, const kettlewick::Match& match) {
    summary.demosPlayed += 1;
    // The match is first summed by name on its own, so that a name with two rows counts as one
    // demo: rows with 5 and 3 kills add 8 kills but only 1 to demos. Adding the rows straight to
    // the summary would lose track of which names this demo had already counted.
    std::map<std::string, PlayerTotals> demo;
    for (const kettlewick::Player& player : match.players)
        AddPlayer(demo[player.name], player);
    for (auto& [name, totals] : demo) {
        totals.demos = 1;
        AddTotals(summary.players[name], totals);
    }
}

// The binary search needs a sorted list, so failures must enter a Summary only through here. Equal
// failures are kept, each new one after those already there.
void AddFailure(Summary& summary, Failure failure) {
    const auto place =
        std::upper_bound(summary.failures.begin(), summary.failures.end(), failure, FailureBefore);
    summary.failures.insert(place, std::move(failure));
}

// The match is read only when the outcome is ok. A failed demo is not counted in demosPlayed; it
// appears in the list of failures alone.
void AddOutcome(Summary& summary, std::string_view file, const kettlewick::Outcome& outcome) {
    if (outcome.ok()) {
        AddMatch(summary, outcome.match);
    } else {
        AddFailure(summary, Failure{std::string(file), ErrorMessage(outcome)});
    }
}

// Nothing is recognised as a duplicate: a demo summed in both parts counts twice, in demosPlayed
// and in the players' figures. The two arguments must be different objects, because the list of
// `into` grows while that of `part` is walked.
void MergeInto(Summary& into, const Summary& part) {
    into.demosPlayed += part.demosPlayed;
    for (const Failure& failure : part.failures)
        AddFailure(into, failure);
    for (const auto& [name, totals] : part.players)
        AddTotals(into.players[name], totals);
}

nlohmann::ordered_json SummaryJson(const Summary& summary) {
    // Starts as an explicit array because a default JSON value is null: with no failures this must
    // still be written as [], which SummaryFromJson insists on.
    json failures = json::array();
    for (const Failure& failure : summary.failures)
        failures.push_back(json{{"file", failure.file}, {"error", failure.message}});
    json players = json::array();
    for (const auto& [name, totals] : summary.players) {
        // Keyed by the names in kSituations rather than by index, so a stored summary stays
        // readable when the table is reordered. The accuracy object is built in the same way from
        // kWindows.
        json damage = json::object();
        for (size_t i = 0; i < kSituations.size(); ++i) {
            damage[kSituations[i].key] =
                json{{"given", totals.damage[i].given}, {"received", totals.damage[i].received}};
        }
        json accuracy = json::object();
        for (size_t i = 0; i < kWindows.size(); ++i) {
            const WindowSums& sums = totals.accuracy[i];
            accuracy[kWindows[i].key] = json{{"shots", sums.shots},
                                             {"hits", sums.hits},
                                             {"headshots", sums.headshots},
                                             {"firingTimeMs", sums.firingTimeMs},
                                             {"damage", sums.damage}};
        }
        json weapons = json::array();
        for (const auto& [weapon, sums] : totals.weapons) {
            // The key and name are looked up afresh and written for whoever reads the JSON; only
            // the number carries meaning when the summary is read back.
            const kettlewick::NumberName weaponName = kettlewick::WeaponName(weapon);
            weapons.push_back(json{{"weapon", weapon},
                                   {"key", weaponName.key},
                                   {"name", weaponName.label},
                                   {"shots", sums.shots},
                                   {"hits", sums.hits},
                                   {"headshots", sums.headshots},
                                   {"activeTimeMs", sums.firingTimeMs},
                                   {"damage", sums.damage}});
        }
        json means = json::array();
        for (const auto& [number, sums] : totals.meansOfDeath) {
            const kettlewick::NumberName meansName = kettlewick::MeansOfDeathName(number);
            means.push_back(json{{"meansOfDeath", number},
                                 {"key", meansName.key},
                                 {"name", meansName.label},
                                 {"kills", sums.kills},
                                 {"deaths", sums.deaths},
                                 {"selfkills", sums.selfkills}});
        }
        players.push_back(json{{"name", name},
                               {"demos", totals.demos},
                               {"kills", totals.kills},
                               {"deaths", totals.deaths},
                               {"selfkills", totals.selfkills},
                               {"damage", std::move(damage)},
                               {"accuracy", std::move(accuracy)},
                               {"weapons", std::move(weapons)},
                               {"meansOfDeath", std::move(means)}});
    }
    return json{{"kind", kSummaryKind},
                {"version", kSummaryVersion},
                {"demosPlayed", summary.demosPlayed},
                {"failures", std::move(failures)},
                {"players", std::move(players)}};
}

// Kind and version are checked first, so a foreign document is rejected for what it is and not for
// some missing member. Any error throws, so the caller never receives a half-filled summary.
Summary SummaryFromJson(const nlohmann::ordered_json& document) {
    if (StringMember(document, "kind", "the document") != kSummaryKind)
        Malformed("\"kind\" is not \"" + std::string(kSummaryKind) + "\"");
    if (IntegerMember(document, "version", "the document") != kSummaryVersion)
        Malformed("unknown version");
    Summary summary;
    summary.demosPlayed = IntegerMember(document, "demosPlayed", "the document");
    const json& failures = ArrayMember(document, "failures", "the document");
    for (size_t i = 0; i < failures.size(); ++i) {
        const std::string where = "failures[" + std::to_string(i) + "]";
        // Inserting through AddFailure restores the sorted order even if the document lists the
        // failures in another one.
        AddFailure(summary, Failure{StringMember(failures[i], "file", where),
                                    StringMember(failures[i], "error", where)});
    }
    const json& players = ArrayMember(document, "players", "the document");
    for (size_t i = 0; i < players.size(); ++i) {
        const std::string where = "players[" + std::to_string(i) + "]";
        const std::string name = StringMember(players[i], "name", where);
        // A name listed twice is added up, demo counts included, just as if the two entries came
        // from two merged summaries.
        AddTotals(summary.players[name], TotalsFromJson(players[i], where));
    }
    return summary;
}

// The first row is the header and the names are left uncut, so the caller decides how much of them
// to show. Each value below must stay at the position of its heading.
std::vector<std::vector<std::string>> SummaryTableRows(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {
        {"Player", "Demos", "Kills", "Deaths", "Selfk", "Given", "Rcvd", "GV/RCV%", "Shots", "Hits",
         "Heads", "Acc%", "HeadAcc%", "HP/s", "Firing s"}};
    for (const auto& [name, totals] : summary.players) {
        const DamageSums& total = totals.damage[kTotalSituation];
        // The window at index 0 serves as the overall one, so the first place in kWindows cannot
        // be given to another window without changing what this table shows.
        const WindowSums& overall = totals.accuracy[0];
        // 300 given and 200 received make 150.0 percent, and a firing time of 12345 ms is shown as
        // 12.3 seconds.
        rows.push_back(
            {name, std::to_string(totals.demos), std::to_string(totals.kills),
             std::to_string(totals.deaths), std::to_string(totals.selfkills),
             std::to_string(total.given), std::to_string(total.received),
             FormatFigure(PercentOf(total.given, total.received), "%.1f", "-"),
             std::to_string(overall.shots), std::to_string(overall.hits),
             std::to_string(overall.headshots),
             FormatFigure(PercentOf(overall.hits, overall.shots), "%.1f", "-"),
             FormatFigure(PercentOf(overall.headshots, overall.shots), "%.1f", "-"),
             FormatFigure(HitPointsPerSecond(overall.damage, overall.firingTimeMs), "%.1f", "-"),
             FormatFigure(RatioOf(overall.firingTimeMs, 1000), "%.1f", "-")});
    }
    return rows;
}

std::string FormatTable(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = SummaryTableRows(summary);
    // Starts at 1 to leave the header alone. The names are cut before TableText measures the
    // columns, so one very long name cannot widen the table for everybody.
    for (size_t row = 1; row < rows.size(); ++row)
        rows[row][0] = FitToColumns(rows[row][0], kTableNameColumns);
    return TableText(summary, rows, 1);
}

std::string FormatCsv(const Summary& summary) {
    std::vector<std::string> header = {"name", "demos", "kills", "deaths", "selfkills"};
    // The header is generated from the same tables that order the sums. A row has 5 + 4 per
    // situation + 9 per window cells, and the pushes below must follow the order of these column
    // names, as nothing else links a value to its heading.
    for (const SituationField& field : kSituations) {
        for (const char* column : {"given", "received", "givenPerReceivedPercent", "skillFactor"})
            header.push_back(std::string("damage_") + field.key + "_" + column);
    }
    for (const WindowField& field : kWindows) {
        for (const char* column :
             {"shots", "hits", "headshots", "firingTimeMs", "damage", "accuracyPercent",
              "headshotPercent", "hitsPerHeadshot", "hpPerSecond"})
            header.push_back(std::string("accuracy_") + field.key + "_" + column);
    }
    std::vector<std::vector<std::string>> rows = {header};
    for (const auto& [name, totals] : summary.players) {
        std::vector<std::string> row = {name, std::to_string(totals.demos),
                                        std::to_string(totals.kills), std::to_string(totals.deaths),
                                        std::to_string(totals.selfkills)};
        for (const DamageSums& sums : totals.damage) {
            // The raw sums stand beside the figures derived from them, so rows of several files
            // can be added and the percentages worked out again.
            row.push_back(std::to_string(sums.given));
            row.push_back(std::to_string(sums.received));
            row.push_back(FormatFigure(PercentOf(sums.given, sums.received), "%.2f", ""));
            row.push_back(FormatFigure(SkillFactor(sums.given, sums.received), "%.2f", ""));
        }
        for (const WindowSums& sums : totals.accuracy) {
            row.push_back(std::to_string(sums.shots));
            row.push_back(std::to_string(sums.hits));
            row.push_back(std::to_string(sums.headshots));
            row.push_back(std::to_string(sums.firingTimeMs));
            row.push_back(std::to_string(sums.damage));
            row.push_back(FormatFigure(PercentOf(sums.hits, sums.shots), "%.2f", ""));
            row.push_back(FormatFigure(PercentOf(sums.headshots, sums.shots), "%.2f", ""));
            // This is the reverse of a rate: 30 hits with 10 headshots give 3.00, and a lower
            // figure means more headshots.
            row.push_back(FormatFigure(RatioOf(sums.hits, sums.headshots), "%.2f", ""));
            row.push_back(
                FormatFigure(HitPointsPerSecond(sums.damage, sums.firingTimeMs), "%.2f", ""));
        }
        rows.push_back(std::move(row));
    }
    // Only the name, in column 0, is text that needs the apostrophe rule.
    return CsvText(rows, {0});
}

namespace {

// Per player and weapon, the cells of the table and of the CSV, without header.
struct WeaponRow {
    // The name and the sums point into the Summary the rows were made from, which must outlive
    // them and stay unchanged while they are used.
    const std::string* name;
    int32_t weapon;
    kettlewick::NumberName weaponName;
    const WindowSums* sums;
    int64_t kills;
};

std::vector<WeaponRow> WeaponRows(const Summary& summary) {
    std::vector<WeaponRow> rows;
    // Both loops bind by reference, which the stored pointers depend on: with copies they would
    // point at loop variables that are already gone.
    for (const auto& [name, totals] : summary.players) {
        for (const auto& [weapon, sums] : totals.weapons) {
            kettlewick::NumberName weaponName = kettlewick::WeaponName(weapon);
            // The kills must be looked up before the next line moves weaponName away, as its key
            // is needed for the comparison.
            const int64_t kills = KillsWith(totals, weaponName.key);
            rows.push_back({&name, weapon, std::move(weaponName), &sums, kills});
        }
    }
    return rows;
}

}  // namespace

// Prints one line per player and weapon, so a player without weapon figures does not appear,
// though the demo counts above the table still cover the whole summary.
std::string FormatWeaponTable(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {{"Player", "Weapon", "No.", "Shots", "Hits",
                                                   "Heads", "Acc%", "HeadAcc%", "Damage",
                                                   "Kills", "Firing s"}};
    for (const WeaponRow& row : WeaponRows(summary)) {
        const WindowSums& sums = *row.sums;
        rows.push_back({FitToColumns(*row.name, kTableNameColumns),
                        FitToColumns(row.weaponName.label, kTableNameColumns),
                        std::to_string(row.weapon), std::to_string(sums.shots),
                        std::to_string(sums.hits), std::to_string(sums.headshots),
                        FormatFigure(PercentOf(sums.hits, sums.shots), "%.1f", "-"),
                        FormatFigure(PercentOf(sums.headshots, sums.shots), "%.1f", "-"),
                        std::to_string(sums.damage), std::to_string(row.kills),
                        FormatFigure(RatioOf(sums.firingTimeMs, 1000), "%.1f", "-")});
    }
    // Two columns align left here, player and weapon name; the weapon number and all after it
    // align right.
    return TableText(summary, rows, 2);
}

// Holds the same rows as the weapon table, but with names in full, times in milliseconds and the
// weapon's key as an extra column for matching rows by program.
std::string FormatWeaponCsv(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {
        {"name", "weapon", "weaponKey", "weaponName", "shots", "hits", "headshots", "damage",
         "activeTimeMs", "accuracyPercent", "headshotPercent", "kills"}};
    for (const WeaponRow& row : WeaponRows(summary)) {
        const WindowSums& sums = *row.sums;
        rows.push_back({*row.name, std::to_string(row.weapon), row.weaponName.key,
                        row.weaponName.label, std::to_string(sums.shots),
                        std::to_string(sums.hits), std::to_string(sums.headshots),
                        std::to_string(sums.damage), std::to_string(sums.firingTimeMs),
                        FormatFigure(PercentOf(sums.hits, sums.shots), "%.2f", ""),
                        FormatFigure(PercentOf(sums.headshots, sums.shots), "%.2f", ""),
                        std::to_string(row.kills)});
    }
    // Columns 0, 2 and 3 are the player's name, the weapon's key and its name; the number in
    // column 1 is not text. A column inserted before them shifts these positions.
    return CsvText(rows, {0, 2, 3});
}

}  // namespace kwstats
