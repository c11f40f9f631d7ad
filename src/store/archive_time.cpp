// Dates of the archive: days given on the command line, times as ISO 8601, ISO weeks, and
// the date at the start of a demo's file name, read in the recording machine's zone.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "common/civil_date.h"
#include "store/archive.h"

namespace kwstore {

namespace {

using kw::CivilDate;
using kw::CivilFromDays;
using kw::DaysFromCivil;

// C++ division rounds toward zero, this rounds down: -1 ms falls in day -1, not day 0. The divisor
// must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Checks the length first, so callers may ask beyond the end of the text. After a failure value
// may hold a partial number and must not be used.
bool Digits(std::string_view text, size_t at, size_t count, int64_t& value) {
    if (text.size() < at + count) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// A month's length is the distance between its first day and that of the next month, so leap years
// need no table: February 2024 gives 29. December borrows January of the next year.
bool ValidDate(int64_t year, int64_t month, int64_t day) {
    if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
    const int64_t next =
        month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
    return day <= next - DaysFromCivil(year, month, 1);
}

// The C library reads a time zone from TZ, for the whole process: one caller at a time.
std::mutex timeZoneMutex;

}  // namespace

// Takes exactly the form 2024-03-05 and gives the start of that day in UTC. The length test must
// come first, since the characters at 4 and 7 are read right after it.
std::optional<int64_t> ParseDay(std::string_view text) {
    int64_t year, month, day;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, year) ||
        !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) || !ValidDate(year, month, day))
        return std::nullopt;
    return DaysFromCivil(year, month, day) * kDayMs;
}

// Rounds down to the whole second, also before 1970: -1 gives 1969-12-31T23:59:59Z.
std::string IsoTime(int64_t ms) {
    const int64_t days = FloorDiv(ms, kDayMs);
    const int64_t inDay = ms - days * kDayMs;
    const CivilDate date = CivilFromDays(days);
    char text[160];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(date.year), static_cast<long long>(date.month),
                  static_cast<long long>(date.day), static_cast<long long>(inDay / 3600000),
                  static_cast<long long>(inDay / 60000 % 60),
                  static_cast<long long>(inDay / 1000 % 60));
    return text;
}

std::string IsoWeek(int64_t ms) {
    const int64_t days = FloorDiv(ms, kDayMs);
    // Day 0, 1970-01-01, was a Thursday: 0 + 3 gives 3, counted from Monday as 0.
    const int64_t weekday = FloorDiv(days + 3, 1) - FloorDiv(days + 3, 7) * 7;  // 0 = Monday
    // The week belongs to the year of its Thursday.
    const int64_t thursday = days - weekday + 3;
    // The year printed is the Thursday's, not the given day's: Friday 2021-01-01 has its Thursday
    // on 2020-12-31, day 365 counted from 0, so 365 / 7 + 1 gives 2020-W53.
    const CivilDate date = CivilFromDays(thursday);
    const int64_t week = (thursday - DaysFromCivil(date.year, 1, 1)) / 7 + 1;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-W%02lld", static_cast<long long>(date.year),
                  static_cast<long long>(week));
    return text;
}

// An empty name stands for the process's own zone, as DateFromFileName reads it, and like UTC
// needs no zone file.
bool IsKnownTimeZone(const std::string& timezone) {
    if (timezone.empty() || timezone == "UTC") return true;
    // A zone is a name of the system's zone files: letters, digits and _+-/, never "..",
    // so that it cannot name another file.
    for (const char c : timezone) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-' || c == '/';
        if (!allowed) return false;
    }
    if (timezone.find("..") != std::string::npos || timezone.front() == '/') return false;
    struct stat info {};
    // A directory of zones, such as Europe, exists too but is no zone, hence the test for a
    // regular file.
    return ::stat(("/usr/share/zoneinfo/" + timezone).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads a start such as 2024-03-05-142530; whatever follows is ignored unless it is a digit. An
// unknown zone is not noticed here, so check it with IsKnownTimeZone first.
std::optional<int64_t> DateFromFileName(std::string_view fileName, const std::string& timezone) {
    int64_t year, month, day, hour, minute, second;
    if (fileName.size() < 17 || fileName[4] != '-' || fileName[7] != '-' || fileName[10] != '-' ||
        !Digits(fileName, 0, 4, year) || !Digits(fileName, 5, 2, month) ||
        !Digits(fileName, 8, 2, day) || !Digits(fileName, 11, 2, hour) ||
        !Digits(fileName, 13, 2, minute) || !Digits(fileName, 15, 2, second) ||
        !ValidDate(year, month, day) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // A seventh digit means the run of digits is not a plain time of day.
    if (fileName.size() > 17 && fileName[17] >= '0' && fileName[17] <= '9') return std::nullopt;
    // UTC is plain arithmetic and needs neither the lock nor TZ: 1970-01-02-000010 gives (86400 +
    // 10) * 1000.
    if (timezone == "UTC")
        return (DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) *
               1000;
    std::tm local{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = static_cast<int>(month - 1);
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = static_cast<int>(hour);
    local.tm_min = static_cast<int>(minute);
    local.tm_sec = static_cast<int>(second);
    // Lets mktime decide whether summer time applied on that date.
    local.tm_isdst = -1;
    // Taken for the process's own zone as well, since mktime would otherwise read a TZ that
    // another call has set for a moment.
    const std::lock_guard<std::mutex> lock(timeZoneMutex);
    std::time_t seconds;
    if (timezone.empty()) {
        seconds = std::mktime(&local);
    } else {
        const char* previous = std::getenv("TZ");
        // Copied because setenv may invalidate the pointer from getenv; afterwards previous only
        // tells whether TZ was set.
        const std::string saved = previous != nullptr ? previous : "";
        ::setenv("TZ", timezone.c_str(), 1);
        ::tzset();
        seconds = std::mktime(&local);
        // An unset TZ and an empty one mean different zones, so an unset one is removed again
        // instead of being set to empty.
        if (previous != nullptr) {
            ::setenv("TZ", saved.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // mktime reports failure as -1.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(seconds) * 1000;
}

}  // namespace kwstore
