/*
 * Turns the outcomes of played demos into per-player totals and a sorted list of failures, and
 * converts such a summary to JSON and back. An outcome enters through AddOutcome, which either
 * folds the match into the players by name or records the failure; MergeInto then joins partial
 * summaries, so workers can each build one and combine them under a lock the caller holds. The
 * table kPlayerSums drives adding, writing and reading alike, and its positions index the sums
 * array, so these must agree on it. Reading checks kinds and types as it goes and throws
 * std::runtime_error with the path of the member at fault.
 */
#include "batch/summary.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace kwstats {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kSummaryKind = "kettlewick-stats summary";
// Reading accepts this number alone. Time sums, "weapons" and "meansOfDeath" may be absent under
// the same number, so a summary without them still loads.
constexpr int64_t kSummaryVersion = 1;

// Orders by file and, within one file, by message: ("a", "y") comes before ("b", "x"), and ("a",
// "x") before ("a", "y"). AddFailure's binary search needs the list to be kept in exactly this
// order.
bool FailureBefore(const Failure& a, const Failure& b) {
    return std::tie(a.file, a.message) < std::tie(b.file, b.message);
}

WindowSums WindowSumsOf(const kettlewick::AccuracyWindow& window) {
    return {window.shots, window.hits, window.headshots, WholeMilliseconds(window.activeTimeMs),
            window.damage};
}

// The JSON object of a sum's group: the player's own, or its situation's or window's.
json& GroupObject(json& player, const PlayerSumField& field) {
    // operator[] creates a missing member and turns a null into an object, so the first sum of a
    // situation or window builds its nested objects. Counts and Time both land in the player's own
    // object. A further group with an object of its own needs a case here, one in TotalsFromJson
    // and a place in PlayerTotalsJson's list of groups.
    switch (field.group) {
        case SumGroup::Damage:
            return player["damage"][kSituations[field.part].key];
        case SumGroup::Accuracy:
            return player["accuracy"][kWindows[field.part].key];
        default:
            return player;
    }
}

// ---- reading JSON back, strictly -------------------------------------------------------

[[noreturn]] void Malformed(const std::string& what) {
    // The readers rely on this not returning: they use the value straight after the check, with no
    // other way out.
    throw std::runtime_error("not a kettlewick-stats summary: " + what);
}

// The result refers into `object`, which must outlive it. `where` is the path so far and serves
// only the message.
const json& Member(const json& object, const char* key, const std::string& where) {
    if (!object.is_object()) Malformed(where + " is not an object");
    const auto found = object.find(key);
    if (found == object.end()) Malformed(where + " has no \"" + key + "\"");
    return *found;
}

int64_t IntegerMember(const json& object, const char* key, const std::string& where) {
    const json& value = Member(object, key, where);
    // A number written with a fraction, such as 3.0, is parsed as floating point and refused here;
    // get would otherwise convert it silently.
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
    // The check comes before narrowing: 4294967297 cut to 32 bits would become 1, and its row
    // would be added to that of number 1.
    if (value < INT32_MIN || value > INT32_MAX) Malformed(where + "." + key + " is out of range");
    return static_cast<int32_t>(value);
}

// The rows of an optional array member; none when it is absent.
const json& OptionalArrayMember(const json& object, const char* key, const std::string& where) {
    // Static because the function returns a reference, which has to stay valid after the call. A
    // member that is present but not an array is still refused, by ArrayMember.
    static const json kNone = json::array();
    if (!object.is_object() || !object.contains(key)) return kNone;
    return ArrayMember(object, key, where);
}

