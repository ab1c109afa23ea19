/*
 * Draws usage charts as SVG strings: a time chart of users stacked per location with in-use and
 * total lines, a daily or weekly chart, a weekday-by-hour heatmap and a duration curve. The time
 * chart reads the columns ColumnsOf builds from a thinned series, and their break flags split the
 * drawing into separately closed segments. The charts share fixed pixel constants for frame and
 * margins. NiceStep, with ValueAxis or its inline copy, picks a value axis with headroom, while
 * TimeTicks chooses labelled time ticks. Each renderer appends text with AppendF and returns one
 * finished svg element.
 */
#include "usage/render/usage_chart.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/append_format.h"
#include "usage/number_format.h"

namespace keldrun::usage {
namespace {

// Layout in view-box pixels: 960 by 320 with margins, leaving a plot of 892 by 266.
constexpr double kWidth = 960, kHeight = 320;
constexpr double kLeft = 52, kRight = 16, kTop = 14, kBottom = 40;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;

// The smallest of 1, 2, 5 times a power of ten that divides [0, top] into at
// most `ticks` steps.
std::uint64_t NiceStep(std::uint64_t top, std::uint64_t ticks) {
  // Tries 1, 2, 5, 10, 20, 50 and so on and returns the first step whose `ticks` multiples reach
  // top. For top 47 and ticks 6: 6, 12 and 30 fall short, 60 does not, so the step is 10. A top of
  // 0 gives 1.
  for (std::uint64_t power = 1;; power *= 10) {
    for (const std::uint64_t factor : {1, 2, 5}) {
      if (top <= factor * power * ticks) return factor * power;
    }
  }
}

// A time-axis position in minutes and the text printed under it.
struct Tick {
  Minute minute;
  std::string label;
};

// Ticks for the time axis: whole hours, days, Mondays or months, at most
// about ten of them.
std::vector<Tick> TimeTicks(Minute from, Minute to) {
  std::vector<Tick> ticks;
  // span is at least 1, so the divisions below never divide by zero and an empty range still gets
  // ticks.
  const Minute span = std::max<Minute>(to - from, 1);
  // Candidate steps from a quarter hour to two weeks, smallest first. The first one giving at most
  // ten steps across span wins.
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
    // For a three-day span of 4320 minutes: 360 gives 12 steps and is skipped, 720 gives 6 and is
    // used.
    if (span / step > 10) continue;
    // Steps of whole weeks fall on Mondays.
    const Minute origin = step % (7 * kMinutesPerDay) == 0 ? kFirstMonday * kMinutesPerDay : 0;
    // Floor division of offset by step, corrected for C++ truncation toward zero, finds the
    // aligned tick at or before from. For offset -5 and step 60 the quotient is 0 and the
    // remainder negative, so one step is taken off. The while loop then advances it to the first
    // tick not before from.
    const Minute offset = from - origin;
    Minute tick = origin + (offset / step - (offset % step < 0 ? 1 : 0)) * step;
    while (tick < from) tick += step;
    // Below a day, a tick on the same day as the one before shows only the time; the first tick of
    // each day also shows weekday and date.
    std::optional<Minute> previous_day;
    for (; tick <= to; tick += step) {
      const CivilDate date = DateOf(tick);
      const int in_day = MinuteOfDay(tick);
      char label[32];
      const char* weekday = kWeekdayNames[WeekdayOf(tick)];
      if (step < kMinutesPerDay && DayOf(tick) == previous_day) {
        std::snprintf(label, sizeof label, "%02d:%02d", in_day / 60, in_day % 60);
      } else if (step < kMinutesPerDay) {
        std::snprintf(label, sizeof label, "%s %02d.%02d. %02d:%02d", weekday, date.day, date.month,
                      in_day / 60, in_day % 60);
      } else {
        // Steps of a day or more print weekday and date only.
        std::snprintf(label, sizeof label, "%s %02d.%02d.", weekday, date.day, date.month);
      }
      previous_day = DayOf(tick);
      ticks.push_back({tick, label});
    }
    return ticks;
  }
  // Month steps are used only when no fixed step fits; the at-most-ten test counts a month as 30
  // days.
  for (const int months : {1, 2, 3, 6, 12, 24, 60, 120}) {
    if (span / (months * 30 * kMinutesPerDay) > 10) continue;
    CivilDate date = DateOf(from);
    // month is a month count, year*12 plus zero-based month, rounded up to a multiple of `months`.
    // From March 2023 with 6: 24278+5=24283, floor to 24282, which is July 2023.
    int month = (date.year * 12 + date.month - 1 + months - 1) / months * months;
    for (;; month += months) {
      const Minute tick = DaysFromCivil(month / 12, month % 12 + 1, 1) * kMinutesPerDay;
      // A first of the month before from is skipped, and the first one past to ends the loop.
      if (tick < from) continue;
      if (tick > to) break;
      char label[32];
      std::snprintf(label, sizeof label, "%02d/%04d", month % 12 + 1, month / 12);
      ticks.push_back({tick, label});
    }
    return ticks;
  }
  // Reached only if even ten-year steps give more than ten ticks; then the list is empty.
  return ticks;
}

// The value axis' unit, written upwards beside its labels.
void AppendUnit(std::string& svg, double middle) {
  // The text is placed at x 12 and the given vertical position, then rotated a quarter turn so
  // that it reads from bottom to top.
  AppendF(svg,
          "<text class=\"unit\" transform=\"translate(12 %.1f) rotate(-90)\">Lizenzen</text>\n",
          middle);
}

// A label of the time axis, kept inside the picture: near an edge it ends
// (or starts) at its tick instead of being centred on it.
void AppendXLabel(std::string& svg, double x, double y, const std::string& label) {
  // Width is estimated at 6.6 pixels per byte of the label. An 11-byte label gets half 36.3, so a
  // tick at x 940 would pass 958 and is anchored at its end instead.
  const double half = 3.3 * static_cast<double>(label.size());
  const char* anchor = x + half > kWidth - 2 ? "end" : x - half < 2 ? "start" : "middle";
  AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\" style=\"text-anchor:%s\">%s</text>\n",
          x, y, anchor, label.c_str());
}

}  // namespace

