/*
 * Parses a report's M/D/YYYY date and H:MM or H:MM:SS time, and turns a civil date and time into
 * days or seconds since 1970-01-01. Parsing works through two cursor helpers, TakeNumber and
 * TakeChar, which move the front of a string_view only when they succeed. ParseReportDateTime
 * calls them in field order, so each step sees the text the one before left behind. Whether the
 * date exists and whether the time fields are in range is checked only once every field has been
 * read.
 */
#include "base/civil_date_time.h"

namespace keldrun {

std::optional<int> TakeNumber(std::string_view& text, std::size_t min_digits,
                              std::size_t max_digits) {
  std::size_t digits = 0;
  int value = 0;
  while (digits < text.size() && digits < max_digits && text[digits] >= '0' &&
         text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits < min_digits) return std::nullopt;
  // The text is shortened only after both checks pass, so a refused number leaves `text` as it
  // was; "12345" with max_digits 4 is refused rather than read as 1234 with "5" left over.
  if (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool DateExists(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // Gregorian leap rule: 2008 and 2000 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

std::int64_t DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's days_from_civil: years counted from March, so that
  // February ends a year.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Floor division for negative years: y = -1 gives era -1, while plain division would give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y=1969, era=4, yoe=369, doy=(153*10+2)/5=306,
  // doe=134685+92-3+306=135080, and 4*146097+135080=719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

std::int64_t SecondsFromCivil(const CivilDateTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600LL +
         time.minute * 60LL + time.second;
}

std::optional<CivilDateTime> ParseReportDateTime(std::string_view date, std::string_view time) {
  const auto month = TakeNumber(date, 1, 2);
  if (!month || !TakeChar(date, '/')) return std::nullopt;
  const auto day = TakeNumber(date, 1, 2);
  if (!day || !TakeChar(date, '/')) return std::nullopt;
  const auto year = TakeNumber(date, 4, 4);
  if (!year || !date.empty() || *year < 1970 || !DateExists(*year, *month, *day)) {
    return std::nullopt;
  }
  const auto hour = TakeNumber(time, 1, 2);
  if (!hour || !TakeChar(time, ':')) return std::nullopt;
  const auto minute = TakeNumber(time, 2, 2);
  if (!minute) return std::nullopt;
  // Seconds are optional and default to 0. A ':' followed by anything other than two digits sets
  // `second` to nullopt, which the next check refuses.
  std::optional<int> second = 0;
  if (TakeChar(time, ':')) second = TakeNumber(time, 2, 2);
  // TakeNumber accepts any value of the allowed digit count, so ranges are checked here: "24:00"
  // reads hour 24 and is refused.
  if (!second || !time.empty() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return CivilDateTime{*year, *month, *day, *hour, *minute, *second};
}

}  // namespace keldrun
