// Double-precision natural exponential with the same result on every build.
//
// The C library's exp takes a different path on different processors (and the WebAssembly
// build has a C library of its own), so its last bit is not the same everywhere. This one
// uses only IEEE additions, subtractions, multiplications and divisions of doubles, each
// rounded once, so that its result is the same double on every target.

#ifndef KETTLEWICK_COMMON_EXP_H_
#define KETTLEWICK_COMMON_EXP_H_

namespace kw {

// e^x, within one ulp of the true value (a subnormal result within one unit of the last
// subnormal place); +inf when e^x overflows, down through the subnormals to +0 when it
// underflows; exactly 1 for ±0, +inf for +inf, +0 for -inf, NaN for NaN.
double Exp(double x);

}  // namespace kw

#endif  // KETTLEWICK_COMMON_EXP_H_
