#include "common/exp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kw {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMin = std::numeric_limits<double>::denorm_min();

void ExpectSameDouble(double actual, double expected, double x) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << std::hexfloat << x << " -> " << actual;
    } else {
        EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
            << std::hexfloat << x << " -> " << actual << ", expected " << expected;
    }
}

TEST(Exp, KnownValues) {
    // e^x rounded to the nearest double (worked out to 200 bits), which Exp gives for each.
    struct Case {
        double x;
        double exp;
    };
    constexpr Case kCases[] = {
        // Exact ones: e^0 and what rounds to 1 or just below it.
        {0.0, 1.0},
        {-0.0, 1.0},
        {0x1p-60, 1.0},
        {-0x1p-60, 1.0},
        {-0x1p-53, 0x1.fffffffffffffp-1},
        {0x1p-30, 0x1.0000000400000p+0},
        // Powers of 2 and its square root, from ln(2) rounded.
        {0x1.62e42fefa39efp-1, 2.0},
        {-0x1.62e42fefa39efp-1, 0.5},
        {0x1.62e42fefa39efp-2, 0x1.6a09e667f3bccp+0},
        // Ordinary ones, the rating model's 25/6 among them.
        {1.0, 0x1.5bf0a8b145769p+1},
        {-1.0, 0x1.78b56362cef38p-2},
        {0.5, 0x1.a61298e1e069cp+0},
        {-0.5, 0x1.368b2fc6f960ap-1},
        {0.1, 0x1.1aec7b35a00d4p+0},
        {3.0, 0x1.415e5bf6fb106p+4},
        {25.0 / 6.0, 0x1.020018657a0c4p+6},
        {10.0, 0x1.5829dcf950560p+14},
        {-10.0, 0x1.7cd79b5647c9bp-15},
        {100.0, 0x1.3494a9b171bf5p+144},
        {-100.0, 0x1.a8c1f14e2af5dp-145},
        // The top: the largest x with a finite e^x, and the next double above it.
        {709.0, 0x1.d422d2be5dc9bp+1022},
        {0x1.62e42fefa39efp+9, 0x1.fffffffffff2ap+1023},
        {0x1.62e42fefa39f0p+9, kInf},
        {1000.0, kInf},
        // The bottom: the last normal results, subnormals, the smallest x whose e^x rounds
        // to the smallest subnormal, and the next double below it.
        {-708.0, 0x1.7c8ab2288c9abp-1022},
        {-0x1.6232bdd7abcd2p+9, 0x1.000000000007cp-1022},
        {-720.0, 0x0.0000993b4dc95p-1022},
        {-740.0, 0x0.0000000000055p-1022},
        {-745.0, kMin},
        {-0x1.74910d52d3051p+9, kMin},
        {-0x1.74910d52d3052p+9, 0.0},
        {-1000.0, 0.0},
        // Special values.
        {kInf, kInf},
        {-kInf, 0.0},
        {kNaN, kNaN},
        {-kNaN, kNaN},
    };
    for (const Case& c : kCases) {
        ExpectSameDouble(Exp(c.x), c.exp, c.x);
    }
}

// How many doubles lie between a and b (both finite and not negative).
uint64_t UlpsApart(double a, double b) {
    const uint64_t ia = std::bit_cast<uint64_t>(a);
    const uint64_t ib = std::bit_cast<uint64_t>(b);
    return ia > ib ? ia - ib : ib - ia;
}

::testing::AssertionResult CloseToLibrary(double x) {
    const double expected = std::exp(x);
    const double actual = Exp(x);
    if (std::isinf(expected) || std::isinf(actual)) {
        if (actual == expected) return ::testing::AssertionSuccess();
    } else if (UlpsApart(actual, expected) <= 1) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << std::hexfloat << "exp(" << x << "): " << actual << ", the library gives " << expected;
}

TEST(Exp, WithinAnUlpOfTheLibraryExp) {
    // Both are within an ulp of e^x (Exp within 0.66 ulp for normal results), so they are
    // at most one double apart: over the whole range, near 0, where the results are
    // subnormal and up to the overflow.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> whole(-746.0, 710.0);
    std::uniform_real_distribution<double> nearZero(-1.0, 1.0);
    std::uniform_real_distribution<double> subnormal(-745.2, -708.3);
    std::uniform_real_distribution<double> top(700.0, 709.8);
    for (int i = 0; i < 200000; ++i) {
        ASSERT_TRUE(CloseToLibrary(whole(random)));
        ASSERT_TRUE(CloseToLibrary(nearZero(random)));
        ASSERT_TRUE(CloseToLibrary(std::ldexp(nearZero(random), -static_cast<int>(random() % 64))));
        ASSERT_TRUE(CloseToLibrary(subnormal(random)));
        ASSERT_TRUE(CloseToLibrary(top(random)));
    }
}

TEST(Exp, IsMonotonicAcrossTheReductionSteps) {
    // Around x = (k + 1/2) ln(2), where the reduction steps from k to k + 1, the results
    // of neighbouring doubles do not go down.
    for (int k = -1074; k <= 1023; k += 7) {
        double x = (k + 0.5) * 0x1.62e42fefa39efp-1;
        for (int i = 0; i < 16; ++i)
            x = std::nextafter(x, -kInf);
        double previous = Exp(x);
        for (int i = 0; i < 32; ++i) {
            x = std::nextafter(x, kInf);
            const double y = Exp(x);
            ASSERT_LE(previous, y) << std::hexfloat << x;
            previous = y;
        }
    }
}

}  // namespace
}  // namespace kw
