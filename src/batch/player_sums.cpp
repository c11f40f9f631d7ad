#include "batch/player_sums.h"

#include <cmath>

namespace kwstats {

namespace {

constexpr double kMaxMilliseconds = 1e15;

int64_t WindowSum(const kettlewick::AccuracyWindow& window, SumSource source) {
    switch (source) {
        case SumSource::Shots:
            return window.shots;
        case SumSource::Hits:
            return window.hits;
        case SumSource::Headshots:
            return window.headshots;
        case SumSource::FiringTimeMs:
            return WholeMilliseconds(window.activeTimeMs);
        default:
            return window.damage;
    }
}

}  // namespace

int64_t WholeMilliseconds(float milliseconds) {
    const double value = static_cast<double>(milliseconds);
    if (!std::isfinite(value)) return 0;
    if (value > kMaxMilliseconds) return static_cast<int64_t>(kMaxMilliseconds);
    if (value < -kMaxMilliseconds) return -static_cast<int64_t>(kMaxMilliseconds);
    return std::llround(value);
}

int64_t PlayerSum(const kettlewick::Player& player, const PlayerSumField& field) {
    switch (field.group) {
        case SumGroup::Counts:
            return field.source == SumSource::Kills    ? player.kills
                   : field.source == SumSource::Deaths ? player.deaths
                                                       : player.selfkills;
        case SumGroup::Damage: {
            const kettlewick::DamagePair& pair = player.damage.*kSituations[field.part].member;
            return field.source == SumSource::Given ? pair.given : pair.received;
        }
        case SumGroup::Accuracy:
            return WindowSum(player.accuracy.*kWindows[field.part].member, field.source);
    }
    return 0;
}

PlayerSumValues PlayerSums(const kettlewick::Player& player) {
    PlayerSumValues values{};
    for (size_t i = 0; i < kPlayerSums.size(); ++i)
        values[i] = PlayerSum(player, kPlayerSums[i]);
    return values;
}

}  // namespace kwstats
