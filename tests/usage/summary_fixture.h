#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/decide/report_result.h"
#include "usage/read/statistics_reader.h"
#include "usage/render/html_page.h"
#include "usage/render/summary_json.h"

// A small statistics file whose figures are worked out by hand in
// usage_aggregate_test.cpp and html_page_test.cpp. Monday 2026-05-04, a
// sample every quarter hour with an hour and a half without samples between
// 8:30 and 10:00.
namespace keldrun::usage::fixtures {

inline constexpr char kSummaryFile[] =
    "Date;Time;featA;Total;In-Use;muc;ham;featB;Total;In-Use;muc;ham;0\r\n"
    "5/4/2026;8:00;featA;4;1;1;0;featB;2;0;0;0;0\r\n"
    "5/4/2026;8:15;featA;4;4;2;1;featB;2;2;1;1;0\r\n"
    "5/4/2026;8:30;featA;4;3;1;1;0;0;0;0;0;0\r\n"  // no heading for featB
    "5/4/2026;10:00;featA;4;4;3;1;featB;2;1;0;1;0\r\n"
    "5/4/2026;10:15;featA;;3;5;5;featB;1;1;0;1;0\r\n"    // featA's Total missing
    "5/4/2026;10:30;featA;4;4;2;2;featB;2;3;1;1;0\r\n";  // featB over its Total

// Reads `file` as the statistics file `name` into `usage`.
inline void ReadInto(UsageAggregate& usage, const std::string& name, const std::string& file,
                     const ReadOptions& options = {}) {
  StatisticsReader reader(options, usage.Open(name));
  reader.Feed(file);
  reader.Finish();
  usage.Close(reader);
}

// The page and the summary of `usage`, each rendered from its result as
// keldrun-report does.
inline std::string Page(const UsageAggregate& usage, ReportSettings settings = {},
                        const PageLimits& limits = {}) {
  return RenderPage(BuildResult(usage, std::move(settings)), limits);
}
inline std::string Summary(const UsageAggregate& usage, ReportSettings settings = {}) {
  return SummaryJson(BuildResult(usage, std::move(settings)));
}

// A file of feature "f": a sample a minute from 08:00 to 17:59 on `days`
// weekdays from Monday 2026-05-04, with the Total and In-Use `at` gives for
// (day, minute of the hour). With the default working time every sample is
// in one of its whole hours.
inline std::string OfficeFile(int days, std::pair<std::uint32_t, std::uint32_t> (*at)(int, int)) {
  std::string file = "Date;Time;f;Total;In-Use;0\r\n";
  for (int day = 0; day < days; ++day) {
    for (int minute = 8 * 60; minute < 18 * 60; ++minute) {
      const auto [total, in_use] = at(day, minute % 60);
      file += "5/" + std::to_string(4 + day) + "/2026;" + std::to_string(minute / 60) + ":" +
              (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) + ";f;" +
              std::to_string(total) + ";" + std::to_string(in_use) + ";0\r\n";
    }
  }
  return file;
}

// One seat, busy in the first quarter of each hour: the loss model's
// hand-checked case (see loss_model_test.cpp).
inline std::pair<std::uint32_t, std::uint32_t> QuarterOfEachHour(int, int minute) {
  return {1, minute < 15 ? 1 : 0};
}

}  // namespace keldrun::usage::fixtures
