// The figures of a player in one match that add up across matches, as tables: every
// situation of the damage figures, every accuracy window, and every whole sum a player
// has, each with the key it has in the JSON documents and the column it has in CSV and in
// the archive. The summary, the JSON documents and the archive's tables walk these rows,
// so a new figure is one row here plus the code that counts it.

#ifndef KETTLEWICK_BATCH_PLAYER_SUMS_H_
#define KETTLEWICK_BATCH_PLAYER_SUMS_H_

#include <kettlewick.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kwstats {

struct SituationField {
    const char* key;
    const char* label;  // as the text report names the row
    kettlewick::DamagePair kettlewick::DamageBySituation::*member;
};

// clang-format off
// In the order of the report's rows.
inline constexpr std::array<SituationField, 7> kSituations = {{
    {"oneOnOne",  "1on1",       &kettlewick::DamageBySituation::oneOnOne},
    {"backSide",  "back/side",  &kettlewick::DamageBySituation::backSide},
    {"crossfire", "crossfire",  &kettlewick::DamageBySituation::crossfire},
    {"twoVsOne",  "2vs1",       &kettlewick::DamageBySituation::twoVsOne},
    {"oneVsTwo",  "1vs2",       &kettlewick::DamageBySituation::oneVsTwo},
    {"total",     "total",      &kettlewick::DamageBySituation::total},
    {"underFire", "under fire", &kettlewick::DamageBySituation::underFire},
}};
inline constexpr size_t kTotalSituation = 5;  // index of "total" above

struct WindowField {
    const char* key;
    const char* label;  // as the text report names the row, without "acc."
    kettlewick::AccuracyWindow kettlewick::Accuracy::*member;
};

inline constexpr std::array<WindowField, 3> kWindows = {{
    {"overall",   "overall",    &kettlewick::Accuracy::overall},
    {"oneOnOne",  "1on1",       &kettlewick::Accuracy::oneOnOne},
    {"underFire", "under fire", &kettlewick::Accuracy::underFire},
}};
inline constexpr size_t kOverallWindow = 0;
// clang-format on

// Where a sum sits in a player's JSON object: at the top ("kills"), in "damage" under its
// situation's key, or in "accuracy" under its window's key. The summary writes the groups
// in this order; a match document writes damage, accuracy, then the counts. The time
// group's sums (time in play and what the per-minute figures divide by it) are at the top
// of a summary's player, after the counts; a match document has his time in play and the
// per-minute figures instead.
enum class SumGroup : uint8_t { Counts, Damage, Accuracy, Time };

// What of the engine's player a sum is. Every sum adds up by plain addition: the same
// total in any order and on any machine.
// clang-format off
enum class SumSource : uint8_t {
    Kills, Deaths, Selfkills,                           // kettlewick::Player
    Given, Received,                                    // kettlewick::DamagePair
    Shots, Hits, Headshots, FiringTimeMs, Damage,       // kettlewick::AccuracyWindow
    // Of a player whose time in play is known (a match kept from before it was counted has
    // none): 1, the time, and the damage given and kills over it; 0 otherwise, so that the
    // per-minute figures leave such matches out.
    TimedDemos, TimeInPlayMs, TimedDamageGiven, TimedKills,
};

struct PlayerSumField {
    const char* column;  // in CSV headers and the archive's tables
    SumGroup group;
    uint8_t part;        // the situation (kSituations) or window (kWindows) of the group
    const char* key;     // the JSON key within its object
    SumSource source;
};

