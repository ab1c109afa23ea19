#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace keldrun::testsupport {

// A status report made up for measuring, with the settings to collect it.
struct GeneratedReport {
  std::string bytes;
  std::vector<std::string> features;   // every feature of the report, in report order
  std::vector<std::string> locations;  // as written in a configuration
  std::size_t user_lines = 0;
};

// A report with a timestamp line and `feature_count` features, each with a
// heading, a "floating license" line and its share of `user_lines` user lines
// (hosts spread over the locations, some upper-case, some at no location).
GeneratedReport GenerateReport(std::size_t feature_count, std::size_t user_lines);

// Like GenerateReport, with as many user lines as make the report about
// `bytes` long.
GeneratedReport GenerateReportOfSize(std::size_t feature_count, std::size_t bytes);

// Writes the report GenerateReportOfSize(feature_count, bytes) would give to
// `out`, one feature at a time, so that a report of gigabytes takes the
// memory of one feature's lines. False when writing fails.
bool WriteReportOfSize(std::FILE* out, std::size_t feature_count, std::size_t bytes);

}  // namespace keldrun::testsupport
