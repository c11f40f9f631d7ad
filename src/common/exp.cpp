// Double-precision natural exponential: x = k ln(2) + r with |r| <= ln(2)/2, e^r from its
// Taylor series, e^x = 2^k e^r.

#include "common/exp.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kw {

namespace {

constexpr double kInvLn2 = 0x1.71547652b82fep+0;  // 1/ln(2), rounded

// ln(2) as the sum of two doubles: kLn2Hi has 32 significant bits, so k kLn2Hi is exact
// for every |k| < 2^21 and x - k kLn2Hi is exact too (it is no larger than x); kLn2Lo is
// the rest, rounded, so that the pair carries about 85 bits of ln(2).
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;

// 2^52 + 2^51: adding it to a double of magnitude below 2^51 rounds that to an integer.
constexpr double kRoundToInteger = 0x1.8p+52;

// e^x overflows above ln(DBL_MAX) = 709.7827...; below ln(2^-1075) = -745.1332... it is
// less than half the smallest subnormal and rounds to 0. Between the two, k stays in
// [-1075, 1024].
constexpr double kOverflowsAbove = 709.79;
constexpr double kUnderflowsBelow = -745.2;

// 1/n! for n = 2 .. 14, rounded: the Taylor series of e^r - 1 - r = r^2 (c2 + r c3 + ...).
// On |r| <= ln(2)/2 the first term left out, r^15/15!, is below 2^-62.
// clang-format off
constexpr std::array<double, 13> kTaylor = {
    0x1.0000000000000p-1,   // 1/2!
    0x1.5555555555555p-3,   // 1/3!
    0x1.5555555555555p-5,   // 1/4!
    0x1.1111111111111p-7,   // 1/5!
    0x1.6c16c16c16c17p-10,  // 1/6!
    0x1.a01a01a01a01ap-13,  // 1/7!
    0x1.a01a01a01a01ap-16,  // 1/8!
    0x1.71de3a556c734p-19,  // 1/9!
    0x1.27e4fb7789f5cp-22,  // 1/10!
    0x1.ae64567f544e4p-26,  // 1/11!
    0x1.1eed8eff8d898p-29,  // 1/12!
    0x1.6124613a86d09p-33,  // 1/13!
    0x1.93974a8c07c9dp-37,  // 1/14!
};
// clang-format on

// 2^e for a normal exponent e (-1022 <= e <= 1023), exactly.
double PowerOfTwo(int e) {
    return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

}  // namespace

double Exp(double x) {
    // NaN (made quiet); what overflows, +inf among it; what underflows, -inf among it.
    if (x != x) return x + x;
    if (x > kOverflowsAbove) return std::numeric_limits<double>::infinity();
    if (x < kUnderflowsBelow) return 0.0;

    // k = x / ln(2) rounded to an integer (the sum and the difference each round once).
    const double kd = (x * kInvLn2 + kRoundToInteger) - kRoundToInteger;
    const int k = static_cast<int>(kd);

    // r = rHi + rLo = x - k ln(2): rHi exactly, rLo small (|rLo| < 2^-22).
    const double rHi = x - kd * kLn2Hi;
    const double rLo = -(kd * kLn2Lo);
    const double r = rHi + rLo;

    // tail = e^r - 1 - r, in Horner form; below 0.07 in magnitude.
    double q = kTaylor.back();
    for (size_t i = kTaylor.size() - 1; i-- > 0;)
        q = q * r + kTaylor[i];
    const double tail = (r * r) * q;

    // e^r = 1 + rHi + rLo + tail: 1 + rHi as a rounded sum and its exact error (|rHi| < 1),
    // so that only the last addition rounds at the result's precision.
    const double head = 1.0 + rHi;
    const double headError = rHi - (head - 1.0);
    const double er = head + (headError + (rLo + tail));

    // 2^k e^r, e^r in [0.70, 1.42]. Where the product is normal it is exact; at k = 1024 it
    // overflows (or not) in the last multiplication; where it is subnormal, the scaling is
    // split so that only the last multiplication rounds.
    if (k > 1023) return (er * 2.0) * PowerOfTwo(k - 1);
    if (k >= -1021) return er * PowerOfTwo(k);
    return (er * PowerOfTwo(k + 64)) * PowerOfTwo(-64);
}

}  // namespace kw
