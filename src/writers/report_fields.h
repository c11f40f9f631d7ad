// The rows of the per-player report as tables: every situation of the damage figures and
// every accuracy window, each with the key it has in the JSON documents, CSV columns and
// summaries of kettlewick-stats. Every output walks these tables, so they name the same
// figures in the same order.

#ifndef KETTLEWICK_WRITERS_REPORT_FIELDS_H_
#define KETTLEWICK_WRITERS_REPORT_FIELDS_H_

#include <kettlewick.h>

#include <array>

namespace kwstats {

struct SituationField {
    const char* key;
    const char* label;  // as the text report names the row
    kettlewick::DamagePair kettlewick::DamageBySituation::*member;
};

// In the order of the report's rows.
inline constexpr std::array<SituationField, 7> kSituations = {{
    {"oneOnOne",  "1on1",       &kettlewick::DamageBySituation::oneOnOne},
    {"backSide",  "back/side",  &kettlewick::DamageBySituation::backSide},
    {"crossfire", "crossfire",  &kettlewick::DamageBySituation::crossfire},
    {"twoVsOne",  "2vs1",       &kettlewick::DamageBySituation::twoVsOne},
    {"oneVsTwo",  "1vs2",       &kettlewick::DamageBySituation::oneVsTwo},
    {"total",     "total",      &kettlewick::DamageBySituation::total},
    {"underFire", "under fire", &kettlewick::DamageBySituation::underFire},
}};
inline constexpr size_t kTotalSituation = 5;  // index of "total" above

struct WindowField {
    const char* key;
    const char* label;  // as the text report names the row, without "acc."
    kettlewick::AccuracyWindow kettlewick::Accuracy::*member;
};

inline constexpr std::array<WindowField, 3> kWindows = {{
    {"overall",   "overall",    &kettlewick::Accuracy::overall},
    {"oneOnOne",  "1on1",       &kettlewick::Accuracy::oneOnOne},
    {"underFire", "under fire", &kettlewick::Accuracy::underFire},
}};

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_REPORT_FIELDS_H_
