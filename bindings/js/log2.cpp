// log2 as kettlewick-stats gets it natively. glibc on x86-64 picks, on every processor with
// FMA and AVX2, a build of its log2 whose multiply-adds the compiler fused; the skill factor
// of the writers is 2 log2(given / received), so the WebAssembly build must round exactly
// like that build or its figures differ in the last place. This is the same algorithm as
// the C library's log2 here (its tables are used as they are), with each multiply-add
// fused where that build fuses it: std::fma is exact in WebAssembly too (in software).

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The C library's tables (musl's log2_data.h, built without fast FMA).
struct Log2Data {
    double invln2hi;
    double invln2lo;
    double poly[6];
    double poly1[10];
    struct {
        double invc, logc;
    } tab[64];
    struct {
        double chi, clo;
    } tab2[64];
};

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

extern "C" const Log2Data __log2_data;

extern "C" double log2(double x) {
    const Log2Data& data = __log2_data;
    uint64_t ix = Bits(x);
    const auto top = static_cast<uint32_t>(ix >> 48);
    constexpr uint64_t kLow = 0x3feea4af00000000;  // 1 - 0x1.5b51p-5
    constexpr uint64_t kHigh = 0x3ff0b55900000000;  // 1 + 0x1.6ab2p-5
    if (ix - kLow < kHigh - kLow) {
        if (ix == Bits(1.0)) return 0.0;
        const double r = x - 1.0;
        const double hi = data.invln2hi * r;
        double lo = std::fma(data.invln2lo, r, std::fma(data.invln2hi, r, -hi));
        const double r2 = r * r;
        const double r4 = r2 * r2;
        const double* b = data.poly1;
        const double b01 = std::fma(b[1], r, b[0]);
        double y = std::fma(b01, r2, hi);
        lo = std::fma(b01, r2, hi - y) + lo;
        const double low = std::fma(std::fma(b[5], r, b[4]), r2, std::fma(b[3], r, b[2]));
        const double high = std::fma(std::fma(b[9], r, b[8]), r2, std::fma(b[7], r, b[6]));
        lo = std::fma(std::fma(high, r4, low), r4, lo);
        return y + lo;
    }
    if (top - 0x0010 >= 0x7ff0 - 0x0010) {
        if (ix * 2 == 0) return -HUGE_VAL;
        if (ix == Bits(HUGE_VAL)) return x;
        if ((top & 0x8000) != 0 || (top & 0x7ff0) == 0x7ff0) return std::nan("");
        ix = Bits(x * 0x1p52);  // subnormal: normalised
        ix -= uint64_t{52} << 52;
    }
    const uint64_t tmp = ix - 0x3fe6000000000000;
    const int i = static_cast<int>((tmp >> 46) % 64);
    const auto k = static_cast<int>(static_cast<int64_t>(tmp) >> 52);
    const double z = FromBits(ix - (tmp & uint64_t{0xfff} << 52));
    const double invc = data.tab[i].invc;
    const double logc = data.tab[i].logc;
    const double r = std::fma(z, invc, -1.0);
    const double t1 = data.invln2hi * r;
    const double t2 = std::fma(data.invln2lo, r, std::fma(data.invln2hi, r, -t1));
    const double t3 = logc + static_cast<double>(k);
    const double hi = t1 + t3;
    const double lo = t3 - hi + t1 + t2;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double* a = data.poly;
    const double p = std::fma(std::fma(a[5], r, a[4]), r4,
                              std::fma(std::fma(a[3], r, a[2]), r2, std::fma(a[1], r, a[0])));
    return std::fma(r2, p, lo) + hi;
}