// Palette for the stacked areas of the time chart, picked by location index.
const char* LocationColour(std::size_t index) {
  static constexpr const char* kColours[] = {"#8fb8de", "#f4b183", "#a9d18e", "#c9a0dc",
                                             "#ffd966", "#9dc3c1", "#e6a0a0", "#bfbfbf"};
  // The index wraps modulo the table size, so colours repeat after eight locations: index 9 gets
  // the second colour.
  return kColours[index % (sizeof kColours / sizeof kColours[0])];
}

// One column per bucket with at least one counted sample, in bucket order. A column starts a new
// segment after a bucket without data or after a gap longer than kGapMinutes since the previous
// sample.
std::vector<ChartColumn> ColumnsOf(const ThinnedSeries& series,
                                   const std::vector<std::size_t>& shown) {
  std::vector<ChartColumn> out;
  std::optional<Minute> last_sample;
  bool pending_break = false;
  for (const auto& [index, bucket] : series.buckets()) {
    // A without-data bucket that also has samples breaks before its own column, and the
    // reassignment below carries the break on to the next column too.
    if (bucket.without_data) pending_break = true;
    if (bucket.counted == 0) continue;
    // The gap runs from the previous column's last sample to this bucket's first one.
    if (last_sample && bucket.first - *last_sample > kGapMinutes) pending_break = true;
    last_sample = bucket.last;
    ChartColumn column;
    column.minute = bucket.peak_minute;
    column.in_use = bucket.max_in_use;
    column.total = bucket.max_total;
    // Users are copied only for the indices in shown, in that order, with 0 for an index past the
    // bucket's list. RenderChartSvg reads users[l] for each location, so locations must not
    // outnumber shown.
    for (const std::size_t i : shown)
      column.users.push_back(i < bucket.users.size() ? bucket.users[i] : 0);
    // The first column never gets a break, since there is nothing before it to separate.
    column.break_before = !out.empty() && pending_break;
    pending_break = bucket.without_data;
    out.push_back(std::move(column));
  }
  return out;
}

