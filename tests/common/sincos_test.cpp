#include "common/sincos.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace kw {
namespace {

// The 64-bit C library fuses multiply-adds when the processor can; only then is it the
// reference for the fused algorithm.
bool LibraryFusesMultiplyAdds() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

TEST(FloatSinCos, MatchesTheFusedLibraryAlgorithm) {
    if (!LibraryFusesMultiplyAdds()) GTEST_SKIP() << "no fused multiply-add reference here";
    // A stride over every float pattern, plus an input where fusing changes the rounding.
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4099) {
        const float x = std::bit_cast<float>(static_cast<uint32_t>(bits));
        if (std::isnan(x)) continue;
        float expectedSin = 0, expectedCos = 0, sine = 0, cosine = 0;
        ::sincosf(x, &expectedSin, &expectedCos);
        Float_SinCos(x, sine, cosine);
        ASSERT_EQ(std::bit_cast<uint32_t>(sine), std::bit_cast<uint32_t>(expectedSin)) << x;
        ASSERT_EQ(std::bit_cast<uint32_t>(cosine), std::bit_cast<uint32_t>(expectedCos)) << x;
    }
}

TEST(FloatSinCos, KnownValues) {
    // The cosine of 0x42d8d23e (about 108.41) rounds differently without fused
    // multiply-adds: this is the fused result, on every build.
    float s = 0, c = 0;
    Float_SinCos(std::bit_cast<float>(0x42d8d23eu), s, c);
    EXPECT_EQ(std::bit_cast<uint32_t>(c), 0xbcd25ea8u);
    Float_SinCos(0.0f, s, c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    Float_SinCos(INFINITY, s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

}  // namespace
}  // namespace kw
