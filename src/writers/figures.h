// The derived figures of kettlewick-stats: percentages, ratios and rates computed from
// whole counts when they are printed, in double precision.
//
// A figure with no meaning (a ratio over zero, the logarithm of zero) has no value:
// std::nullopt, written as JSON null, an empty CSV field or "-" in a table.

#ifndef KETTLEWICK_WRITERS_FIGURES_H_
#define KETTLEWICK_WRITERS_FIGURES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace kwstats {

using Figure = std::optional<double>;

// part * 100 / whole; none when whole is 0.
Figure PercentOf(int64_t part, int64_t whole);

// numerator / denominator; none when the denominator is 0.
Figure RatioOf(int64_t numerator, int64_t denominator);

// part * 100 / whole as the kettlewick text report computes its accuracy columns: in
// single precision, so that one decimal of it shows the digits the report prints. None
// when whole is 0.
Figure ReportPercentOf(int32_t part, int32_t whole);

// Twice the base-2 logarithm of given / received; none when either is 0 or the ratio is
// not positive.
Figure SkillFactor(int64_t given, int64_t received);

// Damage per second of firing: damage * 1000 / firingTimeMs; none without firing time.
Figure HitPointsPerSecond(int64_t damage, int64_t firingTimeMs);

// A count per minute of play: count * 60000 / milliseconds; none without time in play.
Figure PerMinute(int64_t count, int64_t milliseconds);

// The figure printed with a printf format for one double ("%.1f"), or `none` without a
// value.
std::string FormatFigure(const Figure& figure, const char* format, const char* none);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_FIGURES_H_
