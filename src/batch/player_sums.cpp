/*
 * Flattens one engine player into an array of whole numbers, one per row of kPlayerSums.
 * PlayerSums walks the table and PlayerSum reads each row's figure, choosing the damage pair or
 * accuracy window through the member pointer at the row's part. Window figures go on through
 * AccuracySum, where the float firing time is rounded by WholeMilliseconds. Nothing is kept
 * between calls.
 */
#include "batch/player_sums.h"

#include <cmath>

namespace kwstats {

namespace {

// Below 2^53, so a double holds it exactly and the cast to int64_t loses nothing; over 9000 values
// this large still add up within int64_t.
constexpr double kMaxMilliseconds = 1e15;

int64_t AccuracySum(const kettlewick::AccuracyWindow& window, SumSource source) {
    switch (source) {
        case SumSource::Shots:
            return window.shots;
        case SumSource::Hits:
            return window.hits;
        case SumSource::Headshots:
            return window.headshots;
        case SumSource::FiringTimeMs:
            return WholeMilliseconds(window.activeTimeMs);
        case SumSource::Damage:
            return window.damage;
        case SumSource::Kills:
        case SumSource::Deaths:
        case SumSource::Selfkills:
        case SumSource::Given:
        case SumSource::Received:
        case SumSource::TimedDemos:
        case SumSource::TimeInPlayMs:
        case SumSource::TimedDamageGiven:
        case SumSource::TimedKills:
            break;  // not of a window: the table's check refuses such a row
    }
    return 0;
}

}  // namespace

int64_t WholeMilliseconds(float milliseconds) {
    const double value = static_cast<double>(milliseconds);
    // Must come before the clamps: NaN compares false with both limits and would reach llround,
    // whose result for it is unspecified.
    if (!std::isfinite(value)) return 0;
    if (value > kMaxMilliseconds) return static_cast<int64_t>(kMaxMilliseconds);
    if (value < -kMaxMilliseconds) return -static_cast<int64_t>(kMaxMilliseconds);
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
    return std::llround(value);
}

int64_t PlayerSum(const kettlewick::Player& player, const PlayerSumField& field) {
    // Every source by name (no default), so that a new source without its code does not
    // compile; a row whose source is not of its group does not compile either (the
    // table's check in player_sums.h).
    switch (field.source) {
        case SumSource::Kills:
            return player.kills;
        case SumSource::Deaths:
            return player.deaths;
        case SumSource::Selfkills:
            return player.selfkills;
        case SumSource::Given:
            // For damage_crossfire_given, part 2 selects the crossfire pair.
            return (player.damage.*kSituations[field.part].member).given;
        case SumSource::Received:
            return (player.damage.*kSituations[field.part].member).received;
        case SumSource::Shots:
        case SumSource::Hits:
        case SumSource::Headshots:
        case SumSource::FiringTimeMs:
        case SumSource::Damage:
            return AccuracySum(player.accuracy.*kWindows[field.part].member, field.source);
        case SumSource::TimedDemos:
            // Tests whether a time is present, not its size: a known time of 0 still counts as 1.
            return player.timeInPlayMs ? 1 : 0;
        case SumSource::TimeInPlayMs:
            return player.timeInPlayMs.value_or(0);
        case SumSource::TimedDamageGiven:
            return player.timeInPlayMs ? player.damage.total.given : 0;
        case SumSource::TimedKills:
            return player.timeInPlayMs ? player.kills : 0;
    }
    return 0;
}

PlayerSumValues PlayerSums(const kettlewick::Player& player) {
    PlayerSumValues values{};
    // Index i is the table's row, so constants such as kKillsSum index the result directly.
    for (size_t i = 0; i < kPlayerSums.size(); ++i)
        values[i] = PlayerSum(player, kPlayerSums[i]);
    return values;
}

}  // namespace kwstats
