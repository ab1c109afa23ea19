#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace keldrun {

// A date and a time of day on the proleptic Gregorian calendar, in no time
// zone of its own.
struct CivilDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

// Takes `min_digits` to `max_digits` decimal digits from the front of
// `text` and their value; a further digit right after them is refused
// (nullopt, `text` untouched), so that no number is read in part.
std::optional<int> TakeNumber(std::string_view& text, std::size_t min_digits,
                              std::size_t max_digits);

// Takes `c` from the front of `text`; false, `text` untouched, when it is
// not there.
bool TakeChar(std::string_view& text, char c);

// True when the date is on the calendar (2/29 only in leap years).
bool DateExists(int year, int month, int day);

// Days since 1970-01-01 of a date that exists (negative before it).
std::int64_t DaysFromCivil(int year, int month, int day);

// Seconds since 1970-01-01 00:00:00 of `time` read as UTC; with a local
// time's fields, minus the Unix seconds of the same moment, this gives the
// local UTC offset.
std::int64_t SecondsFromCivil(const CivilDateTime& time);

// The one rule for the date and time a report's timestamp line gives, which
// the collector copies unchanged into the Date and Time cells of the
// statistics file and into the metrics file's report time, and which
// keldrun-report reads back from those cells:
//  - the date "M/D/YYYY": month and day of one or two digits, the year of
//    exactly four, from 1970 (no report is older than the Unix clock its
//    server counts with);
//  - the time "H:MM" or "H:MM:SS": the hour of one or two digits, minutes
//    and seconds of two;
//  - nothing else: no blank, sign or further digit, and only dates that
//    exist. Anything else is nullopt and never guessed at (a two-digit
//    year, 2/30/2009, "11:13 AM").
std::optional<CivilDateTime> ParseReportDateTime(std::string_view date, std::string_view time);

}  // namespace keldrun
