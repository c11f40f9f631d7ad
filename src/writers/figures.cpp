/*
 * Computes derived figures from whole counts and formats them as text. Each calculation returns no
 * value for a zero divisor before dividing, then passes its result through Finite, so a figure
 * made here is either finite or empty.
 */
#include "writers/figures.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "common/log2.h"

namespace kwstats {

namespace {

Figure Finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

Figure PercentOf(int64_t part, int64_t whole) {
    if (whole == 0) return std::nullopt;
    // Converting before multiplying keeps a large count from overflowing int64_t.
    return Finite(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

Figure ReportPercentOf(int32_t part, int32_t whole) {
    if (whole == 0) return std::nullopt;
    return Finite(
        static_cast<double>(static_cast<float>(part) * 100.0f / static_cast<float>(whole)));
}

Figure RatioOf(int64_t numerator, int64_t denominator) {
    if (denominator == 0) return std::nullopt;
    return Finite(static_cast<double>(numerator) / static_cast<double>(denominator));
}

Figure SkillFactor(int64_t given, int64_t received) {
    if (given == 0 || received == 0) return std::nullopt;
    const double ratio = static_cast<double>(given) / static_cast<double>(received);
    // Counts of opposite sign give a negative ratio, which has no logarithm.
    if (!(ratio > 0.0)) return std::nullopt;
    // The project's log2, not the C library's: that one's last bit depends on the processor.
    return Finite(2.0 * kw::Log2(ratio));
}

Figure HitPointsPerSecond(int64_t damage, int64_t firingTimeMs) {
    if (firingTimeMs == 0) return std::nullopt;
    return Finite(static_cast<double>(damage) * 1000.0 / static_cast<double>(firingTimeMs));
}

Figure PerMinute(int64_t count, int64_t milliseconds) {
    // Negative time counts as none too; 30 in 90000 ms gives 20.
    if (milliseconds <= 0) return std::nullopt;
    return Finite(static_cast<double>(count) * 60000.0 / static_cast<double>(milliseconds));
}

std::string FormatFigure(const Figure& figure, const char* format, const char* none) {
    if (!figure) return none;
    // Longer output is cut to 63 characters, still null-terminated.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, *figure);
    return text.data();
}

}  // namespace kwstats
