#pragma once

#include <string>

#include "usage/statistics_reader.h"
#include "usage/usage_aggregate.h"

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

}  // namespace keldrun::usage::fixtures
