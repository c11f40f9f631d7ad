/*
 * Checks the vector helpers: turning angles into axes, normalising, length and distance. Known
 * angles pin down the direction of each axis, and random angles then check the properties any such
 * basis must have. Dot and Cross are written out here, so those properties are not judged by the
 * code under test. Results are compared exactly where the arithmetic is exact and within a
 * tolerance where rounding enters.
 */
#include "common/vec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kw {
namespace {

void ExpectNear(const Vec3& actual, const Vec3& expected, const char* what) {
    constexpr float kTolerance = 1e-6f;
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The order of the arguments matters: x cross y is z, while y cross x is -z.
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TEST(VecAnglesToAxes, KnownAngles) {
    struct Case {
        Vec3 angles;  // pitch, yaw, roll
        Vec3 forward;
        Vec3 right;
        Vec3 up;
    };
    // At zero angles forward is +x, up is +z and right is -y, so a yaw of 90 turns forward to +y
    // and right to +x.
    const std::vector<Case> cases = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},  // positive pitch looks down
        {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{0, 180, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Vec3 forward{}, right{}, up{};
        Vec_AnglesToAxes(c.angles, &forward, &right, &up);
        ExpectNear(forward, c.forward, "forward");
        ExpectNear(right, c.right, "right");
        ExpectNear(up, c.up, "up");
    }
    // The origin angles give exact axes.
    Vec3 forward{7, 7, 7};
    Vec_AnglesToAxes(Vec3{0, 0, 0}, &forward, nullptr, nullptr);
    EXPECT_EQ(forward.x, 1.0f);
    EXPECT_EQ(forward.y, 0.0f);
    EXPECT_EQ(forward.z, 0.0f);
}

TEST(VecAnglesToAxes, AnyAnglesGiveARightHandedOrthonormalBasis) {
    // The fixed seed repeats the same angles on every run with the same library.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> degrees(-360.0f, 360.0f);
    for (int i = 0; i < 200; ++i) {
        const Vec3 angles{degrees(rng), degrees(rng), degrees(rng)};
        Vec3 forward{}, right{}, up{};
        Vec_AnglesToAxes(angles, &forward, &right, &up);
        EXPECT_NEAR(Vec_Length(forward), 1.0f, 1e-5f);
        EXPECT_NEAR(Vec_Length(right), 1.0f, 1e-5f);
        EXPECT_NEAR(Vec_Length(up), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot(forward, right), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(forward, up), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(right, up), 0.0f, 1e-5f);
        // Lengths and dot products would also pass for a mirrored basis; the cross product fixes
        // the handedness.
        ExpectNear(Cross(right, forward), up, "up = right x forward");
        // Forward alone is the same as forward among all three.
        Vec3 alone{};
        Vec_AnglesToAxes(angles, &alone, nullptr, nullptr);
        EXPECT_EQ(alone.x, forward.x);
        EXPECT_EQ(alone.y, forward.y);
        EXPECT_EQ(alone.z, forward.z);
    }
}

TEST(VecNormalize, ScalesToUnitLengthAndLeavesZeroAlone) {
    // Dividing by a zero length would give NaN, which fails these comparisons.
    Vec3 zero{0, 0, 0};
    Vec_Normalize(zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);

    // The length is 5, so 3 and 4 become 0.6 and 0.8, which floats cannot hold exactly.
    Vec3 v{3, 0, 4};
    Vec_Normalize(v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    Vec3 w{-2, 10, 0.5f};
    Vec_Normalize(w);
    EXPECT_NEAR(Vec_Length(w), 1.0f, 1e-6f);
    EXPECT_LT(w.x, 0.0f);
}

TEST(VecDistance, LengthOfTheDifference) {
    const Vec3 a{1, 2, 3};
    EXPECT_EQ(Vec_Distance(a, a), 0.0f);
    // The differences 3, 4, 0 give 5, and below 2, 3, 6 give the root of 49, so exact comparison
    // works.
    EXPECT_EQ(Vec_Distance(a, Vec3{4, 6, 3}), 5.0f);
    EXPECT_EQ(Vec_Distance(Vec3{4, 6, 3}, a), 5.0f);
    EXPECT_EQ(Vec_Distance(Vec3{0, 0, 0}, Vec3{2, 3, 6}), 7.0f);
    EXPECT_EQ(Vec_Length(Vec3{-3, 0, -4}), 5.0f);
}

}  // namespace
}  // namespace kw
