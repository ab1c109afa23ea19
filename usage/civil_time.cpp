/*
 * Converts between the Minute count and calendar dates, parses report cells and command-line
 * dates, and formats minutes, durations and months as text. Every conversion passes through a day
 * number: DayOf splits a minute by floor division, CivilFromDays turns the day into a date, and
 * DaysFromCivil goes back. Floor division is used throughout, so minutes and months before 1970
 * still get the right day, weekday and year.
 */
#include "usage/civil_time.h"

#include "base/civil_date_time.h"

#include <cstdio>

namespace keldrun::usage {
namespace {

// Command-line dates: 1900 and later, so that a mistyped century is refused.
bool ValidDate(int year, int month, int day) {
  return year >= 1900 && DateExists(year, month, day);
}

// "H:MM" (hour with one or two digits); the whole text must be used up.
std::optional<Minute> ParseClock(std::string_view text) {
  const auto hour = TakeNumber(text, 1, 2);
  if (!hour || !TakeChar(text, ':')) return std::nullopt;
  const auto minute = TakeNumber(text, 2, 2);
  if (!minute) return std::nullopt;
  if (!text.empty() || *hour > 23 || *minute > 59) return std::nullopt;
  return *hour * kMinutesPerHour + *minute;
}

}  // namespace

CivilDate CivilFromDays(std::int64_t days) {
  // Days are regrouped into 400-year eras of 146097 days. Each year is taken to start in March, so
  // the leap day falls at its end. mp counts months from March, which is why mp 10 and 11 become
  // January and February and add one to the year. Traced for day 0: era 4, doe 135080, yoe 369,
  // doy 306, mp 10, giving 1970-01-01.
  days += 719468;
  // Subtracting 146096 first makes the division floor for negative counts, so such days fall into
  // era -1, not era 0.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

std::optional<Minute> ParseCellTimestamp(std::string_view date, std::string_view time) {
  const std::optional<CivilDateTime> cell = ParseReportDateTime(date, time);
  if (!cell) return std::nullopt;
  // The time cell's seconds are never added, so 11:13:59 and 11:13:00 are the same minute.
  return DaysFromCivil(cell->year, cell->month, cell->day) * kMinutesPerDay +
         cell->hour * kMinutesPerHour + cell->minute;
}

std::optional<Minute> ParseIsoMinute(std::string_view text, bool end_of_day) {
  const auto year = TakeNumber(text, 4, 4);
  if (!year || !TakeChar(text, '-')) return std::nullopt;
  const auto month = TakeNumber(text, 2, 2);
  if (!month || !TakeChar(text, '-')) return std::nullopt;
  const auto day = TakeNumber(text, 2, 2);
  if (!day || !ValidDate(*year, *month, *day)) return std::nullopt;
  const Minute midnight = DaysFromCivil(*year, *month, *day) * kMinutesPerDay;
  // A date alone with end_of_day gives 23:59 of that day, so a --to date covers the whole day.
  // Once a clock time is given, end_of_day has no effect.
  if (text.empty()) return end_of_day ? midnight + kMinutesPerDay - 1 : midnight;
  if (!TakeChar(text, ' ') && !TakeChar(text, 'T')) return std::nullopt;
  const auto clock = ParseClock(text);
  if (!clock) return std::nullopt;
  return midnight + *clock;
}

Minute DayOf(Minute minute) {
  // Floor division: minute -1 gives (-1 - 1440 + 1) / 1440 = -1, the day before 1970-01-01, where
  // plain division would give 0.
  return minute >= 0 ? minute / kMinutesPerDay : (minute - kMinutesPerDay + 1) / kMinutesPerDay;
}

CivilDate DateOf(Minute minute) { return CivilFromDays(DayOf(minute)); }

int MinuteOfDay(Minute minute) { return static_cast<int>(minute - DayOf(minute) * kMinutesPerDay); }

std::string FormatMinute(Minute minute) {
  const CivilDate date = DateOf(minute);
  const int in_day = MinuteOfDay(minute);
  char text[48];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", date.day, date.month, date.year,
                in_day / 60, in_day % 60);
  return text;
}

int WeekdayOf(Minute minute) {
  // The correction is needed because % keeps a negative sign. Day 0 gives (0 - 4) % 7 = -4, raised
  // to 3, Thursday; day 4 gives 0, Monday.
  const std::int64_t since_monday = (DayOf(minute) - kFirstMonday) % 7;
  return static_cast<int>(since_monday < 0 ? since_monday + 7 : since_monday);
}

std::string FormatIsoMinute(Minute minute) {
  const CivilDate date = DateOf(minute);
  const int in_day = MinuteOfDay(minute);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00", date.year, date.month, date.day,
                in_day / 60, in_day % 60);
  return text;
}

std::string FormatDuration(Minute minutes) {
  char text[48];
  // Beyond a day the leftover minutes are dropped: 1500 gives "1 T 1 h", and 185 gives "3 h 05
  // min".
  if (minutes < kMinutesPerHour) {
    std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(minutes));
  } else if (minutes < kMinutesPerDay) {
    std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld T %lld h",
                  static_cast<long long>(minutes / kMinutesPerDay),
                  static_cast<long long>(minutes % kMinutesPerDay / 60));
  }
  return text;
}

std::int64_t MonthOf(Minute minute) {
  const CivilDate date = DateOf(minute);
  return static_cast<std::int64_t>(date.year) * 12 + date.month - 1;
}

std::int64_t FirstDayOfMonth(std::int64_t month) {
  // Floor division again: month -1 gives year -1 and month index 11, December of year -1.
  const std::int64_t year = month >= 0 ? month / 12 : (month - 11) / 12;
  return DaysFromCivil(static_cast<int>(year), static_cast<int>(month - year * 12) + 1, 1);
}

int DaysInMonth(std::int64_t month) {
  return static_cast<int>(FirstDayOfMonth(month + 1) - FirstDayOfMonth(month));
}

std::string FormatMonth(std::int64_t month) {
  const std::int64_t year = month >= 0 ? month / 12 : (month - 11) / 12;
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02d", static_cast<long long>(year),
                static_cast<int>(month - year * 12) + 1);
  return text;
}

}  // namespace keldrun::usage
