// The detailed time chart of a short range.

#include <algorithm>
#include <optional>
#include <utility>

#include "base/append_format.h"
#include "usage/render/chart_frame.h"
#include "usage/render/charts.h"

namespace keldrun::usage {
namespace {

using namespace chart;

// Minutes and licenses to the picture's coordinates.
struct TimeScale {
  // RenderChartSvg sets `span` to at least 1, so X never divides by zero. `y_top` is the
  // rounded-up top of the value axis.
  Minute from, span;
  std::uint64_t y_top;
  double X(Minute minute) const {
    return kLeft + static_cast<double>(minute - from) * kPlotWidth / static_cast<double>(span);
  }
  double Y(std::uint64_t value) const {
    return kTop + kPlotHeight -
           static_cast<double>(value) * kPlotHeight / static_cast<double>(y_top);
  }
};

// Runs of columns without a break between them: first and last index.
using Segment = std::pair<std::size_t, std::size_t>;

// Starts a segment at the first column and at each column marked `break_before`, and extends the
// current segment over every other column. Empty input yields no segments.
std::vector<Segment> SegmentsOf(const std::vector<ChartColumn>& columns) {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i == 0 || columns[i].break_before) segments.push_back({i, i});
    segments.back().second = i;
  }
  return segments;
}

// A segment of one sample would have no width; give it a couple of pixels.
double LeftOf(const TimeScale& scale, const std::vector<ChartColumn>& columns, const Segment& s,
              std::size_t i) {
  // A segment of one column is widened by 1.5 units on each side, so it covers 3 units. Longer
  // segments use the columns' exact positions.
  return scale.X(columns[i].minute) - (s.first == s.second ? 1.5 : 0);
}
double RightOf(const TimeScale& scale, const std::vector<ChartColumn>& columns, const Segment& s,
               std::size_t i) {
  return scale.X(columns[i].minute) + (s.first == s.second ? 1.5 : 0);
}

// The working time as bands behind everything else; a night shift's band
// runs into the next day.
void AppendWorkBands(std::string& svg, const TimeScale& scale, Minute from, Minute to,
                     const WorkingTime& working) {
  // Starts one day before `from`, so a shift that began the day before and crosses midnight still
  // gets its band. Each band is clipped to [from, to] and dropped if nothing remains.
  for (Minute day = DayOf(from) - 1; day <= DayOf(to); ++day) {
    // Only days whose weekday bit is set in `working.days` get a band.
    if ((working.days >> WeekdayOf(day * kMinutesPerDay) & 1) == 0) continue;
    const Minute begin = day * kMinutesPerDay + working.from_minute;
    const Minute end =
        day * kMinutesPerDay + working.to_minute + (working.CrossesMidnight() ? kMinutesPerDay : 0);
    const Minute left = std::max(begin, from), right = std::min(end, to);
    if (right <= left) continue;
    AppendF(svg, "<rect class=\"workband\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>",
            scale.X(left), kTop, scale.X(right) - scale.X(left), kPlotHeight);
  }
  svg += "\n";
}

void AppendAxes(std::string& svg, const TimeScale& scale, std::uint64_t y_step, Minute to) {
  for (std::uint64_t value = 0; value <= scale.y_top; value += y_step) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", kLeft,
            scale.Y(value), kLeft + kPlotWidth, scale.Y(value));
    AppendF(svg, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\">%llu</text>\n", kLeft - 6,
            scale.Y(value) + 4, static_cast<unsigned long long>(value));
  }
  AppendUnit(svg, kTop + kPlotHeight / 2);
  // TimeTicks is given the same range the scale maps, so every tick falls inside the plot.
  for (const Tick& tick : TimeTicks(scale.from, to)) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
            scale.X(tick.minute), kTop, scale.X(tick.minute), kTop + kPlotHeight);
    AppendXLabel(svg, scale.X(tick.minute), kTop + kPlotHeight + 18, tick.label);
  }
}

// The users per location, stacked, each segment a closed area.
void AppendStacks(std::string& svg, const TimeScale& scale, const std::vector<ChartColumn>& columns,
                  const std::vector<Segment>& segments, std::size_t locations) {
  // For each column, `below` holds the sum of users of the locations already drawn, so each
  // location's area sits on top of the previous ones.
  std::vector<std::uint64_t> below(columns.size(), 0);
  for (std::size_t l = 0; l < locations; ++l) {
    AppendF(svg, "<path class=\"stack\" fill=\"%s\" d=\"", LocationColour(l));
    for (const Segment& segment : segments) {
      // Each segment becomes its own closed polygon: along the top edge from left to right, then
      // back along the bottom edge from right to left.
      for (std::size_t i = segment.first; i <= segment.second; ++i) {
        AppendF(svg, i == segment.first ? "M%.1f %.1f" : "L%.1f %.1f",
                LeftOf(scale, columns, segment, i), scale.Y(below[i] + columns[i].users[l]));
      }
      AppendF(svg, "L%.1f %.1f", RightOf(scale, columns, segment, segment.second),
              scale.Y(below[segment.second] + columns[segment.second].users[l]));
      // Counts down from segment.second to segment.first inclusive. Decrementing inside the
      // condition avoids an unsigned wrap when first is 0.
      for (std::size_t i = segment.second + 1; i-- > segment.first;) {
        AppendF(svg, "L%.1f %.1f", RightOf(scale, columns, segment, i), scale.Y(below[i]));
      }
      AppendF(svg, "L%.1f %.1fZ", LeftOf(scale, columns, segment, segment.first),
              scale.Y(below[segment.first]));
    }
    svg += "\"/>\n";
    // The base rises only after this location's path is complete, because its bottom edge had to
    // read the old base.
    for (std::size_t i = 0; i < columns.size(); ++i) below[i] += columns[i].users[l];
  }
}