// Rows are only ever appended: the packed sums of every stored match (and the archive's
// columns) follow this order, and a record stored before a row was added reads it as 0.
inline constexpr std::array<PlayerSumField, 36> kPlayerSums = {{
    {"kills",                            SumGroup::Counts,   0, "kills",        SumSource::Kills},
    {"deaths",                           SumGroup::Counts,   0, "deaths",       SumSource::Deaths},
    {"selfkills",                        SumGroup::Counts,   0, "selfkills",    SumSource::Selfkills},
    {"damage_oneOnOne_given",            SumGroup::Damage,   0, "given",        SumSource::Given},
    {"damage_oneOnOne_received",         SumGroup::Damage,   0, "received",     SumSource::Received},
    {"damage_backSide_given",            SumGroup::Damage,   1, "given",        SumSource::Given},
    {"damage_backSide_received",         SumGroup::Damage,   1, "received",     SumSource::Received},
    {"damage_crossfire_given",           SumGroup::Damage,   2, "given",        SumSource::Given},
    {"damage_crossfire_received",        SumGroup::Damage,   2, "received",     SumSource::Received},
    {"damage_twoVsOne_given",            SumGroup::Damage,   3, "given",        SumSource::Given},
    {"damage_twoVsOne_received",         SumGroup::Damage,   3, "received",     SumSource::Received},
    {"damage_oneVsTwo_given",            SumGroup::Damage,   4, "given",        SumSource::Given},
    {"damage_oneVsTwo_received",         SumGroup::Damage,   4, "received",     SumSource::Received},
    {"damage_total_given",               SumGroup::Damage,   5, "given",        SumSource::Given},
    {"damage_total_received",            SumGroup::Damage,   5, "received",     SumSource::Received},
    {"damage_underFire_given",           SumGroup::Damage,   6, "given",        SumSource::Given},
    {"damage_underFire_received",        SumGroup::Damage,   6, "received",     SumSource::Received},
    {"accuracy_overall_shots",           SumGroup::Accuracy, 0, "shots",        SumSource::Shots},
    {"accuracy_overall_hits",            SumGroup::Accuracy, 0, "hits",         SumSource::Hits},
    {"accuracy_overall_headshots",       SumGroup::Accuracy, 0, "headshots",    SumSource::Headshots},
    {"accuracy_overall_firingTimeMs",    SumGroup::Accuracy, 0, "firingTimeMs", SumSource::FiringTimeMs},
    {"accuracy_overall_damage",          SumGroup::Accuracy, 0, "damage",       SumSource::Damage},
    {"accuracy_oneOnOne_shots",          SumGroup::Accuracy, 1, "shots",        SumSource::Shots},
    {"accuracy_oneOnOne_hits",           SumGroup::Accuracy, 1, "hits",         SumSource::Hits},
    {"accuracy_oneOnOne_headshots",      SumGroup::Accuracy, 1, "headshots",    SumSource::Headshots},
    {"accuracy_oneOnOne_firingTimeMs",   SumGroup::Accuracy, 1, "firingTimeMs", SumSource::FiringTimeMs},
    {"accuracy_oneOnOne_damage",         SumGroup::Accuracy, 1, "damage",       SumSource::Damage},
    {"accuracy_underFire_shots",         SumGroup::Accuracy, 2, "shots",        SumSource::Shots},
    {"accuracy_underFire_hits",          SumGroup::Accuracy, 2, "hits",         SumSource::Hits},
    {"accuracy_underFire_headshots",     SumGroup::Accuracy, 2, "headshots",    SumSource::Headshots},
    {"accuracy_underFire_firingTimeMs",  SumGroup::Accuracy, 2, "firingTimeMs", SumSource::FiringTimeMs},
    {"accuracy_underFire_damage",        SumGroup::Accuracy, 2, "damage",       SumSource::Damage},
    {"timed_demos",                      SumGroup::Time,     0, "timedDemos",   SumSource::TimedDemos},
    {"time_in_play_ms",                  SumGroup::Time,     0, "timeInPlayMs", SumSource::TimeInPlayMs},
    {"timed_damage_given",               SumGroup::Time,     0, "timedDamageGiven", SumSource::TimedDamageGiven},
    {"timed_kills",                      SumGroup::Time,     0, "timedKills",   SumSource::TimedKills},
}};
// clang-format on

// Each row's source belongs to its group, and its part to the group's table.
consteval bool SumsAreSound() {
    for (const PlayerSumField& field : kPlayerSums) {
        switch (field.group) {
            case SumGroup::Counts:
                if (field.source != SumSource::Kills && field.source != SumSource::Deaths &&
                    field.source != SumSource::Selfkills)
                    return false;
                break;
            case SumGroup::Damage:
                if ((field.source != SumSource::Given && field.source != SumSource::Received) ||
                    field.part >= kSituations.size())
                    return false;
                break;
            case SumGroup::Accuracy:
                if (field.source < SumSource::Shots || field.source > SumSource::Damage ||
                    field.part >= kWindows.size())
                    return false;
                break;
            case SumGroup::Time:
                if (field.source < SumSource::TimedDemos) return false;
                break;
        }
    }
    return true;
}
static_assert(SumsAreSound(), "a sum's source is not of its group");

using PlayerSumValues = std::array<int64_t, kPlayerSums.size()>;

// The row of a column; fails to compile (in constant evaluation) for an unknown column.
consteval size_t SumIndex(std::string_view column) {
    for (size_t i = 0; i < kPlayerSums.size(); ++i)
        if (column == kPlayerSums[i].column) return i;
    throw "no such sum";
}

inline constexpr size_t kKillsSum = SumIndex("kills");
inline constexpr size_t kDeathsSum = SumIndex("deaths");
inline constexpr size_t kSelfkillsSum = SumIndex("selfkills");
inline constexpr size_t kFirstDamageSum = SumIndex("damage_oneOnOne_given");
inline constexpr size_t kFirstAccuracySum = SumIndex("accuracy_overall_shots");
inline constexpr size_t kSumsPerWindow = 5;  // shots, hits, headshots, firingTimeMs, damage

// The row of a damage pair's given (received: the row after it).
constexpr size_t DamageSum(size_t situation) {
    return kFirstDamageSum + 2 * situation;
}

// The row of a window's shots; hits, headshots, firing time and damage follow.
constexpr size_t WindowSum(size_t window) {
    return kFirstAccuracySum + kSumsPerWindow * window;
}

// The engine credits firing time in whole milliseconds, summed in single precision (exact
// up to 2^24 ms). Rounds to the nearest whole millisecond, saturating far below the limits
// of int64_t so that sums of many demos cannot overflow; a value that is not finite counts
// as 0.
int64_t WholeMilliseconds(float milliseconds);

// One sum of the player, as the row says.
int64_t PlayerSum(const kettlewick::Player& player, const PlayerSumField& field);

// Every sum of the player, by row.
PlayerSumValues PlayerSums(const kettlewick::Player& player);

}  // namespace kwstats

#endif  // KETTLEWICK_BATCH_PLAYER_SUMS_H_