std::string RenderChartSvg(const std::vector<ChartColumn>& columns,
                           const std::vector<std::string>& locations, Minute from, Minute to,
                           const WorkingTime& working) {
  // span is at least 1, so x never divides by zero.
  const Minute span = std::max<Minute>(to - from, 1);
  // top starts at 1, so an empty or all-zero chart still has a usable scale.
  std::uint64_t top = 1;
  for (const ChartColumn& column : columns) {
    std::uint64_t stacked = 0;
    for (const std::uint32_t users : column.users) stacked += users;
    // The stacked sum is included because it may differ from in_use.
    top = std::max({top, std::uint64_t{column.in_use}, std::uint64_t{column.total}, stacked});
  }
  // Headroom above the highest value, so that a line at the limit is not
  // hidden in the frame.
  const std::uint64_t headroom = top + std::max<std::uint64_t>(1, top / 10);
  // For top 47: headroom is 47+4=51, NiceStep(51, 6) is 10, and y_top rounds 51 up to 60.
  const std::uint64_t y_step = NiceStep(headroom, 6);
  const std::uint64_t y_top = (headroom + y_step - 1) / y_step * y_step;
  // Maps from..to onto the plot width; minutes outside that range land outside the plot.
  const auto x = [&](Minute minute) {
    return kLeft + static_cast<double>(minute - from) * kPlotWidth / static_cast<double>(span);
  };
  // Inverted: 0 sits on the plot's bottom edge and y_top on kTop.
  const auto y = [&](std::uint64_t value) {
    return kTop + kPlotHeight -
           static_cast<double>(value) * kPlotHeight / static_cast<double>(y_top);
  };

  std::string svg;
  // Reserved once because the paths below are appended piece by piece.
  svg.reserve(64 * 1024);
  AppendF(svg,
          "<svg class=\"chart\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          kWidth, kHeight);
  // The working time as bands behind everything else; a night shift's band
  // runs into the next day.
  for (Minute day = DayOf(from) - 1; day <= DayOf(to); ++day) {
    // Starting a day before from catches the previous evening's band reaching into the range.
    // working.days is a bit mask with one bit per weekday as WeekdayOf numbers them.
    if ((working.days >> WeekdayOf(day * kMinutesPerDay) & 1) == 0) continue;
    const Minute begin = day * kMinutesPerDay + working.from_minute;
    const Minute end = day * kMinutesPerDay + working.to_minute +
                       (working.CrossesMidnight() ? kMinutesPerDay : 0);
    // Each band is clipped to the shown range and skipped if nothing of it is left.
    const Minute left = std::max(begin, from), right = std::min(end, to);
    if (right <= left) continue;
    AppendF(svg, "<rect class=\"workband\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>",
            x(left), kTop, x(right) - x(left), kPlotHeight);
  }
  svg += "\n";
  // Grid and axes.
  for (std::uint64_t value = 0; value <= y_top; value += y_step) {
    // One line and label per y_step up to y_top. The label sits 4 pixels lower so that it centres
    // on its line.
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", kLeft,
            y(value), kLeft + kPlotWidth, y(value));
    AppendF(svg, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\">%llu</text>\n", kLeft - 6,
            y(value) + 4, static_cast<unsigned long long>(value));
  }
  AppendUnit(svg, kTop + kPlotHeight / 2);
  for (const Tick& tick : TimeTicks(from, to)) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
            x(tick.minute), kTop, x(tick.minute), kTop + kPlotHeight);
    AppendXLabel(svg, x(tick.minute), kTop + kPlotHeight + 18, tick.label);
  }

  // Runs of columns without a break between them.
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  // Each segment is an inclusive index range: a new one opens at index 0 and at every
  // break_before, otherwise the current one grows.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i == 0 || columns[i].break_before) segments.push_back({i, i});
    segments.back().second = i;
  }
  // A segment of one sample would have no width; give it a couple of pixels.
  const auto left = [&](const std::pair<std::size_t, std::size_t>& s, std::size_t i) {
    // left and right differ only for single-column segments, by 1.5 pixels each way, 3 pixels in
    // all.
    return x(columns[i].minute) - (s.first == s.second ? 1.5 : 0);
  };
  const auto right = [&](const std::pair<std::size_t, std::size_t>& s, std::size_t i) {
    return x(columns[i].minute) + (s.first == s.second ? 1.5 : 0);
  };

  // Running stack height per column. Each location's users are added after its area is drawn, so
  // the next location sits on top of it.
  std::vector<std::uint64_t> below(columns.size(), 0);
  for (std::size_t l = 0; l < locations.size(); ++l) {
    // One path per location holds every segment as its own closed subpath.
    AppendF(svg, "<path class=\"stack\" fill=\"%s\" d=\"", LocationColour(l));
    for (const auto& segment : segments) {
      for (std::size_t i = segment.first; i <= segment.second; ++i) {
        // Each subpath runs left to right along the top of this location's layer, then back along
        // `below`, and closes, which fills the band between the two levels.
        AppendF(svg, i == segment.first ? "M%.1f %.1f" : "L%.1f %.1f", left(segment, i),
                y(below[i] + columns[i].users[l]));
      }
      AppendF(svg, "L%.1f %.1f", right(segment, segment.second),
              y(below[segment.second] + columns[segment.second].users[l]));
      // Counts down from second to first inclusive; the post-decrement test also stops cleanly
      // when first is 0.
      for (std::size_t i = segment.second + 1; i-- > segment.first;) {
        AppendF(svg, "L%.1f %.1f", right(segment, i), y(below[i]));
      }
      AppendF(svg, "L%.1f %.1fZ", left(segment, segment.first), y(below[segment.first]));
    }
    svg += "\"/>\n";
    for (std::size_t i = 0; i < columns.size(); ++i) below[i] += columns[i].users[l];
  }

  // One polyline per segment. A single-column segment gets an extra point to its right so the line
  // has length.
  const auto line = [&](const char* css_class, auto value) {
    AppendF(svg, "<path class=\"%s\" d=\"", css_class);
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
  // Total last, dashed: where it equals In-Use its dashes still show.
  line("inuse", [](const ChartColumn& c) { return c.in_use; });
  line("total", [](const ChartColumn& c) { return c.total; });

  // Single-column segments also get a dot, since their line is only 3 pixels long.
  for (const auto& segment : segments) {
    if (segment.first != segment.second) continue;
    AppendF(svg, "<circle class=\"inuse-dot\" cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\"/>\n",
            x(columns[segment.first].minute), y(columns[segment.first].in_use));
  }
  // max_element returns the first of equal maxima, so the earliest highest in-use column is
  // marked; with no columns nothing is drawn.
  const auto peak = std::max_element(
      columns.begin(), columns.end(),
      [](const ChartColumn& a, const ChartColumn& b) { return a.in_use < b.in_use; });
  if (peak != columns.end()) {
    AppendF(svg, "<circle class=\"peak\" cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\"/>\n", x(peak->minute),
            y(peak->in_use));
  }
  // The frame is drawn last, so it lies on top of the areas and lines.
  AppendF(svg, "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
          kLeft, kTop, kPlotWidth, kPlotHeight);
  svg += "</svg>\n";
  return svg;
}

