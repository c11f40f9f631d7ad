#include "common/log2.h"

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

// The 64-bit C library fuses multiply-adds when the processor can; only then is its log2
// the reference.
bool LibraryFusesMultiplyAdds() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

void ExpectSameDouble(double actual, double expected, double x) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << std::hexfloat << x << " -> " << actual;
    } else {
        EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
            << std::hexfloat << x << " -> " << actual << ", expected " << expected;
    }
}

TEST(Log2, KnownValues) {
    // The C library's results on a processor with fused multiply-add.
    struct Case {
        double x;
        double log2;
    };
    constexpr Case kCases[] = {
        // Near 1, where a polynomial in x - 1 replaces the table, and the bounds of that
        // range (0x1.ea4afp-1 is its lowest input, 0x1.0b559p+0 the first above it).
        {1.0, 0.0},
        {0x1.0000000000001p+0, 0x1.71547652b82fdp-52},
        {0x1.fffffffffffffp-1, -0x1.71547652b82fep-53},
        {0x1.08p+0, 0x1.6bad3758efd87p-5},
        {0.96, -0x1.e275048da0ba8p-5},
        {0x1.ea4afp-1, -0x1.00007a842d2bdp-4},
        {0x1.ea4aeffffffffp-1, -0x1.00007a842d2c9p-4},
        {0x1.0b558ffffffffp+0, 0x1.0000cb1ea2bccp-4},
        {0x1.0b559p+0, 0x1.0000cb1ea2be2p-4},
        // Powers of two, and the ends of the table's interval [0x1.6p-1, 0x1.6p0).
        {2.0, 1.0},
        {0.5, -1.0},
        {1024.0, 10.0},
        {0x1p+1023, 1023.0},
        {0x1p-1022, -1022.0},
        {0x1.6p-1, -0x1.14c560fe68af9p-1},
        {0x1.6p+0, 0x1.d6753e032ea0fp-2},
        // Subnormals, normalised before the table is read.
        {0x0.0000000000001p-1022, -1074.0},
        {0x0.8p-1022, -1023.0},
        {0x0.0000000000018p-1022, -0x1.0b5a8ff971811p+10},
        {0x0.fffffffffffffp-1022, -1022.0},
        // Huge values.
        {0x1.fffffffffffffp+1023, 1024.0},
        {1e300, 0x1.f24a09f1a8b89p+9},
        {10.0, 0x1.a934f0979a371p+1},
        {0.1, -0x1.a934f0979a371p+1},
        // Damage ratios; 55/57, 119/114 (near 1) and 63/194 round differently when the
        // multiply-adds are not fused.
        {448.0 / 258.0, 0x1.979e0ba745492p-1},
        {1.0 / 3000.0, -0x1.719fb7b8f3242p+3},
        {3000.0, 0x1.719fb7b8f3242p+3},
        {55.0 / 57.0, -0x1.a622df8012067p-5},
        {119.0 / 114.0, 0x1.fb4fe7291e41ap-5},
        {63.0 / 194.0, -0x1.9f64def72cb28p+0},
        // Special values.
        {0.0, -kInf},
        {-0.0, -kInf},
        {kInf, kInf},
        {-1.0, kNaN},
        {-0x0.0000000000001p-1022, kNaN},
        {-kInf, kNaN},
        {kNaN, kNaN},
    };
    for (const Case& c : kCases) {
        ExpectSameDouble(Log2(c.x), c.log2, c.x);
    }
}

// Log2(x) and the C library's log2(x) are the same double (or both NaN).
::testing::AssertionResult SameAsLibrary(double x) {
    const double expected = std::log2(x);
    const double actual = Log2(x);
    if (std::bit_cast<uint64_t>(actual) == std::bit_cast<uint64_t>(expected) ||
        (std::isnan(actual) && std::isnan(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hexfloat << "log2(" << x << "): " << actual
                                         << ", the library gives " << expected;
}

TEST(Log2, MatchesTheFusedLibraryLog2) {
    if (!LibraryFusesMultiplyAdds()) GTEST_SKIP() << "no fused multiply-add reference here";
    // Random bit patterns of positive doubles (every exponent, subnormals included), then
    // [0.5, 2), where the near-1 branch and both ends of the table are.
    std::mt19937_64 random(20240607);
    for (int i = 0; i < 200000; ++i) {
        ASSERT_TRUE(SameAsLibrary(std::bit_cast<double>(random() >> 1)));
    }
    for (int i = 0; i < 200000; ++i) {
        ASSERT_TRUE(SameAsLibrary(std::bit_cast<double>(0x3fe0000000000000 + (random() >> 11))));
    }
    // The ratios the skill factor takes.
    for (int given = 1; given <= 600; ++given) {
        for (int received = 1; received <= 600; ++received) {
            ASSERT_TRUE(SameAsLibrary(static_cast<double>(given) / static_cast<double>(received)));
        }
    }
}

}  // namespace
}  // namespace kw