PlayerTotals TotalsFromJson(const json& player, const std::string& where) {
    PlayerTotals totals;
    // Read first, which also proves that `player` is an object before the Time case below asks it
    // for a key.
    totals.demos = IntegerMember(player, "demos", where);
    for (size_t i = 0; i < kPlayerSums.size(); ++i) {
        const PlayerSumField& field = kPlayerSums[i];
        switch (field.group) {
            case SumGroup::Counts:
                totals.sums[i] = IntegerMember(player, field.key, where);
                break;
            case SumGroup::Time:
                // Summaries written before time in play was counted have none: 0, so that
                // their demos count among those without it.
                totals.sums[i] =
                    player.contains(field.key) ? IntegerMember(player, field.key, where) : 0;
                break;
            case SumGroup::Damage: {
                const char* situation = kSituations[field.part].key;
                // Each level is looked up by its own Member call, so the message names the level
                // that is missing, for example "players[2].damage" when the situation's object is
                // not there.
                totals.sums[i] = IntegerMember(
                    Member(Member(player, "damage", where), situation, where + ".damage"),
                    field.key, where + ".damage." + situation);
                break;
            }
            case SumGroup::Accuracy: {
                const char* window = kWindows[field.part].key;
                totals.sums[i] = IntegerMember(
                    Member(Member(player, "accuracy", where), window, where + ".accuracy"),
                    field.key, where + ".accuracy." + window);
                break;
            }
        }
    }
    // The rows' "key" and "name" are not read: PlayerTotalsJson derives them again from the
    // number.
    const json& weapons = OptionalArrayMember(player, "weapons", where);
    for (size_t i = 0; i < weapons.size(); ++i) {
        const std::string place = where + ".weapons[" + std::to_string(i) + "]";
        WindowSums sums;
        sums.shots = IntegerMember(weapons[i], "shots", place);
        sums.hits = IntegerMember(weapons[i], "hits", place);
        sums.headshots = IntegerMember(weapons[i], "headshots", place);
        sums.firingTimeMs = IntegerMember(weapons[i], "activeTimeMs", place);
        sums.damage = IntegerMember(weapons[i], "damage", place);
        // Added rather than assigned, so two rows with the same weapon number give their sum
        // instead of the last one winning.
        AddWindowSums(totals.weapons[NumberMember(weapons[i], "weapon", place)], sums);
    }
    const json& means = OptionalArrayMember(player, "meansOfDeath", where);
    for (size_t i = 0; i < means.size(); ++i) {
        const std::string place = where + ".meansOfDeath[" + std::to_string(i) + "]";
        const MeansSums sums{IntegerMember(means[i], "kills", place),
                             IntegerMember(means[i], "deaths", place),
                             IntegerMember(means[i], "selfkills", place)};
        AddMeansSums(totals.meansOfDeath[NumberMember(means[i], "meansOfDeath", place)], sums);
    }
    return totals;
}

}  // namespace

WindowSums PlayerTotals::window(size_t window) const {
    // Relies on a window's five sums standing next to each other in kPlayerSums, in the order
    // shots, hits, headshots, time, damage. Reordering the table there would mix up the figures
    // without an error.
    const size_t first = WindowSum(window);
    return {sums[first], sums[first + 1], sums[first + 2], sums[first + 3], sums[first + 4]};
}

// Leaves `demos` alone, since one record need not be one demo for its player; AddMatch sets the
// count.
PlayerTotals RecordTotals(const kettlewick::Player& player) {
    PlayerTotals totals;
    totals.sums = PlayerSums(player);
    for (const kettlewick::WeaponFigures& row : player.weapons)
        AddWindowSums(totals.weapons[row.weapon], WindowSumsOf(row.window));
    for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath)
        AddMeansSums(totals.meansOfDeath[row.meansOfDeath], {row.kills, row.deaths, row.selfkills});
    return totals;
}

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

// Players' sums are matched by position, weapons and means of death by number; a number new to
// `into` gets an entry of its own.
void AddTotals(PlayerTotals& into, const PlayerTotals& part) {
    into.demos += part.demos;
    for (size_t i = 0; i < kPlayerSums.size(); ++i)
        into.sums[i] += part.sums[i];
    for (const auto& [weapon, sums] : part.weapons)
        AddWindowSums(into.weapons[weapon], sums);
    for (const auto& [means, sums] : part.meansOfDeath)
        AddMeansSums(into.meansOfDeath[means], sums);
}

void AddMatch(Summary& summary, const kettlewick::Match& match) {
    summary.demosPlayed += 1;
    // Records are gathered by name within the demo first. Two records of one name with 3 and 4 in
    // some sum give 7 and one demo; adding them straight to the summary would leave the demo count
    // to each record.
    std::map<std::string, PlayerTotals> demo;
    for (const kettlewick::Player& player : match.players)
        AddTotals(demo[player.name], RecordTotals(player));
    for (auto& [name, totals] : demo) {
        // Set after all records of the name are added, so it replaces whatever they summed to.
        totals.demos = 1;
        AddTotals(summary.players[name], totals);
    }
}

void AddFailure(Summary& summary, Failure failure) {
    // The place is found before `failure` is moved from. Equal failures are all kept, and the list
    // comes out the same in whichever order the demos finish.
    const auto place =
        std::upper_bound(summary.failures.begin(), summary.failures.end(), failure, FailureBefore);
    summary.failures.insert(place, std::move(failure));
}