namespace {

// The highest value drawn with some headroom, rounded up to a whole step.
struct ValueAxis {
  std::uint64_t step, top;
  // highest is raised to at least 1, and the headroom adds a tenth of it, at least 1. For highest
  // 8: headroom 9, step 2, top 10.
  explicit ValueAxis(std::uint64_t highest) {
    const std::uint64_t headroom =
        std::max<std::uint64_t>(highest, 1) + std::max<std::uint64_t>(1, highest / 10);
    step = NiceStep(headroom, 6);
    top = (headroom + step - 1) / step * step;
  }
};

// Interpolates from white to `to` (0xRRGGBB) by `t` in [0, 1].
std::string Shade(std::uint32_t to, double t) {
  // t is clamped, so out-of-range ratios give white or the full colour. Each channel moves
  // linearly from 255 toward its target and rounds by adding 0.5: target 31 at t 0.5 gives 143.5,
  // written as 143.
  t = std::clamp(t, 0.0, 1.0);
  const auto channel = [&](int shift) {
    const double target = (to >> shift) & 0xFF;
    return static_cast<int>(255 - (255 - target) * t + 0.5);
  };
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(16), channel(8), channel(0));
  return text;
}

// The y mapping is passed in, so each chart keeps its own plot height.
void AppendValueGrid(std::string& svg, const ValueAxis& axis, double left, double width,
                     const auto& y) {
  for (std::uint64_t value = 0; value <= axis.top; value += axis.step) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", left,
            y(value), left + width, y(value));
    AppendF(svg, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\">%llu</text>\n", left - 6,
            y(value) + 4, static_cast<unsigned long long>(value));
  }
}

}  // namespace

