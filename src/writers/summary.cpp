#include "writers/summary.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <tuple>

#include "writers/figures.h"
#include "writers/match_json.h"

namespace kwstats {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kSummaryKind = "kettlewick-stats summary";
constexpr int64_t kSummaryVersion = 1;

bool FailureBefore(const Failure& a, const Failure& b) {
    return std::tie(a.file, a.message) < std::tie(b.file, b.message);
}

void AddPlayer(PlayerTotals& totals, const kettlewick::Player& player) {
    totals.kills += player.kills;
    totals.deaths += player.deaths;
    totals.selfkills += player.selfkills;
    for (size_t i = 0; i < kSituations.size(); ++i) {
        const kettlewick::DamagePair& pair = player.damage.*kSituations[i].member;
        totals.damage[i].given += pair.given;
        totals.damage[i].received += pair.received;
    }
    for (size_t i = 0; i < kWindows.size(); ++i) {
        const kettlewick::AccuracyWindow& window = player.accuracy.*kWindows[i].member;
        WindowSums& sums = totals.accuracy[i];
        sums.shots += window.shots;
        sums.hits += window.hits;
        sums.headshots += window.headshots;
        sums.firingTimeMs += WholeMilliseconds(window.activeTimeMs);
        sums.damage += window.damage;
    }
}

void AddTotals(PlayerTotals& into, const PlayerTotals& part) {
    into.demos += part.demos;
    into.kills += part.kills;
    into.deaths += part.deaths;
    into.selfkills += part.selfkills;
    for (size_t i = 0; i < kSituations.size(); ++i) {
        into.damage[i].given += part.damage[i].given;
        into.damage[i].received += part.damage[i].received;
    }
    for (size_t i = 0; i < kWindows.size(); ++i) {
        WindowSums& sums = into.accuracy[i];
        sums.shots += part.accuracy[i].shots;
        sums.hits += part.accuracy[i].hits;
        sums.headshots += part.accuracy[i].headshots;
        sums.firingTimeMs += part.accuracy[i].firingTimeMs;
        sums.damage += part.accuracy[i].damage;
    }
}

// ---- reading JSON back, strictly -------------------------------------------------------

[[noreturn]] void Malformed(const std::string& what) {
    throw std::runtime_error("not a kettlewick-stats summary: " + what);
}

const json& Member(const json& object, const char* key, const std::string& where) {
    if (!object.is_object()) Malformed(where + " is not an object");
    const auto found = object.find(key);
    if (found == object.end()) Malformed(where + " has no \"" + key + "\"");
    return *found;
}

int64_t IntegerMember(const json& object, const char* key, const std::string& where) {
    const json& value = Member(object, key, where);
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

PlayerTotals TotalsFromJson(const json& player, const std::string& where) {
    PlayerTotals totals;
    totals.demos = IntegerMember(player, "demos", where);
    totals.kills = IntegerMember(player, "kills", where);
    totals.deaths = IntegerMember(player, "deaths", where);
    totals.selfkills = IntegerMember(player, "selfkills", where);
    const json& damage = Member(player, "damage", where);
    for (size_t i = 0; i < kSituations.size(); ++i) {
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
    return totals;
}

// ---- printing --------------------------------------------------------------------------

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

void AddMatch(Summary& summary, const kettlewick::Match& match) {
    summary.demosPlayed += 1;
    std::map<std::string, PlayerTotals> demo;
    for (const kettlewick::Player& player : match.players)
        AddPlayer(demo[player.name], player);
    for (auto& [name, totals] : demo) {
        totals.demos = 1;
        AddTotals(summary.players[name], totals);
    }
}

void AddFailure(Summary& summary, Failure failure) {
    const auto place =
        std::upper_bound(summary.failures.begin(), summary.failures.end(), failure, FailureBefore);
    summary.failures.insert(place, std::move(failure));
}

void MergeInto(Summary& into, const Summary& part) {
    into.demosPlayed += part.demosPlayed;
    for (const Failure& failure : part.failures)
        AddFailure(into, failure);
    for (const auto& [name, totals] : part.players)
        AddTotals(into.players[name], totals);
}

nlohmann::ordered_json SummaryJson(const Summary& summary) {
    json failures = json::array();
    for (const Failure& failure : summary.failures)
        failures.push_back(json{{"file", failure.file}, {"error", failure.message}});
    json players = json::array();
    for (const auto& [name, totals] : summary.players) {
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
        players.push_back(json{{"name", name},
                               {"demos", totals.demos},
                               {"kills", totals.kills},
                               {"deaths", totals.deaths},
                               {"selfkills", totals.selfkills},
                               {"damage", std::move(damage)},
                               {"accuracy", std::move(accuracy)}});
    }
    return json{{"kind", kSummaryKind},
                {"version", kSummaryVersion},
                {"demosPlayed", summary.demosPlayed},
                {"failures", std::move(failures)},
                {"players", std::move(players)}};
}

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
        AddFailure(summary, Failure{StringMember(failures[i], "file", where),
                                    StringMember(failures[i], "error", where)});
    }
    const json& players = ArrayMember(document, "players", "the document");
    for (size_t i = 0; i < players.size(); ++i) {
        const std::string where = "players[" + std::to_string(i) + "]";
        const std::string name = StringMember(players[i], "name", where);
        AddTotals(summary.players[name], TotalsFromJson(players[i], where));
    }
    return summary;
}

std::vector<std::vector<std::string>> SummaryTableRows(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {
        {"Player", "Demos", "Kills", "Deaths", "Selfk", "Given", "Rcvd", "GV/RCV%", "Shots", "Hits",
         "Heads", "Acc%", "HeadAcc%", "HP/s", "Firing s"}};
    for (const auto& [name, totals] : summary.players) {
        const DamageSums& total = totals.damage[kTotalSituation];
        const WindowSums& overall = totals.accuracy[0];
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
    const std::vector<std::vector<std::string>> rows = SummaryTableRows(summary);
    const std::vector<std::string>& header = rows.front();
    std::vector<size_t> widths(header.size(), 0);
    for (const auto& row : rows)
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());

    std::string text = "Demos: " + std::to_string(summary.demosPlayed) + " played, " +
                       std::to_string(summary.failures.size()) + " failed\n\n";
    for (const auto& row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            const std::string padding(widths[column] - row[column].size(), ' ');
            if (column == 0) {
                line += row[column] + padding;  // names align left, numbers right
            } else {
                line += "  " + padding + row[column];
            }
        }
        text += line + "\n";
    }
    return text;
}

std::string FormatCsv(const Summary& summary) {
    std::vector<std::string> header = {"name", "demos", "kills", "deaths", "selfkills"};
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
            row.push_back(FormatFigure(RatioOf(sums.hits, sums.headshots), "%.2f", ""));
            row.push_back(
                FormatFigure(HitPointsPerSecond(sums.damage, sums.firingTimeMs), "%.2f", ""));
        }
        rows.push_back(std::move(row));
    }
    std::string text;
    for (const auto& row : rows) {
        for (size_t column = 0; column < row.size(); ++column) {
            if (column != 0) text += ',';
            text += CsvField(row[column]);
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace kwstats
