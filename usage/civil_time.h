#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/civil_date_time.h"

namespace keldrun::usage {

// A wall-clock time of the license server's status reports as whole minutes since
// 1970-01-01 00:00. The statistics file carries no time zone, so neither does
// this: two times are compared and subtracted as written.
using Minute = std::int64_t;

inline constexpr Minute kMinutesPerHour = 60;
inline constexpr Minute kMinutesPerDay = 24 * kMinutesPerHour;

// Days since 1970-01-01 of a proleptic Gregorian date; the date must exist.
using keldrun::DaysFromCivil;

struct CivilDate {
  int year, month, day;
};
CivilDate CivilFromDays(std::int64_t days);

// The minute of a Date and a Time cell as the collector writes them, read by
// ParseReportDateTime (the seconds are dropped); nullopt where that refuses
// them: such a cell is never guessed at.
std::optional<Minute> ParseCellTimestamp(std::string_view date, std::string_view time);

// The minute of "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (also with "T" between
// date and time), as given on the command line. With only a date, `end_of_day`
// picks its last minute instead of its first. nullopt when malformed.
std::optional<Minute> ParseIsoMinute(std::string_view text, bool end_of_day);

// 1970-01-01, day 0, was a Thursday; the first Monday is day 4. Weeks run
// Monday to Sunday.
inline constexpr std::int64_t kFirstMonday = 4;
// Short German names, Monday first: the index WeekdayOf returns.
inline constexpr const char* kWeekdayNames[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
// 0 = Monday .. 6 = Sunday.
int WeekdayOf(Minute minute);

// "30.04.2008 11:13".
std::string FormatMinute(Minute minute);
// "2008-04-30T11:13:00", ISO 8601 local time as the exports write it.
std::string FormatIsoMinute(Minute minute);
// The day (since 1970-01-01), the date and the minute of the day of `minute`.
Minute DayOf(Minute minute);
CivilDate DateOf(Minute minute);
int MinuteOfDay(Minute minute);
// Calendar months numbered year * 12 + month - 1, so that consecutive months
// are consecutive numbers.
std::int64_t MonthOf(Minute minute);
// The first day (since 1970-01-01) of `month` and the number of its days.
std::int64_t FirstDayOfMonth(std::int64_t month);
int DaysInMonth(std::int64_t month);
// "2026-05".
std::string FormatMonth(std::int64_t month);

// A span of minutes in words: "45 min", "3 h 05 min", "2 T 4 h".
std::string FormatDuration(Minute minutes);

}  // namespace keldrun::usage
