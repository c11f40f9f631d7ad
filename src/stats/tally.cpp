/*
 * Holds the tally's global arrays and one counter, zero from program start, and a function that
 * sets all five back to zero.
 */
#include "stats/tally.h"

namespace kw {

std::array<std::array<int32_t, TALLY_SLOTS>, TALLY_SLOTS> lastDamageTime{};
std::array<int32_t, TALLY_SLOTS> killShotClaimed{};
std::array<int32_t, ENTITY_FLAG_COUNT> entityPresent{};
std::array<int32_t, ENTITY_FLAG_COUNT> eventHandled{};
int32_t prevHitCounter = 0;

void Tally_ResetState() {
    for (auto& row : lastDamageTime)
        row.fill(0);
    killShotClaimed.fill(0);
    entityPresent.fill(0);
    eventHandled.fill(0);
    prevHitCounter = 0;
}

}  // namespace kw