// first_day and last_day are inclusive day numbers, multiplied by kMinutesPerDay wherever minutes
// are needed; day_count is at least 1.
std::string RenderDailySvg(const DayTable& all_days, Minute first_day,
                           Minute last_day, bool work) {
  const Minute day_count = std::max<Minute>(last_day - first_day + 1, 1);
  // Beyond two years a point per day is less than a pixel wide: weeks
  // (Monday to Sunday) take their place.
  const Minute group = day_count > kDailyUpToDays ? 7 : 1;
  // Per day or week: the highest peak and total, samples and in-use sum for the mean, and whether
  // any day was at the limit.
  struct Point {
    std::uint32_t peak = 0, total = 0;
    std::uint64_t samples = 0, in_use_sum = 0;
    bool at_limit = false;
  };
  // Keyed by day number, or by the first day of the week when grouping.
  std::map<Minute, Point> days;
  for (auto it = all_days.lower_bound(first_day); it != all_days.end() && it->first <= last_day;
       ++it) {
    const DayFigures& d = it->second;
    // Days with no samples in the chosen stretch stay out of the map, so they leave holes in the
    // runs below.
    if ((work ? d.work_samples : d.samples) == 0) continue;
    // Subtracting the weekday index of the day's first minute gives every day of a week the same
    // key.
    Point& p = days[group > 1 ? it->first - WeekdayOf(it->first * kMinutesPerDay) : it->first];
    p.peak = std::max(p.peak, work ? d.work_peak : d.peak);
    p.total = std::max(p.total, d.total);
    p.samples += work ? d.work_samples : d.samples;
    p.in_use_sum += work ? d.work_in_use_sum : d.in_use_sum;
    p.at_limit = p.at_limit || (work ? d.work_at_limit : d.at_limit);
  }
  std::uint64_t highest = 1;
  for (const auto& [day, p] : days) highest = std::max<std::uint64_t>({highest, p.peak, p.total});
  const ValueAxis axis(highest);
  // Each day's share of the plot width. x puts a point in the middle of its group: 3.5 days in for
  // a week, half a day in otherwise.
  const double day_width = kPlotWidth / static_cast<double>(day_count);
  const auto x = [&](Minute day) {
    return kLeft +
           (static_cast<double>(day - first_day) + static_cast<double>(group) / 2) * day_width;
  };
  const auto y = [&](double value) {
    return kTop + kPlotHeight - value * kPlotHeight / static_cast<double>(axis.top);
  };

  std::string svg;
  AppendF(svg,
          "<svg class=\"chart daily\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          kWidth, kHeight);
  AppendValueGrid(svg, axis, kLeft, kPlotWidth,
                  [&](std::uint64_t v) { return y(static_cast<double>(v)); });
  AppendUnit(svg, kTop + kPlotHeight / 2);
  // to is the first minute after last_day, so the last day gets its full width on the time axis.
  const Minute from = first_day * kMinutesPerDay, to = (last_day + 1) * kMinutesPerDay;
  for (const Tick& tick : TimeTicks(from, to)) {
    // Same placement as x, but taken from minutes so the ticks line up with the day columns.
    const double tx = kLeft + static_cast<double>(tick.minute - from) * kPlotWidth /
                                  static_cast<double>(to - from);
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", tx, kTop,
            tx, kTop + kPlotHeight);
    AppendXLabel(svg, tx, kTop + kPlotHeight + 18, tick.label);
  }

  // Runs of days (weeks) with samples; in working time a weekend or a
  // holiday between two working days does not break the line.
  const Minute joins = group > 1 ? group : work ? 4 : 1;
  // A new run starts when the gap between keys exceeds joins: weeks join at 7, working-time days
  // up to 4 apart, other days only when consecutive. Friday to Tuesday is 4 days and stays one run
  // in working time.
  std::vector<std::vector<std::pair<Minute, const Point*>>> runs;
  std::optional<Minute> previous;
  for (const auto& [day, p] : days) {
    if (!previous || day - *previous > joins) runs.emplace_back();
    runs.back().push_back({day, &p});
    previous = day;
  }
  // Half a group's width, at least 0.75 pixels, so each run reaches the outer edges of its first
  // and last group.
  const double half = std::max(static_cast<double>(group) * day_width / 2, 0.75);
  svg += "<path class=\"mean\" d=\"";
  for (const auto& run : runs) {
    AppendF(svg, "M%.1f %.1f", x(run.front().first) - half, y(0));
    for (const auto& [day, f] : run)
      AppendF(svg, "L%.1f %.1f", x(day),
              y(static_cast<double>(f->in_use_sum) / static_cast<double>(f->samples)));
    AppendF(svg, "L%.1f %.1fZ", x(run.back().first) + half, y(0));
  }
  svg += "\"/>\n";
  const auto line = [&](const char* css_class, auto value) {
    AppendF(svg, "<path class=\"%s\" d=\"", css_class);
    for (const auto& run : runs) {
      AppendF(svg, "M%.1f %.1f", x(run.front().first) - half, y(value(*run.front().second)));
      for (const auto& [day, f] : run) AppendF(svg, "L%.1f %.1f", x(day), y(value(*f)));
      AppendF(svg, "L%.1f %.1f", x(run.back().first) + half, y(value(*run.back().second)));
    }
    svg += "\"/>\n";
  };
  // Total last, dashed: where it equals the peak its dashes still show.
  line("inuse", [](const Point& f) { return static_cast<double>(f.peak); });
  line("total", [](const Point& f) { return static_cast<double>(f.total); });
  // Days (weeks) at the limit: marks in a band of their own above the plot,
  // labelled, neighbours merged.
  AppendF(svg, "<rect class=\"limitband\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"8\"/>\n",
          kLeft, kTop - 11, kPlotWidth);
  // Label at the left of the limit band, outside the plot.
  AppendF(svg, "<text class=\"bandlabel\" x=\"%.1f\" y=\"%.1f\">am Limit</text>\n", kLeft - 4,
          kTop - 4);
  // At-limit keys exactly one group apart merge into one mark from mark_from's left edge to end's
  // right edge. The inner loop stops on the first key it did not merge, which the outer loop then
  // checks without a further step.
  for (auto it = days.begin(); it != days.end();) {
    if (!it->second.at_limit) {
      ++it;
      continue;
    }
    const Minute mark_from = it->first;
    Minute end = mark_from;
    while (++it != days.end() && it->first == end + group && it->second.at_limit) end = it->first;
    AppendF(svg, "<rect class=\"limitday\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"8\"/>\n",
            x(mark_from) - half, kTop - 11, x(end) - x(mark_from) + 2 * half);
  }
  // Frame drawn last, over the areas and lines.
  AppendF(svg, "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
          kLeft, kTop, kPlotWidth, kPlotHeight);
  svg += "</svg>\n";
  return svg;
}
// heat holds 7*24 cells at index day*24+hour. Two panels side by side colour the mean in-use and
// the share of reports at the limit.
std::string RenderHeatmapSvg(const std::array<HeatCell, 7 * 24>& heat, std::uint32_t seats,
                             const WorkingTime& working) {
  constexpr double kCell = 17, kLabel = 26, kGap = 40, kHead = 30;
  // A panel is 26+24*17=434 pixels wide, so the picture is 908 by 155.
  constexpr double kPanel = kLabel + 24 * kCell;
  std::string svg;
  AppendF(svg,
          "<svg class=\"chart heatmap\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          2 * kPanel + kGap, kHead + 7 * kCell + 6);
  // The in-use scale tops out at the larger of seats (at least 1) and any cell's mean rounded up:
  // in_use_sum 10 over 4 samples counts as 3.
  std::uint64_t highest = std::max<std::uint32_t>(seats, 1);
  for (const HeatCell& cell : heat) {
    if (cell.samples > 0)
      highest =
          std::max<std::uint64_t>(highest, (cell.in_use_sum + cell.samples - 1) / cell.samples);
  }
  for (int panel = 0; panel < 2; ++panel) {
    const double left = panel * (kPanel + kGap);
    AppendF(
        svg, "<text class=\"panel\" x=\"%.1f\" y=\"12\">%s</text>\n", left,
        panel == 0 ? "Mittleres In-Use je Wochentag und Stunde" : "Anteil der Berichte am Limit");
    // Hour labels every third hour, centred over their column.
    for (int hour = 0; hour < 24; hour += 3) {
      AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\">%d</text>",
              left + kLabel + hour * kCell + kCell / 2, kHead - 4, hour);
    }
    for (int day = 0; day < 7; ++day) {
      const double top = kHead + day * kCell;
      AppendF(svg, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\">%s</text>", left + kLabel - 4,
              top + kCell - 5, kWeekdayNames[day]);
      for (int hour = 0; hour < 24; ++hour) {
        const HeatCell& cell = heat[static_cast<std::size_t>(day * 24 + hour)];
        // Cells without reports stay light grey with their own title.
        std::string fill = "#f4f4f4", title = "keine Berichte";
        if (cell.samples > 0) {
          const double mean = static_cast<double>(cell.in_use_sum) / cell.samples;
          const double limit = static_cast<double>(cell.limit_samples) / cell.samples;
          // Panel 0 scales the mean by highest; panel 1 uses the limit share directly, which
          // already lies in [0, 1].
          fill = panel == 0 ? Shade(0x1f3b73, mean / highest) : Shade(0xc00000, limit);
          title = std::string(kWeekdayNames[day]) + " " + std::to_string(hour) + "\xE2\x80\x93" +
                  std::to_string(hour + 1) + " Uhr: " +
                  (panel == 0 ? "im Mittel " + Decimal(mean, 1) + " In-Use"
                              : Percent(limit) + " am Limit");
        }
        AppendF(svg, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\">",
                left + kLabel + hour * kCell, top, kCell - 1, kCell - 1, fill.c_str());
        svg += "<title>" + title + "</title></rect>";
      }
      svg += "\n";
      // Outlined only when to_minute exceeds from_minute, so a shift crossing midnight gets no
      // outline here. Minutes become pixels at 17 per hour: 480 starts 136 pixels into the grid.
      if ((working.days >> day & 1) != 0 && working.to_minute > working.from_minute) {
        AppendF(svg,
                "<rect class=\"worktime\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
                "height=\"%.1f\"/>\n",
                left + kLabel + working.from_minute * kCell / 60 - 0.5, top - 0.5,
                (working.to_minute - working.from_minute) * kCell / 60, kCell);
      }
    }
  }
  svg += "</svg>\n";
  return svg;
}

