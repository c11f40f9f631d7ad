/*
 * Builds random records by copying a base and overwriting some of its fields. RandomRows walks a
 * field table and draws one word per changed row, as float bits or as an integer cut to the row's
 * width, while RandomValues does the same for plain arrays. All draws come from the caller's
 * generator in a fixed order, so reordering them changes what a given seed produces.
 */
#include "support/random_states.h"

#include <array>
#include <bit>
#include <cstddef>

namespace kw::test {

namespace {

// Works in raw bits, so the default case can yield any pattern, NaNs and infinities included.
uint32_t RandomFloatBits(std::mt19937& rng) {
    switch (rng() % 5) {
        case 0:
            return 0;
        case 1:
            return 0x80000000u;  // -0.0 travels in the 32-bit form
        case 2: {
            // Gives whole numbers from -4096 to 4095; a draw of 5000 becomes 904.0.
            const auto whole = static_cast<int32_t>(rng() % 8192) - 4096;
            return std::bit_cast<uint32_t>(static_cast<float>(whole));
        }
        case 3:
            return std::bit_cast<uint32_t>(static_cast<float>(rng() % 100000) / 7.0f);
        default:
            return static_cast<uint32_t>(rng());
    }
}

uint32_t RandomIntBits(std::mt19937& rng, int32_t bits) {
    const int32_t width = bits < 0 ? -bits : bits;
    const uint32_t value = (rng() % 4 == 0) ? 0 : static_cast<uint32_t>(rng());
    // Returned early because shifting a 32-bit value by 32 is undefined.
    if (width == 32) return value;
    // With bits = -8, a draw of 0x1F3 is cut to 0xF3; its top bit is set, so the result is
    // 0xFFFFFFF3, or -13.
    const uint32_t masked = value & ((1u << width) - 1);
    // Signed rows hold the sign-extended value.
    if (bits < 0 && (masked >> (width - 1)) != 0) return masked | (~0u << width);
    return masked;
}

template <typename Record, size_t N>
void RandomRows(std::mt19937& rng, const std::array<NetField, N>& fields, Record& record,
                double keep) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (const NetField& field : fields) {
        // The draw is below 1, so a keep of 1 leaves every row alone and a keep of 0 redraws them
        // all.
        if (chance(rng) < keep) continue;
        const uint32_t word =
            field.bits == 0 ? RandomFloatBits(rng) : RandomIntBits(rng, field.bits);
        Record_SetWord(record, field.offset, word);
    }
}

template <size_t N>
void RandomValues(std::mt19937& rng, std::array<int32_t, N>& values, bool longValues, double keep) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (chance(rng) < keep) return;  // the whole array unchanged
    for (int32_t& value : values) {
        // The second test after the whole-array one: at keep 0.5 a single element is redrawn about
        // one time in four.
        if (chance(rng) < keep) continue;
        // Short values keep the low 16 bits with their sign, so 0xFFFE becomes -2.
        value = longValues ? static_cast<int32_t>(rng())
                           : static_cast<int32_t>(static_cast<int16_t>(rng()));
    }
}

}  // namespace

EntityState RandomEntityState(std::mt19937& rng, const EntityState& base, double keep) {
    EntityState state = base;
    RandomRows(rng, entityStateFields, state, keep);
    return state;
}

PlayerState RandomPlayerState(std::mt19937& rng, const PlayerState& base, double keep) {
    PlayerState state = base;
    RandomRows(rng, playerStateFields, state, keep);
    RandomValues(rng, state.statusValues, false, keep);
    RandomValues(rng, state.extraValues, false, keep);
    RandomValues(rng, state.extraValues2, false, keep);
    RandomValues(rng, state.powerupValues, true, keep);
    RandomValues(rng, state.slotValues, false, keep);
    RandomValues(rng, state.slotValues2, false, keep);
    return state;
}

}  // namespace kw::test
