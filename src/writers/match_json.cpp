/*
 * Builds the JSON document of one demo from the bottom up: small converters turn single figures,
 * floats, slots and positions into values or null, and larger builders nest those into weapons,
 * windows, players and events. MatchDocument drives them and decides between an error document and
 * a match document. The values are ordered JSON, so the order in which keys are first assigned is
 * the order in which they are printed. Shared tables supply the keys of situations, windows and
 * sums, so a change to a table changes the document too. Nothing becomes text until DumpJson runs.
 */
#include "writers/match_json.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "writers/figures.h"
#include "batch/player_sums.h"
#include "batch/summary.h"

namespace kwstats {

namespace {

using json = nlohmann::ordered_json;

// A figure without a value becomes null rather than 0, so a reader can tell a ratio that does not
// exist from one that is zero.
json FigureJson(const Figure& figure) {
    return figure ? json(*figure) : json(nullptr);
}

// The shortest decimal that reads back as the float, so that 1.1f prints as 1.1.
json FloatJson(float value) {
    std::array<char, 64> text{};
    // Widening 1.1f directly would give the double 1.10000002384..., and that is what would be
    // printed. Going through the text "1.1" gives the double nearest to 1.1 instead. to_chars
    // writes no terminator, so the size passed here holds back one byte for the one strtod needs.
    const auto result = std::to_chars(text.data(), text.data() + text.size() - 1, value);
    if (result.ec != std::errc{}) return json(static_cast<double>(value));
    *result.ptr = '\0';
    return json(std::strtod(text.data(), nullptr));
}

// `total` is the same player's total pair, so the shares tell how his own damage divides up. For
// the "total" row both arguments are the same pair.
json DamageJson(const kettlewick::DamagePair& pair, const kettlewick::DamagePair& total) {
    return json{
        {"given", pair.given},
        {"received", pair.received},
        {"givenPerReceivedPercent", FigureJson(PercentOf(pair.given, pair.received))},
        {"shareOfTotalGivenPercent", FigureJson(PercentOf(pair.given, total.given))},
        {"shareOfTotalReceivedPercent", FigureJson(PercentOf(pair.received, total.received))},
        {"skillFactor", FigureJson(SkillFactor(pair.given, pair.received))},
    };
}

json WindowJson(const kettlewick::AccuracyWindow& window) {
    // Made whole once and used twice: hpPerSecond is worked out from the same number that is shown
    // as firingTimeMs.
    const int64_t firingTimeMs = WholeMilliseconds(window.activeTimeMs);
    return json{
        {"shots", window.shots},
        {"hits", window.hits},
        {"headshots", window.headshots},
        {"firingTimeMs", firingTimeMs},
        {"damage", window.damage},
        {"accuracyPercent", FigureJson(PercentOf(window.hits, window.shots))},
        {"headshotPercent", FigureJson(PercentOf(window.headshots, window.shots))},
        {"hitsPerHeadshot", FigureJson(RatioOf(window.hits, window.headshots))},
        {"hpPerSecond", FigureJson(HitPointsPerSecond(window.damage, firingTimeMs))},
    };
}

json WeaponsJson(const std::vector<kettlewick::WeaponFigures>& weapons) {
    // Starts as an array because a default JSON value is null: a player without weapon rows gets
    // [].
    json rows = json::array();
    for (const kettlewick::WeaponFigures& row : weapons) {
        const kettlewick::NumberName name = kettlewick::WeaponName(row.weapon);
        const kettlewick::AccuracyWindow& window = row.window;
        rows.push_back(json{
            {"weapon", row.weapon},
            {"key", name.key},
            {"name", name.label},
            {"shots", window.shots},
            {"hits", window.hits},
            {"headshots", window.headshots},
            {"damage", window.damage},
            {"activeTimeMs", WholeMilliseconds(window.activeTimeMs)},
            {"accuracyPercent", FigureJson(PercentOf(window.hits, window.shots))},
            {"headshotPercent", FigureJson(PercentOf(window.headshots, window.shots))},
        });
    }
    return rows;
}

json MeansOfDeathJson(const std::vector<kettlewick::MeansOfDeathFigures>& means) {
    json rows = json::array();
    for (const kettlewick::MeansOfDeathFigures& row : means) {
        const kettlewick::NumberName name = kettlewick::MeansOfDeathName(row.meansOfDeath);
        rows.push_back(json{
            {"meansOfDeath", row.meansOfDeath},
            {"key", name.key},
            {"name", name.label},
            {"kills", row.kills},
            {"deaths", row.deaths},
            {"selfkills", row.selfkills},
        });
    }
    return rows;
}

json PlayerJson(const kettlewick::Player& player) {
    json damage = json::object();
    for (const SituationField& field : kSituations)
        damage[field.key] = DamageJson(player.damage.*field.member, player.damage.total);
    json accuracy = json::object();
    for (const WindowField& field : kWindows)
        accuracy[field.key] = WindowJson(player.accuracy.*field.member);
    json document{
        {"slot", player.slot},
        {"clientNum",
         player.clientNum == kettlewick::kClientLeft ? json(nullptr) : json(player.clientNum)},
        {"name", player.name},
        {"nameAsSent", player.nameAsSent},
        {"team", player.team},
        {"damage", std::move(damage)},
        {"accuracy", std::move(accuracy)},
    };
    // Assigning by key appends a new key but overwrites one already there, so the keys of this
    // group must differ from those set above. Sums of other groups are skipped.
    for (const PlayerSumField& field : kPlayerSums)
        if (field.group == SumGroup::Counts) document[field.key] = PlayerSum(player, field);
    // Time in play and the figures over it (null when the match was kept from before it
    // was counted, or he was never in play).
    document["timeInPlayMs"] = player.timeInPlayMs ? json(*player.timeInPlayMs) : json(nullptr);
    // The 0 replaces an unset time only as input to the two rates; timeInPlayMs itself stays null.
    const int64_t minutesOver = player.timeInPlayMs.value_or(0);
    document["damagePerMinute"] = FigureJson(PerMinute(player.damage.total.given, minutesOver));
    document["killsPerMinute"] = FigureJson(PerMinute(player.kills, minutesOver));
    document["weapons"] = WeaponsJson(player.weapons);
    document["meansOfDeath"] = MeansOfDeathJson(player.meansOfDeath);
    return document;
}

// A kill by the world has no attacking player, so its slot number is turned into null instead of
// passing for a player's.
json SlotJson(int32_t slot) {
    return slot == kettlewick::kWorld ? json(nullptr) : json(slot);
}

json PositionJson(const std::optional<kettlewick::Position>& position) {
    if (!position) return nullptr;
    return json{{"x", FloatJson(position->x)},
                {"y", FloatJson(position->y)},
                {"z", FloatJson(position->z)}};
}

struct SituationFlag {
    uint32_t bit;
    const char* key;
};
// The keys match those of kSituations except "total", which has no bit here. The table's order is
// the order in a hit's list: a hit with kHitUnderFire and kHitBackSide set gives ["backSide",
// "underFire"].
constexpr std::array<SituationFlag, 6> kSituationFlags = {{
    {kettlewick::kHitOneOnOne, "oneOnOne"},
    {kettlewick::kHitBackSide, "backSide"},
    {kettlewick::kHitCrossfire, "crossfire"},
    {kettlewick::kHitTwoVsOne, "twoVsOne"},
    {kettlewick::kHitOneVsTwo, "oneVsTwo"},
    {kettlewick::kHitUnderFire, "underFire"},
}};

json EventsJson(const kettlewick::Match& match) {
    // Null means that no log was kept; a kept log without kills or hits gives an object with two
    // empty arrays.
    if (!match.hasEventLog) return nullptr;
    json obituaries = json::array();
    for (const kettlewick::Obituary& obituary : match.obituaries) {
        const kettlewick::NumberName means = kettlewick::MeansOfDeathName(obituary.meansOfDeath);
        obituaries.push_back(json{
            {"serverTime", obituary.serverTime},
            {"attackerSlot", SlotJson(obituary.attackerSlot)},
            {"victimSlot", obituary.victimSlot},
            {"meansOfDeath", obituary.meansOfDeath},
            {"meansOfDeathKey", means.key},
            {"meansOfDeathName", means.label},
            {"attackerPosition", PositionJson(obituary.attackerPosition)},
            {"victimPosition", PositionJson(obituary.victimPosition)},
        });
    }
    json hits = json::array();
    for (const kettlewick::Hit& hit : match.hits) {
        json situations = json::array();
        for (const SituationFlag& flag : kSituationFlags)
            if ((hit.situations & flag.bit) != 0) situations.push_back(flag.key);
        hits.push_back(json{
            {"serverTime", hit.serverTime},
            {"shooterSlot", hit.shooterSlot},
            {"targetSlot", hit.targetSlot},
            {"damage", hit.damage},
            {"situations", std::move(situations)},
            {"headshot", hit.headshot},
            {"teamHit", hit.teamHit},
            {"corpseHit", hit.corpseHit},
        });
    }
    return json{{"obituaries", std::move(obituaries)}, {"hits", std::move(hits)}};
}

// Splits at newlines and keeps empty lines between others, but a final newline adds none:
// "a\n\nb\n" gives ["a", "", "b"]. A last line without a newline runs to the end of the text, and
// empty notices give [].
json NoticeLines(const std::string& notices) {
    json lines = json::array();
    size_t start = 0;
    while (start < notices.size()) {
        size_t end = notices.find('\n', start);
        if (end == std::string::npos) end = notices.size();
        lines.push_back(notices.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

nlohmann::ordered_json MatchDocument(std::string_view file, const kettlewick::Outcome& outcome,
                                     bool withEvents, Naming naming) {
    json document{{"file", FileName(file, naming)}};
    // An error document ends in this branch: it has no players, and no "events" key even when
    // `withEvents` is set.
    if (!outcome.ok()) {
        document["outcome"] = "error";
        // Takes the full `file`, not the name shown above, because ErrorText has to find that path
        // inside the message to cut it.
        document["error"] = ErrorText(ErrorMessage(outcome), file, naming);
        document["notices"] = NoticeLines(outcome.match.notices);
        return document;
    }
    const kettlewick::Match& match = outcome.match;
    document["outcome"] = "played";
    document["notices"] = NoticeLines(match.notices);
    document["server"] = match.server;
    document["mod"] = match.gamename + " " + match.modVersion;
    document["gamename"] = match.gamename;
    document["modVersion"] = match.modVersion;
    document["modification"] = kettlewick::ModificationName(match.mod);
    document["map"] = match.map;
    json players = json::array();
    for (const kettlewick::Player& player : match.players)
        players.push_back(PlayerJson(player));
    document["players"] = std::move(players);
    if (withEvents) document["events"] = EventsJson(match);
    return document;
}

std::string DumpJson(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kwstats
