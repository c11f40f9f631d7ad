// Days since 1970-01-01 of dates of the proleptic Gregorian calendar, and back: integer
// arithmetic only, for any year, so that every build reads and writes dates alike.

#ifndef KETTLEWICK_COMMON_CIVIL_DATE_H_
#define KETTLEWICK_COMMON_CIVIL_DATE_H_

#include <cstdint>

namespace kw {

struct CivilDate {
    int64_t year, month, day;  // month 1..12, day 1..31
};

// The day number of a date (month 1..12, day 1..31; not checked).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);

// The date of a day number.
CivilDate CivilFromDays(int64_t days);

}  // namespace kw

#endif  // KETTLEWICK_COMMON_CIVIL_DATE_H_
