// Single-precision sine and cosine with the same results on every build.
//
// The 64-bit C library on processors with fused multiply-add computes sincosf with an
// algorithm whose multiply-adds are fused; the 32-bit library does not fuse them and,
// for a handful of inputs, rounds differently. This is that algorithm with the fused
// steps spelled out, so kettlewick and kettlewick32 agree bit for bit.

#ifndef KETTLEWICK_COMMON_SINCOS_H_
#define KETTLEWICK_COMMON_SINCOS_H_

namespace kw {

void Float_SinCos(float y, float& sine, float& cosine);

}  // namespace kw

#endif  // KETTLEWICK_COMMON_SINCOS_H_
