// The chart of a long range: a point per day, or per week beyond two years.

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "base/append_format.h"
#include "usage/render/chart_frame.h"
#include "usage/render/charts.h"

namespace keldrun::usage {
namespace {

using namespace chart;

// One day's (or week's) figures of the stretch drawn.
struct Point {
  std::uint32_t peak = 0, total = 0;
  std::uint64_t samples = 0, in_use_sum = 0;
  bool at_limit = false;
};

// The days with samples of the stretch, grouped by `group` days (a week
// from its Monday).
std::map<Minute, Point> PointsOf(const DayTable& all_days, Minute first_day, Minute last_day,
                                 bool work, Minute group) {
  std::map<Minute, Point> days;
  for (auto it = all_days.lower_bound(first_day); it != all_days.end() && it->first <= last_day;
       ++it) {
    const DayFigures& d = it->second;
    if ((work ? d.work_samples : d.samples) == 0) continue;
    Point& p = days[group > 1 ? it->first - WeekdayOf(it->first * kMinutesPerDay) : it->first];
    p.peak = std::max(p.peak, work ? d.work_peak : d.peak);
    p.total = std::max(p.total, d.total);
    p.samples += work ? d.work_samples : d.samples;
    p.in_use_sum += work ? d.work_in_use_sum : d.in_use_sum;
    p.at_limit = p.at_limit || (work ? d.work_at_limit : d.at_limit);
  }
  return days;
}

// Days and licenses to the picture's coordinates.
struct DayScale {
  Minute first_day, group;
  double day_width;
  std::uint64_t y_top;
  double X(Minute day) const {
    return kLeft +
           (static_cast<double>(day - first_day) + static_cast<double>(group) / 2) * day_width;
  }
  double Y(double value) const {
    return kTop + kPlotHeight - value * kPlotHeight / static_cast<double>(y_top);
  }
};

void AppendAxes(std::string& svg, const ValueAxis& axis, const DayScale& scale, Minute last_day) {
  AppendValueGrid(svg, axis, kLeft, kPlotWidth,
                  [&](std::uint64_t v) { return scale.Y(static_cast<double>(v)); });
  AppendUnit(svg, kTop + kPlotHeight / 2);
  const Minute from = scale.first_day * kMinutesPerDay, to = (last_day + 1) * kMinutesPerDay;
  for (const Tick& tick : TimeTicks(from, to)) {
    const double tx = kLeft + static_cast<double>(tick.minute - from) * kPlotWidth /
                                  static_cast<double>(to - from);
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", tx, kTop,
            tx, kTop + kPlotHeight);
    AppendXLabel(svg, tx, kTop + kPlotHeight + 18, tick.label);
  }
}

using Run = std::vector<std::pair<Minute, const Point*>>;

// Runs of days (weeks) with samples; in working time a weekend or a holiday
// between two working days does not break the line.
std::vector<Run> RunsOf(const std::map<Minute, Point>& days, Minute joins) {
  std::vector<Run> runs;
  std::optional<Minute> previous;
  for (const auto& [day, p] : days) {
    if (!previous || day - *previous > joins) runs.emplace_back();
    runs.back().push_back({day, &p});
    previous = day;
  }
  return runs;
}

void AppendMean(std::string& svg, const DayScale& scale, const std::vector<Run>& runs,
                double half) {
  svg += "<path class=\"mean\" d=\"";
  for (const Run& run : runs) {
    AppendF(svg, "M%.1f %.1f", scale.X(run.front().first) - half, scale.Y(0));
    for (const auto& [day, f] : run)
      AppendF(svg, "L%.1f %.1f", scale.X(day),
              scale.Y(static_cast<double>(f->in_use_sum) / static_cast<double>(f->samples)));
    AppendF(svg, "L%.1f %.1fZ", scale.X(run.back().first) + half, scale.Y(0));
  }
  svg += "\"/>\n";
}

void AppendLine(std::string& svg, const DayScale& scale, const std::vector<Run>& runs, double half,
                const char* css_class, std::uint32_t Point::*value) {
  const auto y = [&](const Point& p) { return scale.Y(static_cast<double>(p.*value)); };
  AppendF(svg, "<path class=\"%s\" d=\"", css_class);
  for (const Run& run : runs) {
    AppendF(svg, "M%.1f %.1f", scale.X(run.front().first) - half, y(*run.front().second));
    for (const auto& [day, f] : run) AppendF(svg, "L%.1f %.1f", scale.X(day), y(*f));
    AppendF(svg, "L%.1f %.1f", scale.X(run.back().first) + half, y(*run.back().second));
  }
  svg += "\"/>\n";
}

// Days (weeks) at the limit: marks in a band of their own above the plot,
// labelled, neighbours merged.
void AppendLimitBand(std::string& svg, const DayScale& scale, const std::map<Minute, Point>& days,
                     double half) {
  AppendF(svg, "<rect class=\"limitband\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"8\"/>\n",
          kLeft, kTop - 11, kPlotWidth);
  AppendF(svg, "<text class=\"bandlabel\" x=\"%.1f\" y=\"%.1f\">am Limit</text>\n", kLeft - 4,
          kTop - 4);
  for (auto it = days.begin(); it != days.end();) {
    if (!it->second.at_limit) {
      ++it;
      continue;
    }
    const Minute mark_from = it->first;
    Minute end = mark_from;
    while (++it != days.end() && it->first == end + scale.group && it->second.at_limit)
      end = it->first;
    AppendF(svg, "<rect class=\"limitday\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"8\"/>\n",
            scale.X(mark_from) - half, kTop - 11, scale.X(end) - scale.X(mark_from) + 2 * half);
  }
}

}  // namespace

std::string RenderDailySvg(const DayTable& all_days, Minute first_day, Minute last_day, bool work) {
  const Minute day_count = std::max<Minute>(last_day - first_day + 1, 1);
  // Beyond two years a point per day is less than a pixel wide: weeks
  // (Monday to Sunday) take their place.
  const Minute group = day_count > kDailyUpToDays ? 7 : 1;
  const std::map<Minute, Point> days = PointsOf(all_days, first_day, last_day, work, group);
  std::uint64_t highest = 1;
  for (const auto& [day, p] : days) highest = std::max<std::uint64_t>({highest, p.peak, p.total});
  const ValueAxis axis(highest);
  const DayScale scale{.first_day = first_day,
                       .group = group,
                       .day_width = kPlotWidth / static_cast<double>(day_count),
                       .y_top = axis.top};

  std::string svg;
  AppendF(svg,
          "<svg class=\"chart daily\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          kWidth, kHeight);
  AppendAxes(svg, axis, scale, last_day);
  const std::vector<Run> runs = RunsOf(days, group > 1 ? group : work ? 4 : 1);
  const double half = std::max(static_cast<double>(group) * scale.day_width / 2, 0.75);
  AppendMean(svg, scale, runs, half);
  // Total last, dashed: where it equals the peak its dashes still show.
  AppendLine(svg, scale, runs, half, "inuse", &Point::peak);
  AppendLine(svg, scale, runs, half, "total", &Point::total);
  AppendLimitBand(svg, scale, days, half);
  AppendFrame(svg, kPlotHeight);
  svg += "</svg>\n";
  return svg;
}

}  // namespace keldrun::usage
