/*
 * Computes vector lengths, unit vectors and view axes in single precision. Vec_Distance and
 * Vec_Normalize both rest on Vec_Length, while Vec_AnglesToAxes gets its sines and cosines from
 * Float_SinCos by way of SinCosDegrees.
 */
#include "common/vec.h"

#include <cmath>

#include "common/sincos.h"

namespace kw {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

void SinCosDegrees(float degrees, float& s, float& c) {
    const auto radians = static_cast<float>(static_cast<double>(degrees) * kDegreesToRadians);
    Float_SinCos(radians, s, c);
}

}  // namespace

float Vec_Length(const Vec3& v) {
    return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
}

float Vec_Distance(const Vec3& a, const Vec3& b) {
    return Vec_Length(Vec3{b.x - a.x, b.y - a.y, b.z - a.z});
}

void Vec_AnglesToAxes(const Vec3& angles, Vec3* forward, Vec3* right, Vec3* up) {
    float sy = 0, cy = 0, sp = 0, cp = 0, sr = 0, cr = 0;
    SinCosDegrees(angles.y, sy, cy);
    SinCosDegrees(angles.x, sp, cp);
    SinCosDegrees(angles.z, sr, cr);

    // Yaw 90 with no pitch or roll gives forward near (0, 1, 0), right near (1, 0, 0) and up near
    // (0, 0, 1); a small positive pitch makes forward.z negative.
    if (forward != nullptr) *forward = Vec3{cy * cp, sy * cp, -sp};
    if (right != nullptr) {
        const float k = sp * -sr;
        *right = Vec3{cy * k + sy * cr, k * sy - cr * cy, -sr * cp};
    }
    if (up != nullptr) {
        const float u = sp * cr;
        *up = Vec3{cy * u + sy * sr, sy * u - cy * sr, cr * cp};
    }
}

void Vec_Normalize(Vec3& v) {
    const float length = Vec_Length(v);
    // Avoids dividing by zero; a vector with components near 1e-30 also stops here, as their
    // squares underflow to 0.
    if (length == 0.0f) return;
    const float scale = 1.0f / length;
    v.x *= scale;
    v.y *= scale;
    v.z *= scale;
}

}  // namespace kw
