/*
 * Renders parsed matches as self-contained HTML pages, with tables, inline SVG charts and an
 * optional replay. HtmlMatchSection builds one MatchView of a match and passes it to the table and
 * chart writers, which return finished HTML strings. HtmlPage joins the sections it is given with
 * a header, a failure list and totals, and HtmlDocument wraps the result in a page. Names and
 * other text from demos go through HtmlText or ColouredName before they reach the markup. The
 * style sheet and the script are built once and shared by the page and its
 * Content-Security-Policy, which admits them by hash.
 */
#include "writers/html_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

#include "writers/figures.h"
#include "writers/report_page_files.h"
#include "batch/player_sums.h"
#include "writers/replay_data.h"
#include "writers/sha256.h"
#include "writers/utf8.h"

namespace kwstats {

namespace {

// ---- the fixed parts of every page -----------------------------------------------------

// One colour per class k0..k31; a colour code's byte picks (byte - '0') mod 32, so that
// ^0..^9 are black, red, green, yellow, blue, cyan, magenta, white, orange and grey.
// Names are drawn on the page's dark panels, so every colour keeps a contrast of at least
// 4.5:1 against them: the dark ones are lightened in hue, saturation and lightness kept
// where possible, only as far as needed (black becomes a grey darker than ^9's).
constexpr std::array<const char*, 32> kPalette = {{
    "#909090", "#ff5252", "#40d040", "#ffe040", "#6c87ff", "#40e0ff", "#ff50e0", "#ffffff",
    "#ff9a20", "#a0a0a0", "#c8c8c8", "#c8c8c8", "#25a725", "#a0a020", "#8989d9", "#e46b6b",
    "#ca7f40", "#ff9a20", "#359f9f", "#d167d1", "#3090ff", "#ae73ff", "#5b97bc", "#c8ffc8",
    "#2fa469", "#ff5353", "#cd7b6a", "#c89040", "#c8c890", "#949435", "#c8a828", "#ffff90",
}};

// Rule number i is class ki, the same number that ColouredName computes. Both color and fill are
// set because names are drawn as HTML spans in tables and as SVG tspans in the timeline, and SVG
// text takes its colour from fill.
std::string BuildStyleSheet() {
    std::string style(kReportPageCss);
    style += kReplayViewerCss;
    for (size_t i = 0; i < kPalette.size(); ++i) {
        style += ".k" + std::to_string(i) + "{color:" + kPalette[i] + ";fill:" + kPalette[i] + "}";
        style += i % 8 == 7 ? "\n" : "";
    }
    return style;
}

// The static is built on the first call and lives until the program ends, so string views of it
// stay valid, and the hash in the policy is taken over the very bytes that the page embeds.
const std::string& StyleSheet() {
    static const std::string style = BuildStyleSheet();
    return style;
}

// ---- small writers ---------------------------------------------------------------------

std::string Number(double value, const char* format = "%.1f") {
    // The format must consume exactly one double. snprintf cuts the text at 63 characters and
    // still terminates it.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

// A figure for a table cell: its data-v holds the full value, the cell one decimal.
std::string FigureCell(const Figure& figure) {
    // An empty figure gives an empty data-v, not a zero, so a missing value stays distinct from a
    // real 0. One third as a percentage is stored as 33.333333 while the cell shows 33.3.
    const std::string value = figure ? Number(*figure, "%.6f") : "";
    return "<td data-v=\"" + value + "\">" + FormatFigure(figure, "%.1f", "-") + "</td>";
}

std::string IntegerCell(int64_t value) {
    const std::string text = std::to_string(value);
    return "<td data-v=\"" + text + "\">" + text + "</td>";
}

std::string TeamChip(int32_t team) {
    // Only teams 1 and 2 have a class of their own. Another number falls back to t0 but is still
    // printed as it is: team 3 becomes class t0 with the text 3.
    const int32_t known = team == 1 || team == 2 ? team : 0;
    return "<span class=\"team t" + std::to_string(known) + "\">" + std::to_string(team) +
           "</span>";
}

// Folds team numbers as TeamChip does, for marks that need the class without the chip.
std::string TeamClass(int32_t team) {
    return team == 1 || team == 2 ? "t" + std::to_string(team) : "t0";
}

// Minutes and seconds of a span of milliseconds: "1:05".
std::string Clock(int64_t milliseconds) {
    // A negative span counts as zero. The division drops the rest of a second, so 65999 ms is 65 s
    // and prints as 1:05. Minutes are not carried into hours: 3600000 ms prints as 60:00.
    const int64_t seconds = std::max<int64_t>(0, milliseconds) / 1000;
    std::array<char, 32> text{};
    // The casts match %lld on platforms where int64_t is long and not long long.
    std::snprintf(text.data(), text.size(), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text.data();
}

// Label and title are inserted as they are, so a caller with text that may hold markup characters
// must escape it first, as TotalsTable does.
std::string SortableHeader(const char* label, bool numeric, const char* title = nullptr) {
    std::string cell =
        numeric ? "<th scope=\"col\" class=\"num\"" : "<th scope=\"col\" class=\"text\"";
    if (title != nullptr) cell += std::string(" title=\"") + title + "\"";
    return cell + "><button type=\"button\">" + label + "</button></th>";
}

// ---- one match -------------------------------------------------------------------------

struct MatchView {
    // The view borrows the match: this reference and the player pointers dangle if the match goes
    // away or its players vector reallocates, so a view must not outlive either.
    const kettlewick::Match& match;
    std::vector<const kettlewick::Player*> players;  // by team, then slot
    std::map<int32_t, const kettlewick::Player*> bySlot;

    explicit MatchView(const kettlewick::Match& m) : match(m) {
        for (const kettlewick::Player& player : match.players) {
            players.push_back(&player);
            // If two records share a slot, the later one answers lookups by slot, while both stay
            // in the players list and get their own rows.
            bySlot[player.slot] = &player;
        }
        // Only the team is compared. Because the sort is stable, players of one team keep the
        // order they have in match.players, and it is that order which puts slots in sequence.
        std::stable_sort(players.begin(), players.end(),
                         [](const kettlewick::Player* a, const kettlewick::Player* b) {
                             return a->team < b->team;
                         });
    }

    // Returns null for a slot without a player record, which an obituary may well name, so callers
    // test the result.
    const kettlewick::Player* Find(int32_t slot) const {
        const auto found = bySlot.find(slot);
        return found == bySlot.end() ? nullptr : found->second;
    }

    // The player's name as plain text for a tooltip, or what stands for a missing one.
    std::string PlainName(int32_t slot) const {
        // The world is no player, so it is tested before the lookup. The result is already
        // escaped, and callers put it into a title element without a second HtmlText, which would
        // turn &amp; into &amp;amp;.
        if (slot == kettlewick::kWorld) return "the world";
        const kettlewick::Player* player = Find(slot);
        return player != nullptr ? HtmlText(player->name) : "record " + std::to_string(slot);
    }
};

std::string PlayerName(const kettlewick::Player& player, const char* tag = "span",
                       size_t maxChars = 0) {
    // Takes the name as sent because the colour codes are read from it. The tag is span in HTML,
    // but SVG text needs tspan. A maxChars of 0 means no limit.
    return ColouredName(player.nameAsSent, tag, maxChars);
}

std::string Scoreboard(const MatchView& view) {
    std::string html = "<div class=\"scroll\"><table class=\"scoreboard sortable\"><thead><tr>";
    // The headers and the cells of the row loop below are matched by position only, so a column
    // added here needs its cell at the same place there.
    html += SortableHeader("Player", false);
    html += SortableHeader("Team", true);
    html += SortableHeader("Kills", true);
    html += SortableHeader("Deaths", true);
    html += SortableHeader("Selfkills", true);
    html += SortableHeader("Given", true, "damage given");
    html += SortableHeader("Received", true, "damage received");
    html += SortableHeader("Acc %", true, "hits per shot, every impact");
    html += SortableHeader("Head acc %", true, "headshots per shot");
    html += "</tr></thead><tbody>\n";
    for (const kettlewick::Player* player : view.players) {
        const kettlewick::AccuracyWindow& overall = player->accuracy.overall;
        // The sort value is the plain name, since the cell itself holds coloured markup.
        html += "<tr><td class=\"text name\" data-v=\"" + HtmlText(player->name) + "\">" +
                PlayerName(*player) + "</td>";
        html += "<td data-v=\"" + std::to_string(player->team) + "\">" + TeamChip(player->team) +
                "</td>";
        html += IntegerCell(player->kills) + IntegerCell(player->deaths) +
                IntegerCell(player->selfkills) + IntegerCell(player->damage.total.given) +
                IntegerCell(player->damage.total.received) +
                FigureCell(ReportPercentOf(overall.hits, overall.shots)) +
                FigureCell(ReportPercentOf(overall.headshots, overall.shots)) + "</tr>\n";
    }
    return html + "</tbody></table></div>\n";
}

// Paired bars given/received per situation, on a scale shared by the whole match.
std::string SituationChart(const kettlewick::Player& player, int64_t scaleMax) {
    // Labels take 68 units and bars at most 186, so the value text starts at 68 + 186 + 6 = 260
    // and has 30 units left before the right edge.
    constexpr double kWidth = 290, kLabel = 68, kBarRoom = 186, kRow = 26;
    // One row fewer than the table has entries, because the loop skips the total. With five
    // entries that is 4 * 26 + 6 = 110 units.
    const double height = kRow * (kSituations.size() - 1) + 6;
    std::string svg = "<svg class=\"chart situations\" viewBox=\"0 0 " + Number(kWidth, "%.0f") +
                      " " + Number(height, "%.0f") +
                      "\" role=\"img\" aria-label=\"damage by situation\">";
    double y = 4;
    for (size_t i = 0; i < kSituations.size(); ++i) {
        // The total already stands in the card's note, and PlayerCards leaves it out of the scale
        // as well. The two loops must skip the same entry, or a bar could run past its track.
        if (i == kTotalSituation) continue;
        // Label and pointer to member come from the same table entry, so a situation added to
        // kSituations appears here without further changes.
        const kettlewick::DamagePair& pair = player.damage.*kSituations[i].member;
        svg += "<g class=\"situation\"><title>" + std::string(kSituations[i].label) + ": given " +
               std::to_string(pair.given) + ", received " + std::to_string(pair.received) +
               "</title>";
        svg += "<text class=\"label\" x=\"0\" y=\"" + Number(y + 14) + "\">" +
               kSituations[i].label + "</text>";
        const int32_t values[2] = {pair.given, pair.received};
        const char* classes[2] = {"given", "received"};
        for (size_t side = 0; side < 2; ++side) {
            // The two bars are 8 units high and 10 apart: in the first row, where y is 4, given
            // starts at 6 and received at 16.
            const double top = y + 2 + static_cast<double>(side) * 10;
            // A negative value is drawn as zero, because SVG does not allow a negative width. The
            // scale must be at least 1, which PlayerCards ensures. 500 damage on a scale of 2000
            // gives 186 * 0.25 = 46.5 units.
            const double length = kBarRoom * static_cast<double>(std::max(0, values[side])) /
                                  static_cast<double>(scaleMax);
            svg += "<rect class=\"track\" x=\"" + Number(kLabel) + "\" y=\"" + Number(top) +
                   "\" width=\"" + Number(kBarRoom) + "\" height=\"8\"/>";
            svg += "<rect class=\"" + std::string(classes[side]) + "\" x=\"" + Number(kLabel) +
                   "\" y=\"" + Number(top) + "\" width=\"" + Number(length) + "\" height=\"8\"/>";
            svg += "<text class=\"value\" x=\"" + Number(kLabel + kBarRoom + 6) + "\" y=\"" +
                   Number(top + 8) + "\">" + std::to_string(values[side]) + "</text>";
        }
        svg += "</g>";
        y += kRow;
    }
    return svg + "</svg>";
}

// Accuracy and headshot accuracy of the three windows as bars from 0 to 100 %.
std::string WindowChart(const kettlewick::Player& player) {
    constexpr double kWidth = 290, kLabel = 68, kBarRoom = 92, kRow = 22;
    std::string svg = "<svg class=\"chart windows\" viewBox=\"0 0 " + Number(kWidth, "%.0f") + " " +
                      Number(kRow * kWindows.size() + 4, "%.0f") +
                      "\" role=\"img\" aria-label=\"accuracy windows\">";
    double y = 2;
    for (const WindowField& field : kWindows) {
        const kettlewick::AccuracyWindow& window = player.accuracy.*field.member;
        const Figure accuracy = ReportPercentOf(window.hits, window.shots);
        const Figure headshots = ReportPercentOf(window.headshots, window.shots);
        svg += "<g class=\"window\"><title>" + std::string(field.label) + ": " +
               std::to_string(window.hits) + " hits and " + std::to_string(window.headshots) +
               " headshots of " + std::to_string(window.shots) + " shots</title>";
        svg +=
            "<text class=\"label\" x=\"0\" y=\"" + Number(y + 14) + "\">" + field.label + "</text>";
        svg += "<rect class=\"track\" x=\"" + Number(kLabel) + "\" y=\"" + Number(y + 3) +
               "\" width=\"" + Number(kBarRoom) + "\" height=\"14\"/>";
        // The width is clamped to the track and an empty figure draws nothing. The text at the end
        // of the row is not clamped, so a figure above 100 fills the 92 units and still shows its
        // own number.
        svg += "<rect class=\"acc\" x=\"" + Number(kLabel) + "\" y=\"" + Number(y + 3) +
               "\" width=\"" +
               Number(kBarRoom * std::clamp(accuracy.value_or(0.0), 0.0, 100.0) / 100) +
               "\" height=\"14\"/>";
        // Drawn after the accuracy bar so that it lies on top of it. It runs from y + 8 to y + 12,
        // the middle of the wider bar from y + 3 to y + 17.
        svg += "<rect class=\"head\" x=\"" + Number(kLabel) + "\" y=\"" + Number(y + 8) +
               "\" width=\"" +
               Number(kBarRoom * std::clamp(headshots.value_or(0.0), 0.0, 100.0) / 100) +
               "\" height=\"4\"/>";
        // The two hex escapes are a middle dot in UTF-8. The space after them also ends the second
        // escape, which would otherwise take in a following hex digit.
        svg += "<text class=\"value\" x=\"" + Number(kLabel + kBarRoom + 6) + "\" y=\"" +
               Number(y + 14) + "\">" + FormatFigure(accuracy, "%.1f%%", "-") + " \xC2\xB7 head " +
               FormatFigure(headshots, "%.1f%%", "-") + "</text></g>";
        y += kRow;
    }
    return svg + "</svg>";
}

std::string PlayerCards(const MatchView& view) {
    // The scale needs a first pass over the players before a chart can be drawn. It starts at 1 so
    // that a match without damage does not divide by zero.
    int64_t scaleMax = 1;
    for (const kettlewick::Player* player : view.players) {
        for (size_t i = 0; i < kSituations.size(); ++i) {
            if (i == kTotalSituation) continue;
            const kettlewick::DamagePair& pair = player->damage.*kSituations[i].member;
            // The type is spelled out because the damage values are narrower than the scale, and
            // std::max over a list needs one common type.
            scaleMax = std::max<int64_t>({scaleMax, pair.given, pair.received});
        }
    }
    std::string html =
        "<p class=\"legend\">Damage by situation, one scale for every player:<span class=\"key "
        "given\"></span>given<span class=\"key received\"></span>received. Accuracy in each "
        "window:<span class=\"key acc\"></span>hits per shot<span class=\"key head\"></span>"
        "headshots per shot.</p>\n<div class=\"cards\">\n";
    for (const kettlewick::Player* player : view.players) {
        const kettlewick::DamagePair& total = player->damage.total;
        html += "<article class=\"card player\"><h4>" + PlayerName(*player) + " " +
                TeamChip(player->team) + "</h4><p class=\"note\">total damage given " +
                std::to_string(total.given) + ", received " + std::to_string(total.received) +
                "</p>";
        // Each card gets the same scale, so bar lengths can be compared between players and not
        // just within one card.
        html += SituationChart(*player, scaleMax);
        html += WindowChart(*player);
        html += "</article>\n";
    }
    return html + "</div>\n";
}

// Kills the player made with a weapon: his means-of-death rows that share its key.
int64_t KillsWith(const kettlewick::Player& player, const std::string& weaponKey) {
    // Weapons and means of death are named by separate functions from separate numbers, so rows
    // are matched by the key of the name. Several means of death may share a key and are added up;
    // with no match the result is 0.
    int64_t kills = 0;
    for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath)
        if (kettlewick::MeansOfDeathName(row.meansOfDeath).key == weaponKey) kills += row.kills;
    return kills;
}

// Per player, the overall window split by weapon, with the kills of each weapon.
std::string WeaponTables(const MatchView& view) {
    std::string html = "<div class=\"cards weapons\">\n";
    // Players without weapon rows get no card. This flag tells whether a card was written at all,
    // and without one the opened container is dropped in favour of a note.
    bool any = false;
    for (const kettlewick::Player* player : view.players) {
        if (player->weapons.empty()) continue;
        any = true;
        html += "<article class=\"card weapons\"><h4>" + PlayerName(*player) + " " +
                TeamChip(player->team) +
                "</h4><div class=\"scroll\"><table class=\"weapons sortable\"><thead><tr>";
        html += SortableHeader("Weapon", false);
        html += SortableHeader("Shots", true);
        html += SortableHeader("Hits", true);
        html += SortableHeader("Acc %", true, "hits per shot");
        html += SortableHeader("Heads", true, "headshots");
        html += SortableHeader("Head %", true, "headshots per shot");
        html += SortableHeader("Damage", true);
        html += SortableHeader("Kills", true, "kills by this weapon's means of death");
        html += "</tr></thead><tbody>\n";
        for (const kettlewick::WeaponFigures& row : player->weapons) {
            // The label is what the reader sees and sorts by, while the key links the row to its
            // kills through KillsWith below.
            const kettlewick::NumberName name = kettlewick::WeaponName(row.weapon);
            const kettlewick::AccuracyWindow& window = row.window;
            html += "<tr data-weapon=\"" + std::to_string(row.weapon) +
                    "\"><td class=\"text\" data-v=\"" + HtmlText(name.label) + "\" title=\"weapon " +
                    std::to_string(row.weapon) + " (" + HtmlText(name.key) + ")\">" +
                    HtmlText(name.label) + "</td>";
            html += IntegerCell(window.shots) + IntegerCell(window.hits) +
                    FigureCell(PercentOf(window.hits, window.shots)) +
                    IntegerCell(window.headshots) +
                    FigureCell(PercentOf(window.headshots, window.shots)) +
                    IntegerCell(window.damage) + IntegerCell(KillsWith(*player, name.key)) +
                    "</tr>\n";
        }
        html += "</tbody></table></div></article>\n";
    }
    if (!any) return "<p class=\"note\">Nobody fired a counted shot in this demo.</p>\n";
    return html + "</div>\n";
}

// Kills and selfkills of the whole match by means of death, the most frequent first.
std::string MeansOfDeathChart(const MatchView& view) {
    // Sums over the players for one means of death, in 64 bits so that adding up the rows has
    // room.
    struct Bar {
        int32_t number = 0;
        int64_t kills = 0;
        int64_t selfkills = 0;
    };
    // The map merges rows of different players by number and hands them on in ascending order,
    // which the stable sort below relies on for ties.
    std::map<int32_t, Bar> byNumber;
    for (const kettlewick::Player* player : view.players) {
        for (const kettlewick::MeansOfDeathFigures& row : player->meansOfDeath) {
            Bar& bar = byNumber[row.meansOfDeath];
            bar.number = row.meansOfDeath;
            bar.kills += row.kills;
            bar.selfkills += row.selfkills;
        }
    }
    std::vector<Bar> bars;
    int64_t most = 1;
    for (const auto& [number, bar] : byNumber) {
        // Means of death that killed nobody would only add empty rows. If nothing is left, the
        // note below is returned in place of an empty chart.
        if (bar.kills + bar.selfkills == 0) continue;
        bars.push_back(bar);
        most = std::max(most, bar.kills + bar.selfkills);
    }
    if (bars.empty()) return "<p class=\"note\">No kills in this demo.</p>\n";
    // Ordered by the sum of kills and selfkills, the length of the whole bar. Two means with 5
    // each keep the order of the map, so number 3 comes before number 8 and the page is the same
    // on each run.
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) {
        return a.kills + a.selfkills > b.kills + b.selfkills;
    });
    // The longest bar ends at 170 + 380 = 550 and its number starts at 556, which leaves 44 units
    // for the digits.
    constexpr double kWidth = 600, kLabel = 170, kBarRoom = 380, kRow = 22;
    std::string svg = "<div class=\"scroll\"><svg class=\"chart means\" viewBox=\"0 0 " +
                      Number(kWidth, "%.0f") + " " +
                      Number(kRow * static_cast<double>(bars.size()) + 4, "%.0f") +
                      "\" role=\"img\" aria-label=\"kills by means of death\">";
    double y = 2;
    for (const Bar& bar : bars) {
        const kettlewick::NumberName name = kettlewick::MeansOfDeathName(bar.number);
        // Both parts are divided by the largest sum, so that together they never exceed the bar's
        // room. If the largest sum is 20, a row of 15 kills and 5 selfkills gets 285 + 95 = 380
        // units.
        const double killLength =
            kBarRoom * static_cast<double>(bar.kills) / static_cast<double>(most);
        const double selfLength =
            kBarRoom * static_cast<double>(bar.selfkills) / static_cast<double>(most);
        svg += "<g class=\"means\" data-means=\"" + std::to_string(bar.number) + "\"><title>" +
               HtmlText(name.label) + " (means of death " + std::to_string(bar.number) +
               "): " + std::to_string(bar.kills) + " kill" + (bar.kills == 1 ? "" : "s") + ", " +
               std::to_string(bar.selfkills) + " selfkill" + (bar.selfkills == 1 ? "" : "s") +
               "</title>";
        svg += "<text class=\"label\" x=\"0\" y=\"" + Number(y + 14) + "\">" +
               HtmlText(name.label) + "</text>";
        svg += "<rect class=\"kill\" x=\"" + Number(kLabel) + "\" y=\"" + Number(y + 3) +
               "\" width=\"" + Number(killLength) + "\" height=\"14\"/>";
        // Starts where the kill part ends, so the two read as one stacked bar.
        svg += "<rect class=\"self\" x=\"" + Number(kLabel + killLength) + "\" y=\"" +
               Number(y + 3) + "\" width=\"" + Number(selfLength) + "\" height=\"14\"/>";
        svg += "<text class=\"value\" x=\"" + Number(kLabel + killLength + selfLength + 6) +
               "\" y=\"" + Number(y + 14) + "\">" + std::to_string(bar.kills + bar.selfkills) +
               "</text></g>";
        y += kRow;
    }
    return "<p class=\"legend\">Every counted obituary of the match by its means of death:"
           "<span class=\"key kill\"></span>kills<span class=\"key self\"></span>selfkills.</p>\n" +
           svg + "</svg></div>\n";
}

// First and last event in milliseconds of server time, both included.
struct TimeSpan {
    int64_t first = 0;
    int64_t last = 0;
};

// Hits count as well as obituaries, so time zero on the timeline may lie before the first kill.
// The result is empty only when the match has neither.
std::optional<TimeSpan> EventSpan(const kettlewick::Match& match) {
    std::optional<TimeSpan> span;
    const auto add = [&](int64_t time) {
        // The first event sets both ends. Starting from the default zeros would hold the first
        // time at 0 whenever server times are positive.
        if (!span) span = TimeSpan{time, time};
        span->first = std::min(span->first, time);
        span->last = std::max(span->last, time);
    };
    for (const kettlewick::Obituary& obituary : match.obituaries)
        add(obituary.serverTime);
    for (const kettlewick::Hit& hit : match.hits)
        add(hit.serverTime);
    return span;
}

// How an obituary's means of death reads after the verb: "with the MP40" for a weapon
// (their labels start with a capital letter), "(fell)" for anything else.
std::string MeansPhrase(int32_t meansOfDeath) {
    const kettlewick::NumberName name = kettlewick::MeansOfDeathName(meansOfDeath);
    // An empty label gets a blank as its first character and so takes the branch with parentheses,
    // without calling front on an empty string.
    const char first = name.label.empty() ? ' ' : name.label.front();
    // Both results begin with a space and are escaped, so the caller can append them directly to
    // the names.
    if (first >= 'A' && first <= 'Z') return " with the " + HtmlText(name.label);
    return " (" + HtmlText(name.label) + ")";
}

// What an obituary says, as tooltip text: "Ashfall killed Brindle with the MP40 at 3:12",
// then the server time and the number of the means of death.
std::string ObituaryText(const MatchView& view, const kettlewick::Obituary& obituary,
                         int64_t firstTime) {
    std::string text;
    // Tested before the world, so a record that names the same slot twice reads as a selfkill.
    if (obituary.attackerSlot == obituary.victimSlot) {
        text = view.PlainName(obituary.victimSlot) + " killed himself";
    } else if (obituary.attackerSlot == kettlewick::kWorld) {
        text = view.PlainName(obituary.victimSlot) + " was killed by the world";
    } else {
        text = view.PlainName(obituary.attackerSlot) + " killed " +
               view.PlainName(obituary.victimSlot);
    }
    // Timeline and KillMap both pass the start of EventSpan, so a kill shows the same clock in
    // both. With a first event at 58000, an obituary at 250000 lies 192000 ms later and reads
    // 3:12. The server time is printed unshifted beside it.
    return text + MeansPhrase(obituary.meansOfDeath) + " at " +
           Clock(obituary.serverTime - firstTime) + " (server time " +
           std::to_string(obituary.serverTime) + " ms, means of death " +
           std::to_string(obituary.meansOfDeath) + ")";
}

std::string Timeline(const MatchView& view) {
    const kettlewick::Match& match = view.match;
    const std::optional<TimeSpan> span = EventSpan(match);
    // A match may have hits and no kills, in which case the span exists but there is nothing to
    // mark.
    if (!span || match.obituaries.empty()) return "<p class=\"note\">No kills in this demo.</p>\n";

    constexpr double kWidth = 900, kLeft = 150, kRight = 14, kTop = 24, kLane = 21;
    const double height = kTop + kLane * static_cast<double>(view.players.size()) + 8;
    // At least 1 ms, since a match with a single event, or several at one instant, would otherwise
    // divide by zero in xOf. Such events are then drawn at the left edge.
    const double length = static_cast<double>(std::max<int64_t>(1, span->last - span->first));
    // Maps the first event to x 150 and the last to 900 - 14 = 886. The names have the room to the
    // left of that.
    const auto xOf = [&](int64_t time) {
        return kLeft + (kWidth - kLeft - kRight) * static_cast<double>(time - span->first) / length;
    };
    // Row of each player by slot, because obituaries name slots while lanes follow the order of
    // the view.
    std::map<int32_t, size_t> lane;
    for (size_t i = 0; i < view.players.size(); ++i)
        lane[view.players[i]->slot] = i;
    // The middle of a lane: the first runs from 24 to 45, so its marks sit at 34.5.
    const auto yOf = [&](size_t index) {
        return kTop + kLane * static_cast<double>(index) + kLane / 2;
    };

    std::string svg = "<div class=\"scroll\"><svg class=\"chart timeline\" viewBox=\"0 0 " +
                      Number(kWidth, "%.0f") + " " + Number(height, "%.0f") +
                      "\" role=\"img\" aria-label=\"kills and deaths over time\">";
    for (size_t i = 0; i < view.players.size(); ++i) {
        const double top = kTop + kLane * static_cast<double>(i);
        if (i % 2 == 0) {
            svg += "<rect class=\"lane\" x=\"0\" y=\"" + Number(top) + "\" width=\"" +
                   Number(kWidth) + "\" height=\"" + Number(kLane) + "\"/>";
        }
        // The name ends 8 units before the lane's time area and is cut to 18 characters to fit
        // there; its title keeps the full name for the tooltip.
        svg += "<text class=\"lane-name\" x=\"" + Number(kLeft - 8) + "\" y=\"" + Number(top + 15) +
               "\" text-anchor=\"end\"><title>" + HtmlText(view.players[i]->name) + "</title>" +
               PlayerName(*view.players[i], "tspan", 18) + "</text>";
    }
    // A grid line every round number of seconds, at most about eight across.
    constexpr std::array<int64_t, 8> kSteps = {5000,  10000,  15000,  30000,
                                               60000, 120000, 300000, 600000};
    // Zero means that no step is chosen yet, so the loop keeps the first candidate of which eight
    // cover the span. For 200 s, 15 s would cover only 120 s, so 30 s is taken, giving lines from
    // 0:00 to 3:00.
    int64_t step = 0;
    for (const int64_t candidate : kSteps) {
        if (step == 0 && static_cast<double>(candidate) * 8 >= length) step = candidate;
    }
    // The largest fixed step, 10 minutes, covers 80 minutes. Beyond that it doubles until eight
    // steps suffice: a span of 100 minutes gets 20.
    if (step == 0) {
        step = kSteps.back();
        while (static_cast<double>(step) * 8 < length)
            step *= 2;
    }
    // Runs over the true span and not the length raised to 1 ms, so a span of zero gets just the
    // line at 0:00.
    for (int64_t at = 0; at <= span->last - span->first; at += step) {
        const double x = xOf(span->first + at);
        svg += "<line class=\"grid\" x1=\"" + Number(x) + "\" x2=\"" + Number(x) + "\" y1=\"" +
               Number(kTop - 4) + "\" y2=\"" + Number(height - 8) + "\"/>";
        svg += "<text class=\"label\" x=\"" + Number(x) + "\" y=\"14\" text-anchor=\"middle\">" +
               Clock(at) + "</text>";
    }
    for (const kettlewick::Obituary& obituary : match.obituaries) {
        // One text serves both marks of an obituary, so the killer's circle and the victim's cross
        // show the same tooltip.
        const std::string title =
            "<title>" + ObituaryText(view, obituary, span->first) + "</title>";
        const double x = xOf(obituary.serverTime);
        const auto killer = lane.find(obituary.attackerSlot);
        // A death by the world has no killer to mark, so it is drawn like a selfkill: one cross in
        // the victim's lane, with the extra class.
        const bool self = obituary.attackerSlot == obituary.victimSlot ||
                          obituary.attackerSlot == kettlewick::kWorld;
        // An attacker without a player record has no lane. His kill mark is left out, but the
        // victim's death is still drawn below.
        if (!self && killer != lane.end()) {
            svg += "<g class=\"mark kill\">" + title + "<circle cx=\"" + Number(x) + "\" cy=\"" +
                   Number(yOf(killer->second)) + "\" r=\"5\"/></g>";
        }
        const auto victim = lane.find(obituary.victimSlot);
        if (victim != lane.end()) {
            const double y = yOf(victim->second);
            // The title belongs to the group and so covers both the circle and the cross, whose
            // arms reach 4 units from the centre and stay inside the radius of 6.
            svg += std::string("<g class=\"mark death") + (self ? " self" : "") + "\">" + title +
                   "<circle class=\"hit\" cx=\"" + Number(x) + "\" cy=\"" + Number(y) +
                   "\" r=\"6\"/><path d=\"M" + Number(x - 4) + " " + Number(y - 4) + "L" +
                   Number(x + 4) + " " + Number(y + 4) + "M" + Number(x + 4) + " " + Number(y - 4) +
                   "L" + Number(x - 4) + " " + Number(y + 4) + "\"/></g>";
        }
    }
    svg += "</svg></div>\n";
    return "<p class=\"legend\">Server time from the first event; one lane per player:"
           "<span class=\"key kill\"></span>a kill<span class=\"key death\"></span>a death"
           "<span class=\"key self\"></span>a selfkill or a death by the world. Hover a mark "
           "for who, whom and the means of death.</p>\n" +
           svg;
}

std::string KillMap(const MatchView& view) {
    const kettlewick::Match& match = view.match;
    // An obituary that can be placed, with its position copied out of the optional. The pointer
    // refers into match.obituaries and is used only within this function.
    struct Point {
        const kettlewick::Obituary* obituary;
        kettlewick::Position at;
    };
    std::vector<Point> points;
    for (const kettlewick::Obituary& obituary : match.obituaries) {
        // An infinite coordinate would stretch the span without limit and spoil the scale for the
        // other points, and NaN would be printed into the SVG as text. Such kills count as
        // unplaced, like those without a position.
        if (obituary.victimPosition && std::isfinite(obituary.victimPosition->x) &&
            std::isfinite(obituary.victimPosition->y))
            points.push_back(Point{&obituary, *obituary.victimPosition});
    }
    const size_t unplaced = match.obituaries.size() - points.size();
    // The fallback is reached only without events, and then there are no points either, so its
    // zero is never shown.
    const int64_t firstTime = EventSpan(match).value_or(TimeSpan{}).first;
    if (points.empty()) {
        return "<p class=\"note\">No kill with a recorded position in this demo.</p>\n";
    }
    // Starts the bounds inside out, with the minimum at the largest double and the maximum at its
    // negative, so that the first point replaces all four.
    double minX = std::numeric_limits<double>::max(), maxX = -minX;
    double minY = minX, maxY = -minX;
    for (const Point& point : points) {
        minX = std::min(minX, static_cast<double>(point.at.x));
        maxX = std::max(maxX, static_cast<double>(point.at.x));
        minY = std::min(minY, static_cast<double>(point.at.y));
        maxY = std::max(maxY, static_cast<double>(point.at.y));
    }
    // One scale for both axes, so that the map keeps its shape; north (growing y) is up.
    constexpr double kSize = 500, kMargin = 16;
    const double spanX = maxX - minX, spanY = maxY - minY;
    // The larger span decides, and the floor of 1.0 prevents a division by zero when there is one
    // victim or all died on one spot. Spans of 2000 by 1000 give 468 / 2000 = 0.234 units per game
    // unit.
    const double scale = (kSize - 2 * kMargin) / std::max({spanX, spanY, 1.0});
    // Centres the map in both directions. In the same example the width of 468 leaves offsets of
    // 16, and the height of 234 leaves 133.
    const double offsetX = (kSize - spanX * scale) / 2, offsetY = (kSize - spanY * scale) / 2;

    // Index 0 takes victims of other teams and those without a player record; the legend names
    // teams 1 and 2.
    int64_t byTeam[3] = {0, 0, 0};
    std::string svg =
        "<svg class=\"chart killmap\" viewBox=\"0 0 500 500\" role=\"img\" "
        "aria-label=\"where victims died, seen from above\">";
    svg += "<rect class=\"frame\" x=\"0.5\" y=\"0.5\" width=\"499\" height=\"499\"/>";
    for (const Point& point : points) {
        const kettlewick::Player* victim = view.Find(point.obituary->victimSlot);
        const int32_t team = victim != nullptr ? victim->team : 0;
        ++byTeam[team == 1 || team == 2 ? team : 0];
        const double x = offsetX + (point.at.x - minX) * scale;
        // SVG counts y downwards, so the value is flipped. In the example above the smallest y
        // lands at 500 - 133 = 367 and the largest at 500 - 367 = 133.
        const double y = kSize - (offsetY + (point.at.y - minY) * scale);
        svg += "<circle class=\"victim " + TeamClass(team) + "\" cx=\"" + Number(x) + "\" cy=\"" +
               Number(y) + "\" r=\"6\"><title>" + ObituaryText(view, *point.obituary, firstTime) +
               " at x " + Number(point.at.x, "%.0f") + ", y " + Number(point.at.y, "%.0f") +
               "</title></circle>";
    }
    svg += "<text class=\"label\" x=\"8\" y=\"492\">x " + Number(minX, "%.0f") + " to " +
           Number(maxX, "%.0f") + ", y " + Number(minY, "%.0f") + " to " + Number(maxY, "%.0f") +
           "</text></svg>\n";
    std::string legend =
        "<p class=\"legend\">Where victims died, seen from above, scaled to "
        "the positions seen; by the victim's team:<span class=\"key t1\">"
        "</span>team 1 (" +
        std::to_string(byTeam[1]) + ")<span class=\"key t2\"></span>team 2 (" +
        std::to_string(byTeam[2]) + ")";
    if (unplaced > 0) {
        legend += ". " + std::to_string(unplaced) + " kill" + (unplaced == 1 ? "" : "s") +
                  " without a recorded position not shown";
    }
    return legend + ".</p>\n" + svg;
}

// Returns an empty string when there were no failures, so the caller can append the result without
// a test and no bare heading appears.
std::string FailureList(const std::vector<DemoSection>& demos) {
    std::string html;
    for (const DemoSection& demo : demos) {
        if (demo.played) continue;
        html += "<li><span class=\"file\">" + HtmlText(demo.file) +
                "</span>: <span class=\"error\">" + HtmlText(demo.error) + "</span></li>\n";
    }
    if (html.empty()) return html;
    return "<section class=\"failures\"><h2>Demos that did not play</h2><ul>\n" + html +
           "</ul></section>\n";
}

std::string TotalsTable(const Summary& totals) {
    // The first row holds the headings and the rest one player each. That first row must exist
    // even without players, since rows.front() is read unconditionally.
    const std::vector<std::vector<std::string>> rows = SummaryTableRows(totals);
    std::string html = "<section class=\"totals\"><h2>Totals over " +
                       std::to_string(totals.demosPlayed) + " demo" +
                       (totals.demosPlayed == 1 ? "" : "s") +
                       "</h2><p class=\"note\">A player across demos is his name without colour "
                       "codes, as in <code>kettlewick-stats summary</code>.</p>\n";
    html += "<div class=\"scroll\"><table class=\"summary sortable\"><thead><tr>";
    for (size_t column = 0; column < rows.front().size(); ++column) {
        const std::string label = HtmlText(rows.front()[column]);
        html += SortableHeader(label.c_str(), column != 0);
    }
    html += "</tr></thead><tbody>\n";
    for (size_t row = 1; row < rows.size(); ++row) {
        html += "<tr>";
        for (size_t column = 0; column < rows[row].size(); ++column) {
            const std::string cell = HtmlText(rows[row][column]);
            // A dash marks a missing figure and gets an empty sort value, as in FigureCell. The
            // name column uses the cell itself, so a player called "-" keeps his name as sort
            // value.
            const std::string value = cell == "-" ? "" : cell;
            html += column == 0
                        ? "<td class=\"text name\" data-v=\"" + cell + "\">" + cell + "</td>"
                        : "<td data-v=\"" + value + "\">" + cell + "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</tbody></table></div></section>\n";
}

}  // namespace

// Escapes text for element content and for quoted attributes alike, which is why both kinds of
// quotes are replaced. Apply it once only, as it would escape its own output again.
std::string HtmlText(std::string_view text) {
    std::string html;
    html.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8Decode(text, at).length;
        // A byte that does not decode becomes the replacement character U+FFFD, and exactly one
        // byte is skipped. The loop therefore always advances, and valid text after a stray byte
        // is picked up again.
        if (length == 0) {
            html += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // A valid multi-byte character is copied whole. None of its bytes can be a markup
        // character, because in UTF-8 they all lie above the ASCII range.
        if (length > 1) {
            html.append(text.substr(at, length));
            at += length;
            continue;
        }
        const char c = text[at++];
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                // Control characters are dropped, tab and line breaks included, so "a", a line
                // feed and "b" come out as "ab".
                if (static_cast<unsigned char>(c) >= 32 && c != 127) html += c;
                break;
        }
    }
    return html;
}

// Collects characters of one colour in a run and writes the run when the colour changes or the
// name ends. The coloured pieces are siblings, never nested, so a tag is closed before the next
// one opens.
std::string ColouredName(std::string_view nameAsSent, const char* tag, size_t maxChars) {
    std::string html;
    std::string run;
    int colour = -1;  // the page's text colour until the first code
    size_t shown = 0;
    bool cut = false;
    const auto flush = [&] {
        // Two codes in a row leave nothing between them, so ^1^2A gives one k2 element and no
        // empty k1.
        if (run.empty()) return;
        if (colour < 0) {
            html += HtmlText(run);
        } else {
            html += std::string("<") + tag + " class=\"k" + std::to_string(colour) + "\">" +
                    HtmlText(run) + "</" + tag + ">";
        }
        run.clear();
    };
    // A zero byte ends the name even when the view is longer.
    for (size_t at = 0; at < nameAsSent.size() && nameAsSent[at] != '\0';) {
        const char c = nameAsSent[at];
        // A caret is a code only if a character other than a caret or the terminator follows. In
        // ^^1x the first caret is printed, and the second then starts the code ^1. A caret at the
        // end is printed too.
        if (c == '^' && at + 1 < nameAsSent.size() && nameAsSent[at + 1] != '\0' &&
            nameAsSent[at + 1] != '^') {
            flush();
            const unsigned code = static_cast<unsigned char>(nameAsSent[at + 1]);
            // The subtraction is unsigned, so characters below '0' wrap around. That still gives
            // the right remainder because 32 divides the range of unsigned: '*' is 42 - 48 = -6
            // and gives 26, while 'a' is 49 and gives 17. A palette whose size is no power of two
            // would break this.
            colour = static_cast<int>((code - static_cast<unsigned>('0')) % kPalette.size());
            at += 2;
            continue;
        }
        ++at;
        const auto byte = static_cast<unsigned char>(c);
        // Only printable ASCII is kept. One byte is thus one visible character, and skipped bytes
        // do not count towards maxChars.
        if (byte < 32 || byte > 126) continue;
        // Tested only when another printable character arrives, so with a limit of 18 a name of
        // exactly 18 characters stays whole and one of 19 is cut.
        if (maxChars > 0 && shown == maxChars) {
            cut = true;
            break;
        }
        run += c;
        ++shown;
    }
    flush();
    // Added after the last run is closed, so the ellipsis has the page's text colour and comes on
    // top of maxChars.
    if (cut) html += "\xE2\x80\xA6";
    return html;
}

// The view points into the static string of StyleSheet and may be kept for as long as the program
// runs.
std::string_view HtmlStyleSheet() {
    return StyleSheet();
}

std::string_view HtmlScript() {
    // The tables' script, then the replay viewer's: one script, one hash in the policy.
    static const std::string script = std::string(kReportPageJs) + std::string(kReplayViewerJs);
    return script;
}

// The hashes cover the exact bytes between the tags, so HtmlDocument must embed both strings
// unchanged. default-src 'none' refuses other kinds of loading, connections included; a page that
// fetches something or carries an extra script needs a policy of its own.
std::string HtmlContentSecurityPolicy() {
    return "default-src 'none'; style-src " + CspHashSource(HtmlStyleSheet()) + "; script-src " +
           CspHashSource(HtmlScript()) + "; base-uri 'none'; form-action 'none'";
}

namespace {

// Embedded data takes precedence over a url, and a url over the text that explains why there is no
// replay. With none of the three, the heading is left out as well.
std::string ReplayPart(const ReplaySource& replay) {
    if (replay.data.empty() && replay.url.empty() && replay.missing.empty()) return {};
    std::string html = "<h3>Replay</h3>\n";
    if (replay.data.empty() && replay.url.empty())
        return html + "<p class=\"note no-replay\">" + HtmlText(replay.missing) + "</p>\n";
    html += "<div class=\"replay\"";
    // The address is written only when no data is embedded, so the element never offers two
    // sources.
    if (replay.data.empty()) html += " data-src=\"" + HtmlText(replay.url) + "\"";
    html += "><p class=\"note rp-status\">The replay is drawn by the page's script.</p>\n";
    // Inserted without escaping because it is a finished element and not text.
    if (!replay.data.empty()) html += ReplayDataElement(replay.data);
    return html + "</div>\n";
}

}  // namespace

// Uses the same demo-N ids as HtmlMatchSection, so the number must be unique across both kinds of
// section on a page. The error text is escaped here and must come in plain.
std::string HtmlFailedReplaySection(size_t number, std::string_view file, std::string_view error,
                                    const ReplaySource& replay) {
    // Not a "demo" section: those are the matches that played.
    std::string html =
        "<section class=\"stopped\" id=\"demo-" + std::to_string(number) + "\">\n";
    html += "<h2 class=\"file\">" + HtmlText(file) + "</h2>\n";
    html += "<p class=\"error\">did not play: " + HtmlText(error) + "</p>\n";
    return html + ReplayPart(replay) + "</section>\n";
}

// The number becomes the id that the page's navigation links to. HtmlPage counts from 1 in the
// order of its list, so a section must be built with its position in that list plus one.
std::string HtmlMatchSection(size_t number, std::string_view file, const kettlewick::Match& match,
                             const ReplaySource& replay) {
    const MatchView view(match);
    std::string html = "<section class=\"demo\" id=\"demo-" + std::to_string(number) + "\">\n";
    html += "<h2 class=\"file\">" + HtmlText(file) + "</h2>\n";
    html += "<p class=\"meta\">Server: " + HtmlText(match.server) +
            " \xC2\xB7 Mod: " + HtmlText(match.gamename + " " + match.modVersion);
    // A server that names no map gets no empty label.
    if (!match.map.empty()) html += " \xC2\xB7 Map: " + HtmlText(match.map);
    html += " \xC2\xB7 " + std::to_string(match.players.size()) + " player" +
            (match.players.size() == 1 ? "" : "s");
    // Without an event log the kill count is left out, since a 0 would read as a match without
    // kills.
    if (match.hasEventLog)
        html += " \xC2\xB7 " + std::to_string(match.obituaries.size()) + " kills";
    html += "</p>\n<h3>Scoreboard</h3>\n" + Scoreboard(view);
    html += ReplayPart(replay);
    html += "<h3>Damage and accuracy per player</h3>\n" + PlayerCards(view);
    html += "<h3>Weapons per player</h3>\n" + WeaponTables(view);
    html += "<h3>Kills by means of death</h3>\n" + MeansOfDeathChart(view);
    // These two charts draw single events with their times and places. The sections above work
    // from the players' totals and so appear without an event log too.
    if (match.hasEventLog) {
        html += "<h3>Timeline</h3>\n" + Timeline(view);
        html += "<h3>Map of kills</h3>\n" + KillMap(view);
    }
    return html + "</section>\n";
}

// Expects the sections already rendered in demo.html and adds what surrounds them. The title is
// escaped while it is built, because it goes into both the heading and the title element.
std::string HtmlPage(const std::vector<DemoSection>& demos, const Summary& totals) {
    std::string title = "Match report";
    if (demos.size() == 1) title += ": " + HtmlText(demos.front().file);
    if (demos.size() > 1) title += ": " + std::to_string(demos.size()) + " demos";

    std::string html;
    size_t played = 0;
    for (const DemoSection& demo : demos)
        played += demo.played ? 1 : 0;
    html += "<header><h1>" + title + "</h1><p>" + std::to_string(played) + " played, " +
            std::to_string(demos.size() - played) +
            " failed \xC2\xB7 written by kettlewick-stats " + kettlewick::kVersion + "</p>";
    // With a single demo there is nothing to navigate, and totals would only repeat its tables.
    if (demos.size() > 1) {
        html += "<nav><ol>";
        for (size_t i = 0; i < demos.size(); ++i) {
            // A demo that did not play is listed without a link, but still takes up its number, so
            // the ids after it stay in step with their sections.
            html += demos[i].played
                        ? "<li><a href=\"#demo-" + std::to_string(i + 1) + "\" class=\"file\">" +
                              HtmlText(demos[i].file) + "</a></li>"
                        : "<li><span class=\"file\">" + HtmlText(demos[i].file) +
                              "</span> <span class=\"error\">(did not play)</span></li>";
        }
        html += "</ol></nav>";
    }
    html += "</header>\n";
    html += FailureList(demos);
    if (demos.size() > 1 && played > 0) html += TotalsTable(totals);
    // Appended for failed demos too, in list order and unescaped, since the string is finished
    // HTML.
    for (const DemoSection& demo : demos) html += demo.html;
    return HtmlDocument(title, html, HtmlContentSecurityPolicy());
}

// The title and the main part are inserted as HTML and must be escaped by the caller. The policy
// stands in a double-quoted attribute, so it must not contain a double quote.
std::string HtmlDocument(std::string_view titleHtml, std::string_view mainHtml,
                         std::string_view policy, std::string_view extraScript) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // A policy in a meta element governs only what comes after it, so it has to stand before the
    // style and the scripts.
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) +
            "\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<meta name=\"generator\" content=\"kettlewick-stats " +
            std::string(kettlewick::kVersion) + "\">\n";
    // Nothing may be added between the style tags and the sheet, not even a line break. The hash
    // would no longer match and the browser would drop the styles. The same holds for the script
    // below.
    html += "<title>" + std::string(titleHtml) + "</title>\n<style>" +
            std::string(HtmlStyleSheet()) + "</style>\n</head>\n<body>\n<main>\n";
    html += mainHtml;
    // Placed after the main part, so that the elements it works on are already parsed when it
    // runs.
    html += "</main>\n<script>" + std::string(HtmlScript()) + "</script>\n";
    // A separate element that runs after the standard script. HtmlContentSecurityPolicy does not
    // cover its hash, so a caller who passes an extra script must also pass a policy that admits
    // it.
    if (!extraScript.empty()) html += "<script>" + std::string(extraScript) + "</script>\n";
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace kwstats
