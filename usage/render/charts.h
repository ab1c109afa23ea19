#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/civil_time.h"

namespace keldrun::usage {

// One drawn point of the detailed chart, standing for the samples of one
// bucket of a ThinnedSeries.
struct ChartColumn {
  Minute minute = 0;                 // of the sample with the highest In-Use in the slice
  std::uint32_t in_use = 0;          // highest In-Use in the slice: peaks are never thinned away
  std::uint32_t total = 0;           // highest Total in the slice
  std::vector<std::uint32_t> users;  // per shown location, highest of the slice
  bool break_before = false;         // the line is interrupted before this column
};

// The buckets of `series` with data, as columns, users of the locations in
// `shown` only. The line breaks before a column when more than an hour lies
// between it and the bucket before, or when a sample around it had no usable
// data for the feature.
std::vector<ChartColumn> ColumnsOf(const ThinnedSeries& series,
                                   const std::vector<std::size_t>& shown);

// An inline SVG time chart of In-Use (line) against Total (dashed line) with
// the users per location stacked below, the working time as bands behind.
// Time axis with weekday names, value axis in licenses. `locations` names the
// stacks; text is expected as UTF-8.
std::string RenderChartSvg(const std::vector<ChartColumn>& columns,
                           const std::vector<std::string>& locations, Minute from, Minute to,
                           const WorkingTime& working);

// Up to this many days RenderDailySvg draws a point per day, beyond per week.
inline constexpr Minute kDailyUpToDays = 2 * 366;

// Per day from `first_day` to `last_day`: the day's peak In-Use (line), its
// mean In-Use (area) and Total (dashed); days at the limit marked in a band
// above. Over longer ranges the same per week (Monday to Sunday). With
// `work`, the figures of the working time only, days without it left out.
std::string RenderDailySvg(const DayTable& days, Minute first_day,
                           Minute last_day, bool work);

// Weekday x hour: mean In-Use (blue) and share of the samples at the limit
// (red), the working time framed.
std::string RenderHeatmapSvg(const std::array<HeatCell, 7 * 24>& heat, std::uint32_t seats,
                             const WorkingTime& working);

// In-Use sorted from high to low over the share of time (x) against the seats
// (dashed). The first `unknown_share` of the time, at the limit, is marked:
// above the seats demand was turned away and is unknown.
std::string RenderDurationSvg(const ValueCounts& by_minutes, std::uint32_t seats,
                              double unknown_share);

// Fill colour of the stack of location `index`; opaque, so it is drawn
// exactly as given.
const char* LocationColour(std::size_t index);

}  // namespace keldrun::usage
