/*
 * Summarises a run of report minutes and one feature's series in single passes. SummariseReports
 * records every step between consecutive reports larger than kGapMinutes as a gap.
 * SummariseFeature tallies block states, then over counted reports only tracks the In-Use peak,
 * the Total range, at-limit reports and per-location users, deriving averages and shares at the
 * end.
 */
#include "usage/usage_summary.h"

namespace keldrun::usage {

Overview SummariseReports(const std::vector<Minute>& reports) {
  Overview overview;
  overview.reports = reports.size();
  if (reports.empty()) return overview;
  overview.first = reports.front();
  overview.last = reports.back();
  // Expects the minutes in ascending order; each gap is the pair of reports on either side.
  for (std::size_t i = 1; i < reports.size(); ++i) {
    if (reports[i] - reports[i - 1] > kGapMinutes) {
      overview.gaps.push_back({reports[i - 1], reports[i]});
      overview.minutesInGaps += reports[i] - reports[i - 1];
    }
  }
  return overview;
}

FeatureSummary SummariseFeature(const FeatureSeries& series,
                                const std::vector<std::string>& locations) {
  FeatureSummary summary;
  summary.name = series.name;
  summary.reports = series.minute.size();
  for (const std::string& location : locations) {
    summary.locations.emplace_back();
    summary.locations.back().name = location;
  }
  std::uint64_t inUseSum = 0;
  // users is flat: report r owns the stride entries starting at r * stride.
  const std::size_t stride = locations.size();
  for (std::size_t r = 0; r < series.minute.size(); ++r) {
    if (series.state[r] == BlockState::kNoHeading) ++summary.noHeading;
    if (series.state[r] == BlockState::kUnreadable) ++summary.unreadable;
    if (series.state[r] != BlockState::kCounted) continue;
    const std::uint32_t total = series.total[r];
    const std::uint32_t inUse = series.inUse[r];
    // A higher peak resets peakReports to 0 so the check below counts it as 1. For In-Use 5, 7, 7,
    // peakFirst is the second report, peakLast the third, and peakReports is 2.
    if (summary.counted == 0 || inUse > summary.peakInUse) {
      summary.peakInUse = inUse;
      summary.peakFirst = series.minute[r];
      summary.peakReports = 0;
    }
    if (inUse == summary.peakInUse) {
      summary.peakLast = series.minute[r];
      ++summary.peakReports;
    }
    if (summary.counted == 0 || total < summary.minTotal) summary.minTotal = total;
    if (summary.counted == 0 || total > summary.maxTotal) summary.maxTotal = total;
    // A Total of 0 never counts as at the limit.
    if (total > 0 && inUse >= total) ++summary.atLimit;
    inUseSum += inUse;
    ++summary.counted;
    for (std::size_t i = 0; i < stride; ++i) {
      summary.locations[i].users += series.users[r * stride + i];
      summary.usersCounted += series.users[r * stride + i];
    }
  }
  // Without counted reports the averages and shares stay 0 rather than dividing by zero.
  if (summary.counted > 0) {
    summary.averageInUse = static_cast<double>(inUseSum) / static_cast<double>(summary.counted);
    summary.atLimitShare =
        static_cast<double>(summary.atLimit) / static_cast<double>(summary.counted);
  }
  if (summary.usersCounted > 0) {
    for (LocationShare& location : summary.locations) {
      location.share =
          static_cast<double>(location.users) / static_cast<double>(summary.usersCounted);
    }
  }
  return summary;
}

}  // namespace keldrun::usage