std::string ErrorMessage(const kettlewick::Outcome& outcome) {
    std::string message = outcome.error;
    // Messages such as PlayPath's end in a newline, which would otherwise stay in the JSON text.
    // Newlines inside the message remain; one of nothing but newlines becomes "(no message)".
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message.empty() ? "(no message)" : message;
}

void AddOutcome(Summary& summary, std::string_view file, const kettlewick::Outcome& outcome) {
    // Each outcome adds one to demosPlayed or one entry to the failures, not both, so the two
    // together count the outcomes added.
    if (outcome.ok()) {
        AddMatch(summary, outcome.match);
    } else {
        AddFailure(summary, Failure{std::string(file), ErrorMessage(outcome)});
    }
}

// Takes no lock itself; SummarizeDemos calls it with its mutex held, after building `part` outside
// it. Demo counts add up, so the parts must cover different demos.
void MergeInto(Summary& into, const Summary& part) {
    into.demosPlayed += part.demosPlayed;
    for (const Failure& failure : part.failures)
        AddFailure(into, failure);
    for (const auto& [name, totals] : part.players)
        AddTotals(into.players[name], totals);
}

nlohmann::ordered_json PlayerTotalsJson(const std::string& name, const PlayerTotals& totals) {
    // nlohmann takes a brace list of pairs that each begin with a string as an object;
    // ordered_json keeps its members in the order of insertion.
    json player{{"name", name}, {"demos", totals.demos}};
    // Counts first, then "damage" and "accuracy", each in the table's order.
    for (const SumGroup group :
         {SumGroup::Counts, SumGroup::Time, SumGroup::Damage, SumGroup::Accuracy}) {
        // One pass over the table per group, so a group's members stay together even where the
        // table mixes groups.
        for (size_t i = 0; i < kPlayerSums.size(); ++i)
            if (kPlayerSums[i].group == group)
                GroupObject(player, kPlayerSums[i])[kPlayerSums[i].key] = totals.sums[i];
    }
    json weapons = json::array();
    for (const auto& [weapon, sums] : totals.weapons) {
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
    // Both arrays are written even when empty, and after the sums, so they end the player's
    // object.
    player["weapons"] = std::move(weapons);
    player["meansOfDeath"] = std::move(means);
    return player;
}

nlohmann::ordered_json SummaryJson(const Summary& summary) {
    json failures = json::array();
    for (const Failure& failure : summary.failures)
        failures.push_back(json{{"file", failure.file}, {"error", failure.message}});
    json players = json::array();
    for (const auto& [name, totals] : summary.players)
        players.push_back(PlayerTotalsJson(name, totals));
    return json{{"kind", kSummaryKind},
                {"version", kSummaryVersion},
                {"demosPlayed", summary.demosPlayed},
                {"failures", std::move(failures)},
                {"players", std::move(players)}};
}

Summary SummaryFromJson(const nlohmann::ordered_json& document) {
    // Kind and version are checked before the rest, so another document is refused for what it is
    // and not for a member it happens to lack.
    if (StringMember(document, "kind", "the document") != kSummaryKind)
        Malformed("\"kind\" is not \"" + std::string(kSummaryKind) + "\"");
    if (IntegerMember(document, "version", "the document") != kSummaryVersion)
        Malformed("unknown version");
    Summary summary;
    summary.demosPlayed = IntegerMember(document, "demosPlayed", "the document");
    const json& failures = ArrayMember(document, "failures", "the document");
    for (size_t i = 0; i < failures.size(); ++i) {
        const std::string where = "failures[" + std::to_string(i) + "]";
        // Inserted in order, so the file's failures need not be sorted already.
        AddFailure(summary, Failure{StringMember(failures[i], "file", where),
                                    StringMember(failures[i], "error", where)});
    }
    const json& players = ArrayMember(document, "players", "the document");
    for (size_t i = 0; i < players.size(); ++i) {
        const std::string where = "players[" + std::to_string(i) + "]";
        const std::string name = StringMember(players[i], "name", where);
        // Entries of the same name add up, demos included: 2 and 3 demos give 5. Unlike the
        // records in AddMatch, they are taken as separate demos.
        AddTotals(summary.players[name], TotalsFromJson(players[i], where));
    }
    return summary;
}

}  // namespace kwstats
