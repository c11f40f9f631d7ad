#include <gtest/gtest.h>

#include "stats/hit_model.h"

namespace kw {
namespace {

struct DamageCase {
    int32_t weapon;
    int32_t kind;  // 130 head, 131 body
    bool unreducedBit;
    float distance;
    int32_t expected;
};

TEST(HitDamage, WeaponKindAndDistance) {
    const DamageCase cases[] = {
        // Body hits: full damage to 1500, falling linearly to a fifth at 2500.
        {2, 131, false, 1000.0f, 18},
        {2, 131, false, 1500.0f, 18},
        {2, 131, false, 2000.0f, 10},
        {2, 131, false, 2500.0f, 3},
        {2, 131, true, 2000.0f, 10},  // the bit only matters for head hits
        // Head hits: doubled, raised to 50, the factor again, then 0.8.
        {2, 130, false, 1000.0f, 40},
        {2, 130, false, 1500.0f, 40},
        {2, 130, false, 2000.0f, 24},
        {2, 130, false, 2500.0f, 8},
        {2, 130, true, 2000.0f, 30},
        {2, 130, true, 1000.0f, 50},
        // Weapons 42 and 43 skip the last reduction; 44 and 23 do not.
        {42, 130, false, 500.0f, 100},
        {42, 130, false, 2000.0f, 36},
        {43, 130, false, 1000.0f, 100},
        {42, 131, false, 2500.0f, 10},
        {44, 130, false, 0.0f, 48},
        {44, 131, false, 1000.0f, 30},
        {23, 131, false, 3000.0f, 6},
        {23, 130, false, 1500.0f, 54},
        // No base damage, no damage.
        {5, 131, false, 100.0f, 0},
        {5, 130, false, 100.0f, 0},
        {50, 130, false, 100.0f, 0},
        {255, 131, false, 100.0f, 0},
        // Any kind other than 130 counts as a body hit.
        {2, 0, false, 1000.0f, 18},
    };
    for (const DamageCase& c : cases) {
        EntityState target{};
        target.eFlags = c.unreducedBit ? 0x1000 : 0;
        EXPECT_EQ(Stats_HitDamage(c.weapon, c.kind, target, c.distance), c.expected)
            << "weapon " << c.weapon << " kind " << c.kind << " bit " << c.unreducedBit
            << " distance " << c.distance;
    }
}

}  // namespace
}  // namespace kw
