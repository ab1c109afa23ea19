/*
 * Draws the detailed usage chart as an SVG string. ThinSeries reduces a feature's reports in a
 * range to at most a given number of columns and marks breaks after gaps or reports without data.
 * RenderChartSvg scales those columns and lays out the grid with NiceStep and TimeTicks. It then
 * draws stacked user areas per location, the Total and In-Use lines split at breaks, and the peak.
 */
#include "usage/usage_chart.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/append_format.h"
#include "usage/usage_summary.h"

namespace keldrun::usage {
namespace {

// Canvas and margins in SVG units. The plot area is the canvas less the margins: 892 by 266.
constexpr double kWidth = 960, kHeight = 320;
constexpr double kLeft = 52, kRight = 16, kTop = 14, kBottom = 40;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;

// The smallest of 1, 2, 5 times a power of ten that divides [0, top] into at
// most `ticks` steps.
std::uint64_t NiceStep(std::uint64_t top, std::uint64_t ticks) {
  // Tries 1, 2, 5, 10, 20, 50 and so on, in that order. With top 25 and 6 ticks the result is 5,
  // since 6 and 12 fall short of 25 and 30 covers it.
  for (std::uint64_t power = 1;; power *= 10) {
    for (const std::uint64_t factor : {1, 2, 5}) {
      if (top <= factor * power * ticks) return factor * power;
    }
  }
}

struct Tick {
  Minute minute;
  std::string label;
};

// Ticks for the time axis: whole hours, days, Mondays or months, at most
// about ten of them.
std::vector<Tick> TimeTicks(Minute from, Minute to) {
  std::vector<Tick> ticks;
  const Minute span = std::max<Minute>(to - from, 1);
  constexpr Minute kFixed[] = {15,
                               30,
                               60,
                               120,
                               180,
                               360,
                               720,
                               kMinutesPerDay,
                               2 * kMinutesPerDay,
                               7 * kMinutesPerDay,
                               14 * kMinutesPerDay};
  for (const Minute step : kFixed) {
    // The first fixed step that gives at most ten ticks wins. A one-day span of 1440 skips 15 to
    // 120 and takes 180.
    if (span / step > 10) continue;
    // 1970-01-01 was a Thursday: weeks start four days later, on a Monday.
    const Minute origin = step % (7 * kMinutesPerDay) == 0 ? 4 * kMinutesPerDay : 0;
    const Minute offset = from - origin;
    // Takes the floor of offset over step, because C++ division truncates toward zero. The tick is
    // then stepped forward to the first one not before from.
    Minute tick = origin + (offset / step - (offset % step < 0 ? 1 : 0)) * step;
    while (tick < from) tick += step;
    std::optional<Minute> previousDay;
    for (; tick <= to; tick += step) {
      const CivilDate date = DateOf(tick);
      const int inDay = MinuteOfDay(tick);
      char label[32];
      // Within a day, only the first tick of each day carries the date; the rest show the time
      // alone.
      if (step < kMinutesPerDay && DayOf(tick) == previousDay) {
        std::snprintf(label, sizeof label, "%02d:%02d", inDay / 60, inDay % 60);
      } else if (step < kMinutesPerDay) {
        std::snprintf(label, sizeof label, "%02d.%02d. %02d:%02d", date.day, date.month, inDay / 60,
                      inDay % 60);
      } else {
        std::snprintf(label, sizeof label, "%02d.%02d.", date.day, date.month);
      }
      previousDay = DayOf(tick);
      ticks.push_back({tick, label});
    }
    return ticks;
  }
  // Longer spans take month steps, counting a month as 30 days for the ten-tick test.
  for (const int months : {1, 2, 3, 6, 12, 24, 60, 120}) {
    if (span / (months * 30 * kMinutesPerDay) > 10) continue;
    CivilDate date = DateOf(from);
    // The month index year*12 + month-1 is rounded up to a multiple of months. With from in May
    // and months 3, this gives index 6 of that year, July.
    int month = (date.year * 12 + date.month - 1 + months - 1) / months * months;
    for (;; month += months) {
      const Minute tick = DaysFromCivil(month / 12, month % 12 + 1, 1) * kMinutesPerDay;
      if (tick < from) continue;
      if (tick > to) break;
      char label[32];
      std::snprintf(label, sizeof label, "%02d/%04d", month % 12 + 1, month / 12);
      ticks.push_back({tick, label});
    }
    return ticks;
  }
  return ticks;
}

}  // namespace

const char* LocationColour(std::size_t index) {
  static constexpr const char* kColours[] = {"#8fb8de", "#f4b183", "#a9d18e", "#c9a0dc",
                                             "#ffd966", "#9dc3c1", "#e6a0a0", "#bfbfbf"};
  return kColours[index % (sizeof kColours / sizeof kColours[0])];
}

std::vector<ChartColumn> ThinSeries(const FeatureSeries& series, std::size_t locationCount,
                                    Minute from, Minute to, std::size_t columns) {
  std::size_t counted = 0;
  for (std::size_t r = 0; r < series.minute.size(); ++r) {
    if (series.minute[r] >= from && series.minute[r] <= to &&
        series.state[r] == BlockState::kCounted)
      ++counted;
  }
  // When every counted report fits, each one gets its own column. Otherwise the columns are time
  // slices of equal width.
  const bool perReport = counted <= columns;
  const Minute span = std::max<Minute>(to - from + 1, 1);

  std::vector<ChartColumn> out;
  std::size_t currentSlice = 0;
  std::uint64_t mostUsers = 0;
  std::optional<Minute> lastReport;
  bool pendingBreak = false;
  for (std::size_t r = 0; r < series.minute.size(); ++r) {
    const Minute minute = series.minute[r];
    if (minute < from || minute > to) continue;
    if (series.state[r] != BlockState::kCounted) {
      pendingBreak = true;
      continue;
    }
    // A gap over kGapMinutes, or a report without data, sets pendingBreak. The flag marks the next
    // new column, so a break inside a slice moves to the slice after it.
    if (lastReport && minute - *lastReport > kGapMinutes) pendingBreak = true;
    lastReport = minute;
    // span is to-from+1, so slice stays below columns. With from 0, to 999 and 100 columns, minute
    // 505 lands in slice 50.
    const std::size_t slice =
        perReport ? out.size()
                  : static_cast<std::size_t>((minute - from) * static_cast<Minute>(columns) / span);
    const std::uint32_t* users = series.users.data() + r * locationCount;
    std::uint64_t userSum = 0;
    for (std::size_t i = 0; i < locationCount; ++i) userSum += users[i];

    // Reports come in series order, so a new slice number opens a new column. The first column
    // never carries a break.
    if (out.empty() || slice != currentSlice) {
      ChartColumn column;
      column.minute = minute;
      column.inUse = series.inUse[r];
      column.total = series.total[r];
      column.users.assign(users, users + locationCount);
      column.breakBefore = !out.empty() && pendingBreak;
      out.push_back(std::move(column));
      currentSlice = slice;
      mostUsers = userSum;
      pendingBreak = false;
      continue;
    }
    ChartColumn& column = out.back();
    // Merged reports keep the highest In-Use with its minute (the first one on ties) and the
    // highest Total. They also keep the user row of the report with the most users in total, not
    // the per-location maxima.
    if (series.inUse[r] > column.inUse) {
      column.inUse = series.inUse[r];
      column.minute = minute;
    }
    column.total = std::max(column.total, series.total[r]);
    if (userSum > mostUsers) {
      column.users.assign(users, users + locationCount);
      mostUsers = userSum;
    }
  }
  return out;
}

std::string RenderChartSvg(const std::vector<ChartColumn>& columns,
                           const std::vector<std::string>& locations, Minute from, Minute to) {
  const Minute span = std::max<Minute>(to - from, 1);
  std::uint64_t top = 1;
  for (const ChartColumn& column : columns) {
    std::uint64_t stacked = 0;
    for (const std::uint32_t users : column.users) stacked += users;
    top = std::max({top, std::uint64_t{column.inUse}, std::uint64_t{column.total}, stacked});
  }
  // Headroom above the highest value, so that a line at the limit is not
  // hidden in the frame.
  const std::uint64_t headroom = top + std::max<std::uint64_t>(1, top / 10);
  // For example, top 23 gives headroom 25, step 5 and yTop 25, rounded up to a whole step. The
  // grid lines then run 0, 5, ..., 25.
  const std::uint64_t yStep = NiceStep(headroom, 6);
  const std::uint64_t yTop = (headroom + yStep - 1) / yStep * yStep;
  // x maps from to the left edge of the plot and to to its right edge. y maps 0 to the bottom and
  // yTop to the top, since SVG y grows downwards.
  const auto x = [&](Minute minute) {
    return kLeft + static_cast<double>(minute - from) * kPlotWidth / static_cast<double>(span);
  };
  const auto y = [&](std::uint64_t value) {
    return kTop + kPlotHeight -
           static_cast<double>(value) * kPlotHeight / static_cast<double>(yTop);
  };

  std::string svg;
  svg.reserve(64 * 1024);
  AppendF(svg,
          "<svg class=\"chart\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          kWidth, kHeight);
  // Grid and axes.
  for (std::uint64_t value = 0; value <= yTop; value += yStep) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", kLeft,
            y(value), kLeft + kPlotWidth, y(value));
    AppendF(svg, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\">%llu</text>\n", kLeft - 6,
            y(value) + 4, static_cast<unsigned long long>(value));
  }
  for (const Tick& tick : TimeTicks(from, to)) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
            x(tick.minute), kTop, x(tick.minute), kTop + kPlotHeight);
    AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\">%s</text>\n", x(tick.minute),
            kTop + kPlotHeight + 18, tick.label.c_str());
  }

  // Runs of columns without a break between them.
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A segment is a run of consecutive columns, from one with breakBefore (or the first column)
    // to the column before the next break.
    if (i == 0 || columns[i].breakBefore) segments.push_back({i, i});
    segments.back().second = i;
  }
  // A segment of one report would have no width; give it a couple of pixels.
  const auto left = [&](const std::pair<std::size_t, std::size_t>& s, std::size_t i) {
    return x(columns[i].minute) - (s.first == s.second ? 1.5 : 0);
  };
  const auto right = [&](const std::pair<std::size_t, std::size_t>& s, std::size_t i) {
    return x(columns[i].minute) + (s.first == s.second ? 1.5 : 0);
  };

  // below holds, per column, the height of the locations already drawn, so each location's area
  // sits on top of the earlier ones.
  std::vector<std::uint64_t> below(columns.size(), 0);
  for (std::size_t l = 0; l < locations.size(); ++l) {
    AppendF(svg, "<path class=\"stack\" fill=\"%s\" d=\"", LocationColour(l));
    // Each segment becomes a closed shape: along the top edge left to right, then back along the
    // lower edge. Each column's users needs one entry per location.
    for (const auto& segment : segments) {
      for (std::size_t i = segment.first; i <= segment.second; ++i) {
        AppendF(svg, i == segment.first ? "M%.1f %.1f" : "L%.1f %.1f", left(segment, i),
                y(below[i] + columns[i].users[l]));
      }
      AppendF(svg, "L%.1f %.1f", right(segment, segment.second),
              y(below[segment.second] + columns[segment.second].users[l]));
      for (std::size_t i = segment.second + 1; i-- > segment.first;) {
        AppendF(svg, "L%.1f %.1f", right(segment, i), y(below[i]));
      }
      AppendF(svg, "L%.1f %.1fZ", left(segment, segment.first), y(below[segment.first]));
    }
    svg += "\"/>\n";
    for (std::size_t i = 0; i < columns.size(); ++i) below[i] += columns[i].users[l];
  }

  // Each segment starts again with M, so no line crosses a break. A one-column segment gets a
  // short horizontal stroke.
  const auto line = [&](const char* cssClass, auto value) {
    AppendF(svg, "<path class=\"%s\" d=\"", cssClass);
    for (const auto& segment : segments) {
      for (std::size_t i = segment.first; i <= segment.second; ++i) {
        AppendF(svg, i == segment.first ? "M%.1f %.1f" : "L%.1f %.1f", left(segment, i),
                y(value(columns[i])));
      }
      if (segment.first == segment.second)
        AppendF(svg, "L%.1f %.1f", right(segment, segment.first), y(value(columns[segment.first])));
    }
    svg += "\"/>\n";
  };
  line("total", [](const ChartColumn& c) { return c.total; });
  line("inuse", [](const ChartColumn& c) { return c.inUse; });

  for (const auto& segment : segments) {
    if (segment.first != segment.second) continue;
    AppendF(svg, "<circle class=\"inuse-dot\" cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\"/>\n",
            x(columns[segment.first].minute), y(columns[segment.first].inUse));
  }
  // max_element returns the first column with the highest In-Use, so the earliest peak is marked.
  // Nothing is drawn when there are no columns.
  const auto peak = std::max_element(
      columns.begin(), columns.end(),
      [](const ChartColumn& a, const ChartColumn& b) { return a.inUse < b.inUse; });
  if (peak != columns.end()) {
    AppendF(svg, "<circle class=\"peak\" cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\"/>\n", x(peak->minute),
            y(peak->inUse));
  }
  AppendF(svg, "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
          kLeft, kTop, kPlotWidth, kPlotHeight);
  svg += "</svg>\n";
  return svg;
}

}  // namespace keldrun::usage
