// Single-precision sine and cosine: the sincosf of Arm's Optimized Routines (its range
// reduction, its quadrant tables, 4/pi to 192 bits and its polynomial constants) with the
// fused multiply-adds written out, so that every build rounds alike.
//
// Derived from Arm's Optimized Routines, under the MIT licence:
//   Copyright (c) 2018, Arm Limited.
//   SPDX-License-Identifier: MIT
// The permission notice is in LICENSE; the changes are Kettlewick's, under the same licence.

#include "common/sincos.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kw {

namespace {

struct SinCosTable {
    std::array<double, 4> sign;  // sign of the sine in quadrants 0..3
    double hpi_inv;              // 2 / pi, scaled by 2^24
    double hpi;                  // pi / 2
    double c0, c1, c2, c3, c4;   // cosine polynomial
    double s1, s2, s3;           // sine polynomial
};

// The second entry computes -cos(x), which gives the negation for free.
constexpr std::array<SinCosTable, 2> kTables = {{
    {{1.0, -1.0, -1.0, 1.0},
     0x1.45F306DC9C883p+23,
     0x1.921FB54442D18p0,
     0x1p0,
     -0x1.ffffffd0c621cp-2,
     0x1.55553e1068f19p-5,
     -0x1.6c087e89a359dp-10,
     0x1.99343027bf8c3p-16,
     -0x1.555545995a603p-3,
     0x1.1107605230bc4p-7,
     -0x1.994eb3774cf24p-13},
    {{1.0, -1.0, -1.0, 1.0},
     0x1.45F306DC9C883p+23,
     0x1.921FB54442D18p0,
     -0x1p0,
     0x1.ffffffd0c621cp-2,
     -0x1.55553e1068f19p-5,
     0x1.6c087e89a359dp-10,
     -0x1.99343027bf8c3p-16,
     -0x1.555545995a603p-3,
     0x1.1107605230bc4p-7,
     -0x1.994eb3774cf24p-13},
}};

// 4 / pi to 192 bits; each entry adds 8 new bits so that every read is aligned.
constexpr std::array<uint32_t, 24> kInvPio4 = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
};

constexpr double kPi63 = 0x1.921FB54442D18p-62;  // 2 pi * 2^-64
constexpr float kPio4 = 0x1.921FB6p-1f;

uint32_t AbsTop12(float x) {
    return (std::bit_cast<uint32_t>(x) >> 20) & 0x7ff;
}

void Poly(double x, double x2, const SinCosTable& p, int n, float& sine, float& cosine) {
    const double x4 = x2 * x2;
    const double x3 = x2 * x;
    const double c2 = std::fma(x2, p.c4, p.c3);
    const double s1 = std::fma(x2, p.s3, p.s2);
    const double c1 = std::fma(x2, p.c1, p.c0);
    const double x5 = x3 * x2;
    const double x6 = x4 * x2;
    const double s = std::fma(x3, p.s1, x);
    const double c = std::fma(x4, p.c2, c1);
    // Odd quadrants swap the two results.
    float& sinOut = (n & 1) != 0 ? cosine : sine;
    float& cosOut = (n & 1) != 0 ? sine : cosine;
    sinOut = static_cast<float>(std::fma(x5, s1, s));
    cosOut = static_cast<float>(std::fma(x6, c2, c));
}

// |x| < 120: one multiply-subtract with pi / 2, quadrant in n.
double ReduceFast(double x, const SinCosTable& p, int& n) {
    const double r = x * p.hpi_inv;
    n = (static_cast<int32_t>(r) + 0x800000) >> 24;
    return std::fma(-static_cast<double>(n), p.hpi, x);
}

// Larger inputs: exact fixed-point modulo with 4 / pi to 192 bits.
double ReduceLarge(uint32_t xi, int& n) {
    const uint32_t* arr = &kInvPio4[(xi >> 26) & 15];
    const uint32_t shift = (xi >> 23) & 7;
    xi = ((xi & 0xffffff) | 0x800000) << shift;
    uint64_t res0 = static_cast<uint32_t>(xi * arr[0]);
    const uint64_t res1 = static_cast<uint64_t>(xi) * arr[4];
    const uint64_t res2 = static_cast<uint64_t>(xi) * arr[8];
    res0 = (res2 >> 32) | (res0 << 32);
    res0 += res1;
    const uint64_t quadrant = (res0 + (1ULL << 61)) >> 62;
    res0 -= quadrant << 62;
    n = static_cast<int>(quadrant);
    return static_cast<double>(static_cast<int64_t>(res0)) * kPi63;
}

}  // namespace

void Float_SinCos(float y, float& sine, float& cosine) {
    double x = y;
    int n = 0;
    const SinCosTable* p = &kTables[0];

    if (AbsTop12(y) < AbsTop12(kPio4)) {
        if (AbsTop12(y) < AbsTop12(0x1p-12f)) {
            sine = y;
            cosine = 1.0f;
            return;
        }
        Poly(x, x * x, *p, 0, sine, cosine);
    } else if (AbsTop12(y) < AbsTop12(120.0f)) {
        x = ReduceFast(x, *p, n);
        const double s = p->sign[static_cast<size_t>(n & 3)];
        if ((n & 2) != 0) p = &kTables[1];
        Poly(x * s, x * x, *p, n, sine, cosine);
    } else if (AbsTop12(y) < AbsTop12(INFINITY)) {
        const uint32_t xi = std::bit_cast<uint32_t>(y);
        const int sign = static_cast<int>(xi >> 31);
        x = ReduceLarge(xi, n);
        const double s = p->sign[static_cast<size_t>((n + sign) & 3)];
        if (((n + sign) & 2) != 0) p = &kTables[1];
        Poly(x * s, x * x, *p, n, sine, cosine);
    } else {
        // Infinity or NaN.
        sine = y - y;
        cosine = sine;
    }
}

}  // namespace kw
