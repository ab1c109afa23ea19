#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/civil_time.h"
#include "usage/statistics_reader.h"

namespace keldrun::usage {

// Reports more than this far apart leave a gap: an hour without any report.
inline constexpr Minute kGapMinutes = kMinutesPerHour;

struct Gap {
  Minute from, to;  // the reports on either side
};

struct Overview {
  std::optional<Minute> first, last;
  std::size_t reports = 0;
  std::vector<Gap> gaps;  // in time order
  Minute minutesInGaps = 0;
};

struct LocationShare {
  std::string name;
  std::uint64_t users = 0;  // summed over the counted reports
  double share = 0;         // of the users counted at any location; 0 when none
};

struct FeatureSummary {
  std::string name;
  std::size_t reports = 0;     // reports that carried the feature's columns
  std::size_t counted = 0;     // of them with Total and In-Use as numbers
  std::size_t noHeading = 0;   // name cell "0"
  std::size_t unreadable = 0;  // anything else
  // The rest is meaningful only when counted > 0.
  std::uint32_t peakInUse = 0;
  Minute peakFirst = 0, peakLast = 0;
  std::size_t peakReports = 0;
  double averageInUse = 0;  // over the counted reports
  std::uint32_t minTotal = 0, maxTotal = 0;
  // Counted reports with Total > 0 and In-Use >= Total (a license server may
  // report more in use than issued; that is at the limit too).
  std::size_t atLimit = 0;
  double atLimitShare = 0;               // of the counted reports
  std::vector<LocationShare> locations;  // every location of the file
  std::uint64_t usersCounted = 0;
};

Overview SummariseReports(const std::vector<Minute>& reports);
FeatureSummary SummariseFeature(const FeatureSeries& series,
                                const std::vector<std::string>& locations);

}  // namespace keldrun::usage
