/*
 * Tests the civil-time helpers that read spreadsheet cell date/time pairs and ISO-style dates into
 * a Minute, format a Minute as day.month.year hour:minute, and convert between day numbers and
 * calendar dates. Most checks parse and then format or round-trip, so a fault in either direction
 * fails a test.
 */
#include "usage/civil_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace keldrun::usage {
namespace {

// Cells: tests/base/report_date_time_test.cpp, with the metrics file's reader.
TEST(CivilTimeTest, CellTimestampsKeepTheMinuteAsWritten) {
  // The cell date is read month first: "04/03/2008" comes out as 3 April.
  EXPECT_EQ(FormatMinute(*ParseCellTimestamp("04/03/2008", "9:02")), "03.04.2008 09:02");
  // Seconds are dropped, not rounded: 23:59:59 stays in minute 23:59.
  EXPECT_EQ(FormatMinute(*ParseCellTimestamp("12/31/1999", "23:59:59")), "31.12.1999 23:59");
}

TEST(CivilTimeTest, ReadsCommandLineDatesWithTheEndOfADayForTo) {
  struct Case {
    const char* text;
    bool end_of_day;
    std::optional<std::string> minute;
  };
  // end_of_day only matters for a bare date, which then ends at 23:59; a given time is kept. The
  // refused rows need two-digit month and day, a day that exists, year-month-day order, minutes
  // with the hour, no seconds, and non-empty text.
  const Case cases[] = {
      {"2008-04-30", false, "30.04.2008 00:00"},
      {"2008-04-30", true, "30.04.2008 23:59"},
      {"2008-04-30 11:13", true, "30.04.2008 11:13"},
      {"2008-04-30T07:05", false, "30.04.2008 07:05"},
      {"1969-12-31 23:59", false, "31.12.1969 23:59"},
      {"2008-4-30", false, std::nullopt},
      {"2008-04-31", false, std::nullopt},
      {"30.04.2008", false, std::nullopt},
      {"2008-04-30 11", false, std::nullopt},
      {"2008-04-30 11:13:00", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Minute> minute = ParseIsoMinute(c.text, c.end_of_day);
    EXPECT_EQ(minute ? std::optional(FormatMinute(*minute)) : std::nullopt, c.minute) << c.text;
  }
}

TEST(CivilTimeTest, DaysRoundTripAcrossCenturiesAndLeapDays) {
  // The span holds 1900 and 2100, which are not leap years, and 2000, which is, so every rule of
  // the calendar is crossed.
  for (std::int64_t day = DaysFromCivil(1900, 1, 1); day <= DaysFromCivil(2100, 12, 31); ++day) {
    const CivilDate date = CivilFromDays(day);
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), day);
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  // 2008 is a leap year, so 28 February and 1 March lie two days apart.
  EXPECT_EQ(DaysFromCivil(2008, 3, 1) - DaysFromCivil(2008, 2, 28), 2);
}

TEST(CivilTimeTest, WeekdaysCountFromMondayOnBothSidesOf1970) {
  // Monday is 0. The minute before day 0 is negative, and its expected 2 shows it falls on the day
  // before day 0, not on day 0 itself.
  const std::pair<const char*, int> cases[] = {
      {"1970-01-01", 3},        // a Thursday
      {"1969-12-29", 0},        // the Monday before
      {"1969-12-31 23:59", 2},  // a minute before day 0
      {"2026-05-10", 6},        // a Sunday
  };
  for (const auto& [text, weekday] : cases) {
    EXPECT_EQ(WeekdayOf(*ParseIsoMinute(text, false)), weekday) << text;
  }
}

}  // namespace
}  // namespace keldrun::usage
