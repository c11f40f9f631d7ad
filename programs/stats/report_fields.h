// The rows of the per-player report as tables: every situation of the damage figures and
// every accuracy window, each with the key it has in the JSON documents, CSV columns and
// summaries of kettlewick-stats. Every output walks these tables, so they name the same
// figures in the same order.

#ifndef KETTLEWICK_STATS_REPORT_FIELDS_H_
#define KETTLEWICK_STATS_REPORT_FIELDS_H_

#include <kettlewick.h>

#include <array>

namespace kwstats {

struct SituationField {
    const char* key;
    kettlewick::DamagePair kettlewick::DamageBySituation::*member;
};

// In the order of the report's rows.
inline constexpr std::array<SituationField, 7> kSituations = {{
    {"oneOnOne", &kettlewick::DamageBySituation::oneOnOne},
    {"backSide", &kettlewick::DamageBySituation::backSide},
    {"crossfire", &kettlewick::DamageBySituation::crossfire},
    {"twoVsOne", &kettlewick::DamageBySituation::twoVsOne},
    {"oneVsTwo", &kettlewick::DamageBySituation::oneVsTwo},
    {"total", &kettlewick::DamageBySituation::total},
    {"underFire", &kettlewick::DamageBySituation::underFire},
}};
inline constexpr size_t kTotalSituation = 5;  // index of "total" above

struct WindowField {
    const char* key;
    kettlewick::AccuracyWindow kettlewick::Accuracy::*member;
};

inline constexpr std::array<WindowField, 3> kWindows = {{
    {"overall", &kettlewick::Accuracy::overall},
    {"oneOnOne", &kettlewick::Accuracy::oneOnOne},
    {"underFire", &kettlewick::Accuracy::underFire},
}};

}  // namespace kwstats

#endif  // KETTLEWICK_STATS_REPORT_FIELDS_H_
