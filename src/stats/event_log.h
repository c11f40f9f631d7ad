// The events behind the counters, kept when the caller of a replay asks for them: every
// obituary that was counted and every hit that reached the attribution.
//
// The log is the one part of playback that allocates; without it nothing is recorded.

#ifndef KETTLEWICK_STATS_EVENT_LOG_H_
#define KETTLEWICK_STATS_EVENT_LOG_H_

#include <cstdint>
#include <vector>

#include "common/vec.h"

namespace kw {

struct LoggedObituary {
    int32_t serverTime;
    int32_t attackerSlot;
    int32_t victimSlot;
    int32_t meansOfDeath;
    bool attackerSeen;  // whether the snapshot held the attacker, and so attackerPosition
    bool victimSeen;
    Vec3 attackerPosition;
    Vec3 victimPosition;
};

// Situation bits of a logged hit, from the shooter's side.
constexpr uint32_t HIT_ONE_ON_ONE = 1u << 0;
constexpr uint32_t HIT_BACK_SIDE = 1u << 1;
constexpr uint32_t HIT_CROSSFIRE = 1u << 2;
constexpr uint32_t HIT_TWO_VS_ONE = 1u << 3;  // another player had hit the target too
constexpr uint32_t HIT_ONE_VS_TWO = 1u << 4;  // another player had hit the shooter
constexpr uint32_t HIT_UNDER_FIRE = 1u << 5;

struct LoggedHit {
    int32_t serverTime;
    int32_t shooterSlot;
    int32_t targetSlot;
    int32_t damage;
    uint32_t situations;  // HIT_... bits
    bool headshot;
    bool teamHit;
    bool corpseHit;
};

struct EventLog {
    std::vector<LoggedObituary> obituaries;
    std::vector<LoggedHit> hits;
};

}  // namespace kw

#endif  // KETTLEWICK_STATS_EVENT_LOG_H_
