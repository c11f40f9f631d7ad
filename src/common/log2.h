// Double-precision base-2 logarithm with the same result on every build.
//
// The 64-bit C library picks, at run time, a log2 whose multiply-adds are fused when the
// processor has fused multiply-add, and one that rounds them separately otherwise, so the
// last bit of a logarithm depends on the processor (and the WebAssembly build has a C
// library of its own). This is the fused algorithm with its own tables: its results are
// those of the C library's log2 on a processor with fused multiply-add, everywhere.

#ifndef KETTLEWICK_COMMON_LOG2_H_
#define KETTLEWICK_COMMON_LOG2_H_

namespace kw {

// log2(x); -inf for ±0, +inf for +inf, NaN for NaN and for x < 0.
double Log2(double x);

}  // namespace kw

#endif  // KETTLEWICK_COMMON_LOG2_H_
