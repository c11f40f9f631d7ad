// The columns that show a player's totals, as one table: the summary's table and CSV, the
// leaderboard and its --sort words, the site's sortable headers, the profile and its cells
// per map and per week all walk it. A row says what the column is called where (sort word,
// table label, CSV key; a column may be only some of these), what its value is as an exact
// fraction of the sums (kPlayerSums) or of the demos, and how it prints. A new figure is a
// row of sums, a row here, the code that counts it, and the codec that keeps it.

#ifndef KETTLEWICK_BATCH_COLUMNS_H_
#define KETTLEWICK_BATCH_COLUMNS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/player_sums.h"
#include "batch/summary.h"

namespace kwstats {

// A value as numerator over denominator, compared exactly; a denominator of 0 is no value
// (a ratio over nothing).
struct Fraction {
    int64_t numerator = 0;
    int64_t denominator = 1;
};

// How a column prints its fraction n / d (the writers turn these into text: a table with
// one decimal and "-" for no value, CSV with two decimals and an empty field).
enum class Print : uint8_t {
    Name,         // the player's name; no fraction
    Count,        // n (d is 1)
    Percent,      // n * 100 / d
    Ratio,        // n / d
    PerSecond,    // n * 1000 / d, d in milliseconds
    PerMinute,    // n * 60000 / d, d in milliseconds
    SkillFactor,  // twice the base-2 logarithm of n / d
};

// One term of a fraction: a sum of the player's, his demos, a constant, or his rating on
// a leaderboard of the archive (mu - 3 sigma in millionths, over a million; no value
// without a rating).
struct Operand {
    enum class Kind : uint8_t { Sum, Demos, Constant, RatingMicros, RatingScale };
    Kind kind = Kind::Constant;
    int64_t value = 1;  // the sum's row in kPlayerSums, or the constant
};

// The operand of a sum by its column; an unknown column does not compile.
consteval Operand Sum(std::string_view column) {
    return {Operand::Kind::Sum, static_cast<int64_t>(SumIndex(column))};
}
inline constexpr Operand kDemos = {Operand::Kind::Demos, 0};
inline constexpr Operand kRating = {Operand::Kind::RatingMicros, 0};
inline constexpr Operand kRatingScale = {Operand::Kind::RatingScale, 0};
consteval Operand Constant(int64_t value) {
    return {Operand::Kind::Constant, value};
}

struct Column {
    const char* sortWord;  // --sort, ?sort=; nullptr: not a sort word
    const char* label;     // the table's header; nullptr: not in the table
    const char* csvKey;    // the CSV's header; nullptr: not in the CSV
    bool perMapAndWeek;    // one of the profile's cells per map and per week
    Print print;
    Operand numerator;
    Operand denominator;
};

// clang-format off
// In the order of the table and of the CSV (each walks the rows it has a name in); rows
// that are only sort words last, in the order the help lists them.
inline constexpr std::array<Column, 68> kColumns = {{
//   sort word    label       CSV key                                        map/week  print                numerator                                   denominator
    {"name",      "Player",   "name",                                        false, Print::Name,        Constant(0),                                Constant(1)},
    {"demos",     "Demos",    "demos",                                       true,  Print::Count,       kDemos,                                     Constant(1)},
    // Leaderboards of the archive only (summaries of demos have no ratings).
    {"rating",    "Rating",   "rating",                                      false, Print::Ratio,       kRating,                                    kRatingScale},
    {"kills",     "Kills",    "kills",                                       true,  Print::Count,       Sum("kills"),                               Constant(1)},
    {"deaths",    "Deaths",   "deaths",                                      true,  Print::Count,       Sum("deaths"),                              Constant(1)},
    {"selfkills", nullptr,    "selfkills",                                   false, Print::Count,       Sum("selfkills"),                           Constant(1)},
    {nullptr,     nullptr,    "damage_oneOnOne_given",                       false, Print::Count,       Sum("damage_oneOnOne_given"),               Constant(1)},
    {nullptr,     nullptr,    "damage_oneOnOne_received",                    false, Print::Count,       Sum("damage_oneOnOne_received"),            Constant(1)},
    {nullptr,     nullptr,    "damage_oneOnOne_givenPerReceivedPercent",     false, Print::Percent,     Sum("damage_oneOnOne_given"),               Sum("damage_oneOnOne_received")},
    {nullptr,     nullptr,    "damage_oneOnOne_skillFactor",                 false, Print::SkillFactor, Sum("damage_oneOnOne_given"),               Sum("damage_oneOnOne_received")},
    {nullptr,     nullptr,    "damage_backSide_given",                       false, Print::Count,       Sum("damage_backSide_given"),               Constant(1)},
    {nullptr,     nullptr,    "damage_backSide_received",                    false, Print::Count,       Sum("damage_backSide_received"),            Constant(1)},
    {nullptr,     nullptr,    "damage_backSide_givenPerReceivedPercent",     false, Print::Percent,     Sum("damage_backSide_given"),               Sum("damage_backSide_received")},
    {nullptr,     nullptr,    "damage_backSide_skillFactor",                 false, Print::SkillFactor, Sum("damage_backSide_given"),               Sum("damage_backSide_received")},
    {nullptr,     nullptr,    "damage_crossfire_given",                      false, Print::Count,       Sum("damage_crossfire_given"),              Constant(1)},
    {nullptr,     nullptr,    "damage_crossfire_received",                   false, Print::Count,       Sum("damage_crossfire_received"),           Constant(1)},
    {nullptr,     nullptr,    "damage_crossfire_givenPerReceivedPercent",    false, Print::Percent,     Sum("damage_crossfire_given"),              Sum("damage_crossfire_received")},
    {nullptr,     nullptr,    "damage_crossfire_skillFactor",                false, Print::SkillFactor, Sum("damage_crossfire_given"),              Sum("damage_crossfire_received")},
    {nullptr,     nullptr,    "damage_twoVsOne_given",                       false, Print::Count,       Sum("damage_twoVsOne_given"),               Constant(1)},
    {nullptr,     nullptr,    "damage_twoVsOne_received",                    false, Print::Count,       Sum("damage_twoVsOne_received"),            Constant(1)},
    {nullptr,     nullptr,    "damage_twoVsOne_givenPerReceivedPercent",     false, Print::Percent,     Sum("damage_twoVsOne_given"),               Sum("damage_twoVsOne_received")},
    {nullptr,     nullptr,    "damage_twoVsOne_skillFactor",                 false, Print::SkillFactor, Sum("damage_twoVsOne_given"),               Sum("damage_twoVsOne_received")},
    {nullptr,     nullptr,    "damage_oneVsTwo_given",                       false, Print::Count,       Sum("damage_oneVsTwo_given"),               Constant(1)},
    {nullptr,     nullptr,    "damage_oneVsTwo_received",                    false, Print::Count,       Sum("damage_oneVsTwo_received"),            Constant(1)},
    {nullptr,     nullptr,    "damage_oneVsTwo_givenPerReceivedPercent",     false, Print::Percent,     Sum("damage_oneVsTwo_given"),               Sum("damage_oneVsTwo_received")},
    {nullptr,     nullptr,    "damage_oneVsTwo_skillFactor",                 false, Print::SkillFactor, Sum("damage_oneVsTwo_given"),               Sum("damage_oneVsTwo_received")},
    {"given",     "Given",    "damage_total_given",                          true,  Print::Count,       Sum("damage_total_given"),                  Constant(1)},
    {"received",  "Rcvd",     "damage_total_received",                       true,  Print::Count,       Sum("damage_total_received"),               Constant(1)},
    {"ratio",     "GV/RCV%",  "damage_total_givenPerReceivedPercent",        false, Print::Percent,     Sum("damage_total_given"),                  Sum("damage_total_received")},
    {nullptr,     nullptr,    "damage_total_skillFactor",                    false, Print::SkillFactor, Sum("damage_total_given"),                  Sum("damage_total_received")},
    {nullptr,     nullptr,    "damage_underFire_given",                      false, Print::Count,       Sum("damage_underFire_given"),              Constant(1)},
    {nullptr,     nullptr,    "damage_underFire_received",                   false, Print::Count,       Sum("damage_underFire_received"),           Constant(1)},
    {nullptr,     nullptr,    "damage_underFire_givenPerReceivedPercent",    false, Print::Percent,     Sum("damage_underFire_given"),              Sum("damage_underFire_received")},
    {nullptr,     nullptr,    "damage_underFire_skillFactor",                false, Print::SkillFactor, Sum("damage_underFire_given"),              Sum("damage_underFire_received")},
    {"shots",     "Shots",    "accuracy_overall_shots",                      false, Print::Count,       Sum("accuracy_overall_shots"),              Constant(1)},
    {"hits",      "Hits",     "accuracy_overall_hits",                       false, Print::Count,       Sum("accuracy_overall_hits"),               Constant(1)},
    {"headshots", "Heads",    "accuracy_overall_headshots",                  false, Print::Count,       Sum("accuracy_overall_headshots"),          Constant(1)},
    {nullptr,     nullptr,    "accuracy_overall_firingTimeMs",               false, Print::Count,       Sum("accuracy_overall_firingTimeMs"),       Constant(1)},
    {nullptr,     nullptr,    "accuracy_overall_damage",                     false, Print::Count,       Sum("accuracy_overall_damage"),             Constant(1)},
    {"accuracy",  "Acc%",     "accuracy_overall_accuracyPercent",            true,  Print::Percent,     Sum("accuracy_overall_hits"),               Sum("accuracy_overall_shots")},
    {"headacc",   "HeadAcc%", "accuracy_overall_headshotPercent",            true,  Print::Percent,     Sum("accuracy_overall_headshots"),          Sum("accuracy_overall_shots")},
    {nullptr,     nullptr,    "accuracy_overall_hitsPerHeadshot",            false, Print::Ratio,       Sum("accuracy_overall_hits"),               Sum("accuracy_overall_headshots")},
    {"hps",       "HP/s",     "accuracy_overall_hpPerSecond",                false, Print::PerSecond,   Sum("accuracy_overall_damage"),             Sum("accuracy_overall_firingTimeMs")},
    // Sort words only: the table keeps its width for the per-minute figures.
    {"firing",    nullptr,    nullptr,                                       false, Print::Ratio,       Sum("accuracy_overall_firingTimeMs"),       Constant(1000)},
    // Over time in play only: demos kept from before it was counted are left out.
    {"playtime",  nullptr,    nullptr,                                       false, Print::Ratio,       Sum("time_in_play_ms"),                     Constant(60000)},
    {nullptr,     nullptr,    "timeInPlayMs",                                false, Print::Count,       Sum("time_in_play_ms"),                     Constant(1)},
    {nullptr,     nullptr,    "timedDemos",                                  false, Print::Count,       Sum("timed_demos"),                         Constant(1)},
    {"dpm",       "DPM",      "damagePerMinute",                             true,  Print::PerMinute,   Sum("timed_damage_given"),                  Sum("time_in_play_ms")},
    {"kpm",       "KPM",      "killsPerMinute",                              true,  Print::PerMinute,   Sum("timed_kills"),                         Sum("time_in_play_ms")},
    {nullptr,     nullptr,    "accuracy_oneOnOne_shots",                     false, Print::Count,       Sum("accuracy_oneOnOne_shots"),             Constant(1)},
    {nullptr,     nullptr,    "accuracy_oneOnOne_hits",                      false, Print::Count,       Sum("accuracy_oneOnOne_hits"),              Constant(1)},
    {nullptr,     nullptr,    "accuracy_oneOnOne_headshots",                 false, Print::Count,       Sum("accuracy_oneOnOne_headshots"),         Constant(1)},
    {nullptr,     nullptr,    "accuracy_oneOnOne_firingTimeMs",              false, Print::Count,       Sum("accuracy_oneOnOne_firingTimeMs"),      Constant(1)},
    {nullptr,     nullptr,    "accuracy_oneOnOne_damage",                    false, Print::Count,       Sum("accuracy_oneOnOne_damage"),            Constant(1)},
    {nullptr,     nullptr,    "accuracy_oneOnOne_accuracyPercent",           false, Print::Percent,     Sum("accuracy_oneOnOne_hits"),              Sum("accuracy_oneOnOne_shots")},
    {nullptr,     nullptr,    "accuracy_oneOnOne_headshotPercent",           false, Print::Percent,     Sum("accuracy_oneOnOne_headshots"),         Sum("accuracy_oneOnOne_shots")},
    {nullptr,     nullptr,    "accuracy_oneOnOne_hitsPerHeadshot",           false, Print::Ratio,       Sum("accuracy_oneOnOne_hits"),              Sum("accuracy_oneOnOne_headshots")},
    {nullptr,     nullptr,    "accuracy_oneOnOne_hpPerSecond",               false, Print::PerSecond,   Sum("accuracy_oneOnOne_damage"),            Sum("accuracy_oneOnOne_firingTimeMs")},
    {nullptr,     nullptr,    "accuracy_underFire_shots",                    false, Print::Count,       Sum("accuracy_underFire_shots"),            Constant(1)},
    {nullptr,     nullptr,    "accuracy_underFire_hits",                     false, Print::Count,       Sum("accuracy_underFire_hits"),             Constant(1)},
    {nullptr,     nullptr,    "accuracy_underFire_headshots",                false, Print::Count,       Sum("accuracy_underFire_headshots"),        Constant(1)},
    {nullptr,     nullptr,    "accuracy_underFire_firingTimeMs",             false, Print::Count,       Sum("accuracy_underFire_firingTimeMs"),     Constant(1)},
    {nullptr,     nullptr,    "accuracy_underFire_damage",                   false, Print::Count,       Sum("accuracy_underFire_damage"),           Constant(1)},
    {nullptr,     nullptr,    "accuracy_underFire_accuracyPercent",          false, Print::Percent,     Sum("accuracy_underFire_hits"),             Sum("accuracy_underFire_shots")},
    {nullptr,     nullptr,    "accuracy_underFire_headshotPercent",          false, Print::Percent,     Sum("accuracy_underFire_headshots"),        Sum("accuracy_underFire_shots")},
    {nullptr,     nullptr,    "accuracy_underFire_hitsPerHeadshot",          false, Print::Ratio,       Sum("accuracy_underFire_hits"),             Sum("accuracy_underFire_headshots")},
    {nullptr,     nullptr,    "accuracy_underFire_hpPerSecond",              false, Print::PerSecond,   Sum("accuracy_underFire_damage"),           Sum("accuracy_underFire_firingTimeMs")},
    {"kdr",       nullptr,    nullptr,                                       false, Print::Ratio,       Sum("kills"),                               Sum("deaths")},
}};
// clang-format on

// A row's place by its sort word; an unknown word does not compile.
consteval size_t ColumnOf(std::string_view sortWord) {
    for (size_t i = 0; i < kColumns.size(); ++i)
        if (kColumns[i].sortWord != nullptr && sortWord == kColumns[i].sortWord) return i;
    throw "no such sort word";
}
inline constexpr size_t kNameColumn = ColumnOf("name");

// Every sort word names one row, every count is over 1 and the name is the first column:
// checked when the table is compiled.
consteval bool ColumnsAreSound() {
    for (size_t i = 0; i < kColumns.size(); ++i) {
        const Column& column = kColumns[i];
        if (column.sortWord == nullptr && column.label == nullptr && column.csvKey == nullptr)
            return false;
        if (column.print == Print::Count && (column.denominator.kind != Operand::Kind::Constant ||
                                             column.denominator.value != 1))
            return false;
        if ((column.print == Print::Name) != (i == 0)) return false;
        for (size_t j = 0; j < i; ++j)
            if (column.sortWord != nullptr && kColumns[j].sortWord != nullptr &&
                std::string_view(column.sortWord) == kColumns[j].sortWord)
                return false;
    }
    return true;
}
static_assert(ColumnsAreSound());

// Whether the column is the archive's rating, which only its leaderboards show.
constexpr bool IsRatingColumn(const Column& column) {
    return column.numerator.kind == Operand::Kind::RatingMicros;
}

// The column's value for these totals.
Fraction ColumnValue(const Column& column, const PlayerTotals& totals);

// The row of a sort word given at run time; nullopt for an unknown word.
std::optional<size_t> ColumnOfSortWord(std::string_view word);

// Every sort word, in the table's order, for help texts and messages.
std::string SortWords();

// Compares aNum / aDen with bNum / bDen exactly for any int64_t values with aDen, bDen > 0
// (no product is formed, so nothing overflows and every build, WebAssembly too, agrees):
// -1, 0 or 1.
int CompareFractions(int64_t aNum, int64_t aDen, int64_t bNum, int64_t bDen);
int CompareFractions(const Fraction& x, const Fraction& y);

}  // namespace kwstats

#endif  // KETTLEWICK_BATCH_COLUMNS_H_
