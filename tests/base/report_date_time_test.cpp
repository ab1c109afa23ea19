// The date and time of a report read by its three readers with one table:
// the rule itself, the metrics file's report time and keldrun-report's cells.
// Each must take and refuse the same texts and find the same moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "base/civil_date_time.h"
#include "metrics/exposition.h"
#include "usage/civil_time.h"

namespace keldrun {
namespace {

TEST(ReportDateTimeTest, MetricsAndReportReadTheSameTextsAsTheSameMoment) {
  struct Case {
    const char* date;
    const char* time;
    std::optional<std::int64_t> utc_seconds;  // nullopt: refused
  };
  const Case cases[] = {
      {"4/30/2008", "11:13", 1209553980},
      {"04/03/2008", "9:02", 1207213320},
      {"4/30/2008", "0:07", 1209514020},
      // Seconds are part of the moment; keldrun-report keeps the minute.
      {"4/30/2008", "11:13:45", 1209554025},
      {"12/31/1999", "23:59:59", 946684799},
      {"12/31/1999", "23:59", 946684740},
      {"2/29/2000", "0:00", 951782400},
      {"2/29/2008", "0:00", 1204243200},
      {"1/1/1970", "0:00", 0},
      {"12/31/9999", "23:59", 253402300740},
      // Dates that are not on the calendar.
      {"2/29/1900", "0:00", std::nullopt},
      {"2/29/2009", "0:00", std::nullopt},
      {"4/31/2008", "11:13", std::nullopt},
      {"0/1/2008", "11:13", std::nullopt},
      {"13/1/2008", "11:13", std::nullopt},
      {"4/0/2008", "11:13", std::nullopt},
      {"12/31/1969", "23:59", std::nullopt},  // older than any report
      // Numbers of the wrong length.
      {"4/30/08", "11:13", std::nullopt},
      {"4/30/02008", "11:13", std::nullopt},
      {"4/30/20081", "11:13", std::nullopt},
      {"004/30/2008", "11:13", std::nullopt},
      {"99999999999/1/2008", "11:13", std::nullopt},
      {"4/30/2008", "111:13", std::nullopt},
      {"4/30/2008", "011:13", std::nullopt},
      {"4/30/2008", "11:5", std::nullopt},
      {"4/30/2008", "11:13:4", std::nullopt},
      // Times that do not exist.
      {"4/30/2008", "24:00", std::nullopt},
      {"4/30/2008", "11:60", std::nullopt},
      {"4/30/2008", "11:13:60", std::nullopt},
      // Anything around or instead of the numbers.
      {"4/30/2008 ", "11:13", std::nullopt},
      {" 4/30/2008", "11:13", std::nullopt},
      {"+4/30/2008", "11:13", std::nullopt},
      {"4/30/-2008", "11:13", std::nullopt},
      {"4/30/2008x", "11:13", std::nullopt},
      {"4-30-2008", "11:13", std::nullopt},
      {"4/30", "11:13", std::nullopt},
      {"4/30/2008", "1113", std::nullopt},
      {"4/30/2008", "11:13 AM", std::nullopt},
      {"4/30/2008", "11:13:", std::nullopt},
      {"4/30/2008", "", std::nullopt},
      {"", "11:13", std::nullopt},
      {"", "", std::nullopt},  // a report without timestamp line
  };
  for (const Case& c : cases) {
    const std::optional<CivilDateTime> parsed = ParseReportDateTime(c.date, c.time);
    EXPECT_EQ(parsed ? std::optional(SecondsFromCivil(*parsed)) : std::nullopt, c.utc_seconds)
        << "rule: " << c.date << " " << c.time;
    EXPECT_EQ(ReportTimestampSeconds(c.date, c.time, 0), c.utc_seconds)
        << "metrics: " << c.date << " " << c.time;
    const std::optional<usage::Minute> minute = usage::ParseCellTimestamp(c.date, c.time);
    EXPECT_EQ(minute, c.utc_seconds ? std::optional(*c.utc_seconds / 60) : std::nullopt)
        << "keldrun-report: " << c.date << " " << c.time;
  }
}

}  // namespace
}  // namespace keldrun
