// The per-player report printed at the end of a demo: the server and modification lines,
// then one block of damage and accuracy figures for every player seen in team 1 or 2.

#ifndef KETTLEWICK_REPORT_REPORT_H_
#define KETTLEWICK_REPORT_REPORT_H_

#include <cstdint>

#include "stats/tally.h"

namespace kw {

void Report_Print();

// showsNoSkill is 1 for the rows that leave the skill factor column empty.
void Report_PrintDamageRow(const char* label, const DamagePair& pair, const DamagePair& total,
                           int32_t showsNoSkill);

void Report_PrintAccuracyRow(const char* label, const AccuracyTally& tally);

// Twice the base-2 logarithm of given / received, in single precision; 0 when nothing
// was received.
float Report_SkillFactor(int32_t given, int32_t received);

}  // namespace kw

#endif  // KETTLEWICK_REPORT_REPORT_H_
