/*
 * Shared helpers for the SVG charts. NiceStep picks a round step for a value axis, and TimeTicks
 * picks round positions on the time axis and formats their labels. AppendUnit and AppendXLabel
 * write text elements into an SVG string, Shade blends a colour from white, and LocationColour
 * cycles through a fixed palette. The helpers are independent of each other and share only the
 * picture constants of chart_frame.h.
 */
#include "usage/render/chart_frame.h"

#include <cstdio>
#include <optional>

#include "usage/render/charts.h"

namespace keldrun::usage {
namespace chart {

// Tries the steps 1, 2, 5, 10, 20, 50 and so on, and returns the first one whose `ticks` multiples
// reach `top`. For example, top 23 with 6 ticks fails at 1×6 and 2×6, then succeeds at 5×6 = 30,
// giving 5. A top of 0 returns 1.
std::uint64_t NiceStep(std::uint64_t top, std::uint64_t ticks) {
  for (std::uint64_t power = 1;; power *= 10) {
    for (const std::uint64_t factor : {1, 2, 5}) {
      if (top <= factor * power * ticks) return factor * power;
    }
  }
}

std::vector<Tick> TimeTicks(Minute from, Minute to) {
  std::vector<Tick> ticks;
  // A span of at least one minute keeps the divisions below meaningful when `to` does not exceed
  // `from`.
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
    // Takes the first fixed step that gives at most ten intervals. For example, a span of three
    // days (4320 minutes) skips 15 through 360, since 360 still gives 12, and settles on 720,
    // which gives six.
    if (span / step > 10) continue;
    // Steps of whole weeks fall on Mondays.
    const Minute origin = step % (7 * kMinutesPerDay) == 0 ? kFirstMonday * kMinutesPerDay : 0;
    // Steps other than whole weeks are aligned to multiples of the step counted from minute zero.
    const Minute offset = from - origin;
    // Rounds `from` down to a multiple of the step from the origin. The correction makes the
    // division a floor for offsets before the origin, where C++ truncates toward zero: offset -10
    // with step 60 gives -60, not 0.
    Minute tick = origin + (offset / step - (offset % step < 0 ? 1 : 0)) * step;
    while (tick < from) tick += step;
    std::optional<Minute> previous_day;
    for (; tick <= to; tick += step) {
      const CivilDate date = DateOf(tick);
      const int in_day = MinuteOfDay(tick);
      char label[32];
      const char* weekday = kWeekdayNames[WeekdayOf(tick)];
      // Below a day, only the first tick of each day carries weekday and date, and the later ticks
      // of that day show only the time.
      if (step < kMinutesPerDay && DayOf(tick) == previous_day) {
        std::snprintf(label, sizeof label, "%02d:%02d", in_day / 60, in_day % 60);
      } else if (step < kMinutesPerDay) {
        std::snprintf(label, sizeof label, "%s %02d.%02d. %02d:%02d", weekday, date.day, date.month,
                      in_day / 60, in_day % 60);
      } else {
        std::snprintf(label, sizeof label, "%s %02d.%02d.", weekday, date.day, date.month);
      }
      previous_day = DayOf(tick);
      ticks.push_back({tick, label});
    }
    return ticks;
  }
  for (const int months : {1, 2, 3, 6, 12, 24, 60, 120}) {
    // A month counts as 30 days only for choosing the step; the ticks themselves fall on the first
    // of calendar months.
    if (span / (months * 30 * kMinutesPerDay) > 10) continue;
    CivilDate date = DateOf(from);
    // Counts months from year 0 and rounds up to a multiple of `months`, so quarterly ticks land
    // on January, April, July or October. The first of that month can still precede `from` and is
    // then skipped below.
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
  // When even 120-month steps give more than ten intervals, the result is empty.
  return ticks;
}

void AppendUnit(std::string& svg, double middle) {
  AppendF(svg,
          "<text class=\"unit\" transform=\"translate(12 %.1f) rotate(-90)\">Lizenzen</text>\n",
          middle);
}

void AppendXLabel(std::string& svg, double x, double y, const std::string& label) {
  // Estimates half the label's width at 3.3 units per character to decide whether a centred label
  // would come within 2 units of either edge.
  const double half = 3.3 * static_cast<double>(label.size());
  const char* anchor = x + half > kWidth - 2 ? "end" : x - half < 2 ? "start" : "middle";
  AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\" style=\"text-anchor:%s\">%s</text>\n",
          x, y, anchor, label.c_str());
}

std::string Shade(std::uint32_t to, double t) {
  t = std::clamp(t, 0.0, 1.0);
  const auto channel = [&](int shift) {
    const double target = (to >> shift) & 0xFF;
    // Each channel moves linearly from 255 at t = 0 to the target's channel at t = 1, rounded to
    // nearest. For example, a target channel of 31 at t = 0.5 gives 255 − 224 × 0.5 = 143.
    return static_cast<int>(255 - (255 - target) * t + 0.5);
  };
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(16), channel(8), channel(0));
  return text;
}

}  // namespace chart

const char* LocationColour(std::size_t index) {
  static constexpr const char* kColours[] = {"#8fb8de", "#f4b183", "#a9d18e", "#c9a0dc",
                                             "#ffd966", "#9dc3c1", "#e6a0a0", "#bfbfbf"};
  // The palette repeats, so indices 0 and 8 share a colour.
  return kColours[index % (sizeof kColours / sizeof kColours[0])];
}

}  // namespace keldrun::usage
