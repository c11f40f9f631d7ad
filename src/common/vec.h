// Single-precision 3-vectors for distances and view directions.

#ifndef KETTLEWICK_COMMON_VEC_H_
#define KETTLEWICK_COMMON_VEC_H_

namespace kw {

struct Vec3 {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vec3) == 12);

// sqrt((x*x + y*y) + z*z), every step in single precision.
float Vec_Length(const Vec3& v);

// Length of b - a.
float Vec_Distance(const Vec3& a, const Vec3& b);

// Turns (pitch, yaw, roll) in degrees into unit axes. Any output may be null.
// Degrees become radians in double precision, then everything runs in single precision.
void Vec_AnglesToAxes(const Vec3& angles, Vec3* forward, Vec3* right, Vec3* up);

// Scales v to unit length; a zero vector is left as it is.
void Vec_Normalize(Vec3& v);

}  // namespace kw

#endif  // KETTLEWICK_COMMON_VEC_H_