void AppendLine(std::string& svg, const TimeScale& scale, const std::vector<ChartColumn>& columns,
                const std::vector<Segment>& segments, const char* css_class,
                std::uint32_t ChartColumn::*value) {
  AppendF(svg, "<path class=\"%s\" d=\"", css_class);
  for (const Segment& segment : segments) {
    for (std::size_t i = segment.first; i <= segment.second; ++i) {
      AppendF(svg, i == segment.first ? "M%.1f %.1f" : "L%.1f %.1f",
              LeftOf(scale, columns, segment, i), scale.Y(columns[i].*value));
    }
    // A one-column segment would be a single point; a second point at its widened right edge turns
    // it into a short horizontal stroke.
    if (segment.first == segment.second)
      AppendF(svg, "L%.1f %.1f", RightOf(scale, columns, segment, segment.first),
              scale.Y(columns[segment.first].*value));
  }
  svg += "\"/>\n";
}

// A dot for each segment of one sample, and the peak.
void AppendMarks(std::string& svg, const TimeScale& scale, const std::vector<ChartColumn>& columns,
                 const std::vector<Segment>& segments) {
  for (const Segment& segment : segments) {
    if (segment.first != segment.second) continue;
    AppendF(svg, "<circle class=\"inuse-dot\" cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\"/>\n",
            scale.X(columns[segment.first].minute), scale.Y(columns[segment.first].in_use));
  }
  // max_element returns the first of equal maxima, so the earliest column with the highest In-Use
  // is marked. With no columns, no peak is drawn.
  const auto peak = std::max_element(
      columns.begin(), columns.end(),
      [](const ChartColumn& a, const ChartColumn& b) { return a.in_use < b.in_use; });
  if (peak != columns.end()) {
    AppendF(svg, "<circle class=\"peak\" cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\"/>\n",
            scale.X(peak->minute), scale.Y(peak->in_use));
  }
}

}  // namespace

// Walks the buckets in order and skips those without counted samples. A break becomes pending
// after a bucket without usable data, or when more than kGapMinutes lie between the previous
// counted bucket's last sample and this bucket's first. A pending break applies only to a column
// that has one before it, never to the first.
std::vector<ChartColumn> ColumnsOf(const ThinnedSeries& series,
                                   const std::vector<std::size_t>& shown) {
  std::vector<ChartColumn> out;
  std::optional<Minute> last_sample;
  bool pending_break = false;
  for (const auto& [index, bucket] : series.buckets()) {
    if (bucket.without_data) pending_break = true;
    if (bucket.counted == 0) continue;
    if (last_sample && bucket.first - *last_sample > kGapMinutes) pending_break = true;
    last_sample = bucket.last;
    ChartColumn column;
    column.minute = bucket.peak_minute;
    column.in_use = bucket.max_in_use;
    column.total = bucket.max_total;
    for (const std::size_t i : shown)
      column.users.push_back(i < bucket.users.size() ? bucket.users[i] : 0);
    column.break_before = !out.empty() && pending_break;
    // A bucket flagged without data also breaks the line after itself, so it stands in a segment
    // of its own; otherwise the pending flag is cleared here.
    pending_break = bucket.without_data;
    out.push_back(std::move(column));
  }
  return out;
}

std::string RenderChartSvg(const std::vector<ChartColumn>& columns,
                           const std::vector<std::string>& locations, Minute from, Minute to,
                           const WorkingTime& working) {
  // The top covers In-Use, Total and the stacked users of every column, and is at least 1.
  std::uint64_t top = 1;
  for (const ChartColumn& column : columns) {
    std::uint64_t stacked = 0;
    for (const std::uint32_t users : column.users) stacked += users;
    top = std::max({top, std::uint64_t{column.in_use}, std::uint64_t{column.total}, stacked});
  }
  // Headroom above the highest value, so that a line at the limit is not
  // hidden in the frame.
  const std::uint64_t headroom = top + std::max<std::uint64_t>(1, top / 10);
  // For example, a top of 40 gives headroom 44 and step 10, since 5×6 = 30 falls short and 10×6
  // reaches it, so y_top is 50.
  const std::uint64_t y_step = NiceStep(headroom, 6);
  const TimeScale scale{.from = from,
                        .span = std::max<Minute>(to - from, 1),
                        .y_top = (headroom + y_step - 1) / y_step * y_step};

  std::string svg;
  svg.reserve(64 * 1024);
  AppendF(svg,
          "<svg class=\"chart\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          kWidth, kHeight);
  // SVG paints in document order: the bands go first, then the grid, stacks, lines and marks, with
  // the frame on top.
  AppendWorkBands(svg, scale, from, to, working);
  AppendAxes(svg, scale, y_step, to);
  const std::vector<Segment> segments = SegmentsOf(columns);
  AppendStacks(svg, scale, columns, segments, locations.size());
  // Total last, dashed: where it equals In-Use its dashes still show.
  AppendLine(svg, scale, columns, segments, "inuse", &ChartColumn::in_use);
  AppendLine(svg, scale, columns, segments, "total", &ChartColumn::total);
  AppendMarks(svg, scale, columns, segments);
  AppendFrame(svg, kPlotHeight);
  svg += "</svg>\n";
  return svg;
}

}  // namespace keldrun::usage
