#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usage/civil_time.h"
#include "usage/statistics_reader.h"

namespace keldrun::usage {

// One drawn point of a feature's chart, standing for one or more counted
// reports that fall into the same slice of the time axis.
struct ChartColumn {
  Minute minute = 0;                 // of the report with the highest In-Use in the slice
  std::uint32_t inUse = 0;           // highest In-Use in the slice: peaks are never thinned away
  std::uint32_t total = 0;           // highest Total in the slice
  std::vector<std::uint32_t> users;  // per location, of the report with the most users
  bool breakBefore = false;          // the line is interrupted before this column
};

// Thins the counted reports of `series` to at most `columns` points between
// `from` and `to` (inclusive). Files with fewer counted reports give one
// column per report. The line breaks before a column when more than an hour
// lies between it and the report before, or when a report in between had no
// usable data for the feature.
std::vector<ChartColumn> ThinSeries(const FeatureSeries& series, std::size_t locationCount,
                                    Minute from, Minute to, std::size_t columns);

// An inline SVG time chart of In-Use (line) against Total (dashed line) with
// the users per location stacked below, for the columns of ThinSeries.
// `locations` names the stacks; text is expected as UTF-8.
std::string RenderChartSvg(const std::vector<ChartColumn>& columns,
                           const std::vector<std::string>& locations, Minute from, Minute to);

// Fill colour of the stack of location `index`; opaque, so it is drawn
// exactly as given.
const char* LocationColour(std::size_t index);

}  // namespace keldrun::usage