// Duration curve: in-use values sorted high to low, each held for its share of time. x is that
// share from 0 to 1 and y is the value.
std::string RenderDurationSvg(const ValueCounts& by_minutes, std::uint32_t seats,
                              double unknown_share) {
  constexpr double kDurationHeight = 260;
  // Plot height 260-14-40=206, shorter than the other charts.
  constexpr double kPlot = kDurationHeight - kTop - kBottom;
  // The code takes values.back() as the highest value, so Values() must be ordered ascending.
  const auto values = by_minutes.Values();
  // The axis always reaches at least seats, so the seat line stays inside the plot.
  const std::uint64_t highest =
      std::max<std::uint64_t>(seats, values.empty() ? 0 : values.back().first);
  const ValueAxis axis(highest);
  // Clamped to 1 so that empty counts do not divide by zero.
  const double sum = static_cast<double>(std::max<std::uint64_t>(by_minutes.Sum(), 1));
  const auto x = [&](double share) { return kLeft + share * kPlotWidth; };
  const auto y = [&](double value) {
    return kTop + kPlot - value * kPlot / static_cast<double>(axis.top);
  };
  std::string svg;
  AppendF(svg,
          "<svg class=\"chart duration\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          kWidth, kDurationHeight);
  AppendValueGrid(svg, axis, kLeft, kPlotWidth,
                  [&](std::uint64_t v) { return y(static_cast<double>(v)); });
  AppendUnit(svg, kTop + kPlot / 2);
  for (int percent = 0; percent <= 100; percent += 10) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
            x(percent / 100.0), kTop, x(percent / 100.0), kTop + kPlot);
    AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\">%d %%</text>\n", x(percent / 100.0),
            kTop + kPlot + 18, percent);
  }
  AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\">Anteil der Zeit</text>\n",
          kLeft + kPlotWidth / 2, kTop + kPlot + 34);
  // Highest value first: the curve steps down as the share of time grows.
  if (!values.empty()) {
    std::string path;
    double share = 0;
    // The path starts at the top left. Each value drops to its level and then moves right by its
    // count's share: counts {3:1, 5:3} go to y(5), across to 0.75, down to y(3), across to 1.
    AppendF(path, "M%.1f %.1f", x(0), y(values.back().first));
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      AppendF(path, "V%.1f", y(it->first));
      share += static_cast<double>(it->second) / sum;
      AppendF(path, "H%.1f", x(share));
    }
    // The path closes along the baseline back to the start.
    AppendF(path, "V%.1fH%.1fV%.1fZ", y(0), x(0), y(values.back().first));
    svg += "<path class=\"curve\" d=\"" + path + "\"/>\n";
  }
  if (unknown_share > 0) {
    // Above the seats, for the time at the limit, nobody counted the users
    // who were turned away.
    const double top = std::max<double>(seats, values.empty() ? 0 : values.back().first);
    // The shaded area spans from the plot top down to the higher of seats and the top value, and
    // is unknown_share of the width but at least 2 pixels.
    AppendF(svg,
            "<rect class=\"unknown\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
            x(0), kTop, std::max(x(unknown_share) - x(0), 2.0), y(top) - kTop);
    AppendF(svg, "<text class=\"unknownlabel\" x=\"%.1f\" y=\"%.1f\">%s</text>\n", x(0) + 6,
            kTop + 14,
            "Bedarf \xC3\xBC" "ber dem Limit unbekannt (abgewiesene Nutzer z\xC3\xA4hlt kein Bericht)");
  }
  // The seat count as a level line across the full width.
  AppendF(svg, "<path class=\"total\" d=\"M%.1f %.1fH%.1f\"/>\n", x(0), y(seats), x(1));
  AppendF(svg, "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
          kLeft, kTop, kPlotWidth, kPlot);
  svg += "</svg>\n";
  return svg;
}

}  // namespace keldrun::usage
