// The writers' figures that are more than a division.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "writers/figures.h"

namespace kwstats {
namespace {

TEST(Figures, SkillFactorIsTheSameOnEveryProcessor) {
    // Twice the fused log2 of the ratio, to the last bit; the C library's log2 rounds the
    // last three differently on processors without fused multiply-add.
    struct Case {
        int64_t given;
        int64_t received;
        double skill;
    };
    constexpr Case kCases[] = {
        {448, 258, 0x1.979e0ba745492p+0},
        {55, 57, -0x1.a622df8012067p-4},
        {119, 114, 0x1.fb4fe7291e41ap-4},
        {63, 194, -0x1.9f64def72cb28p+1},
    };
    for (const Case& c : kCases) {
        const Figure skill = SkillFactor(c.given, c.received);
        ASSERT_TRUE(skill.has_value()) << c.given << "/" << c.received;
        EXPECT_EQ(std::bit_cast<uint64_t>(*skill), std::bit_cast<uint64_t>(c.skill))
            << c.given << "/" << c.received << std::hexfloat << ": " << *skill;
    }
    EXPECT_FALSE(SkillFactor(0, 57).has_value());
    EXPECT_FALSE(SkillFactor(55, 0).has_value());
}

}  // namespace
}  // namespace kwstats
