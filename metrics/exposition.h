#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/warning_kinds.h"

namespace keldrun {

// Why a cycle, or the metrics file itself, failed; one counter each.
enum class FailureKind : std::size_t {
  kReportUnreadable,      // the report could not be read (it stays)
  kReportVanished,        // gone between the look-up and the read
  kStatisticsUnwritable,  // the line could not be appended (the report stays)
  kReportNotDeleted,      // line appended, report not deleted or not read again
  kMetricsUnwritable,     // the metrics file could not be replaced
};
inline constexpr std::size_t kFailureKindCount = 5;


// One counted feature as the latest collected report gave it.
struct FeatureFigures {
  std::string name;  // as configured
  // False when the report had no heading for the feature; its other figures
  // are then not written.
  bool reported = false;
  // Total and In-Use; nullopt when the report's text is not a whole number.
  std::optional<std::uint64_t> issued, in_use;
  std::vector<std::uint64_t> users;  // per configured location, in order
};

// Everything the metrics file shows, kept in RunState across cycles.
struct MetricsFigures {
  std::uint64_t reports_collected = 0;
  std::array<std::uint64_t, kFailureKindCount> failures{};
  std::array<bool, kWarningKindCount> warnings{};  // by WarningKind: one gauge each
  std::int64_t start_seconds = 0;                     // Unix seconds
  std::optional<std::int64_t> collected_seconds;       // latest line appended
  std::optional<std::int64_t> report_timestamp_seconds;  // latest report's own time
  std::vector<std::string> locations;                  // as configured
  // Counted features of the latest collected report; empty before the first.
  std::vector<FeatureFigures> features;
};

// The Prometheus text exposition of `figures`: every metric with "# HELP"
// and "# TYPE", names prefixed "keldrun_", UTF-8, LF line ends, the last line
// ended too, no timestamps (node_exporter's textfile collector refuses them).
// A feature or location whose label comes out equal to an earlier one's is
// left out, so no series is written twice.
std::string BuildExposition(const MetricsFigures& figures, std::string_view version);

// `bytes` as the inside of a quoted label value: backslash, double quote and
// line feed escaped, well-formed UTF-8 kept, and every other byte taken as
// the Latin-1 character of that value (so names in a Western 8-bit code page
// read right, and every byte sequence gives valid UTF-8).
std::string EscapeLabelValue(std::string_view bytes);

// Unix seconds of a report's date and time (as ParseReportDateTime reads
// them), read as local time that is `utc_offset_seconds` ahead of UTC;
// nullopt where ParseReportDateTime refuses them.
std::optional<std::int64_t> ReportTimestampSeconds(std::string_view date, std::string_view time,
                                                   std::int64_t utc_offset_seconds);

}  // namespace keldrun
