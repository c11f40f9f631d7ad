// The per-player report printed at the end of a demo: the server and modification lines,
// then one block of damage and accuracy figures for every player seen in team 1 or 2.
//
// The report is text made from a played match (kettlewick::Match); it reads nothing else.

#ifndef KETTLEWICK_REPORT_REPORT_H_
#define KETTLEWICK_REPORT_REPORT_H_

#include <cstdint>
#include <string>

#include "kettlewick.h"

namespace kw {

// Appends the whole report for the match to `out`.
void Report_Print(std::string& out, const kettlewick::Match& match);

// One damage row. showsNoSkill is 1 for the rows that leave the skill factor column empty.
void Report_PrintDamageRow(std::string& out, const char* label,
                           const kettlewick::DamagePair& pair,
                           const kettlewick::DamagePair& total, int32_t showsNoSkill);

// One accuracy row.
void Report_PrintAccuracyRow(std::string& out, const char* label,
                             const kettlewick::AccuracyWindow& window);

// Twice the base-2 logarithm of given / received, in single precision; 0 when nothing
// was received.
float Report_SkillFactor(int32_t given, int32_t received);

}  // namespace kw

#endif  // KETTLEWICK_REPORT_REPORT_H_
