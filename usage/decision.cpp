/*
 * Turns one feature's aggregated figures into a Decision: coverage for the working-time stretch
 * and the whole range, a four-week trend of the limit share, and a verdict with a German reason.
 * Decide judges by the working-time coverage when it has any reports and by the whole range
 * otherwise. Decimal and Percent format numbers with a decimal comma. VerdictName and VerdictKey
 * give a verdict's display text and its key.
 */
#include "usage/decision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keldrun::usage {
namespace {

// Summarises one stretch: percentiles of In-Use by reports, the mean, the hours and share at the
// limit, and the days at the limit. `work` chooses which per-day flag counts as a limit day. With
// no reports only the count is filled and every other field keeps its default.
Coverage Cover(const Figures& figures, const std::map<Minute, DayFigures>& days, bool work) {
  Coverage c;
  c.reports = figures.reports;
  if (figures.reports == 0) return c;
  c.p95 = figures.byReports.Covering(0.95);
  c.p99 = figures.byReports.Covering(0.99);
  c.p100 = figures.byReports.Covering(1.0);
  c.meanInUse = static_cast<double>(figures.inUseSum) / static_cast<double>(figures.reports);
  c.limitHours = static_cast<double>(figures.limitMinutes) / 60.0;
  // Zero minutes would divide by zero, so the share is 0 then.
  c.limitShare = figures.minutes == 0 ? 0
                                      : static_cast<double>(figures.limitMinutes) /
                                            static_cast<double>(figures.minutes);
  for (const auto& [day, figuresOfDay] : days) {
    if (work ? figuresOfDay.workAtLimit : figuresOfDay.atLimit) ++c.limitDays;
  }
  return c;
}

Trend TrendOf(const std::map<Minute, DayFigures>& days, Minute lastDay) {
  std::uint64_t minutes[2] = {0, 0}, limit[2] = {0, 0};
  // Two 28-day windows ending at lastDay. Example with lastDay 100: lower_bound starts at 45, days
  // 45..72 form the earlier window (0) and days 73..100 the recent one (1). Days after lastDay end
  // the loop.
  for (auto it = days.lower_bound(lastDay - 55); it != days.end() && it->first <= lastDay; ++it) {
    const int window = it->first > lastDay - 28 ? 1 : 0;
    minutes[window] += it->second.workMinutes;
    limit[window] += it->second.workLimitMinutes;
  }
  Trend trend;
  // If either window has no working minutes, no comparison is possible and the trend stays unknown
  // with its default direction.
  if (minutes[0] == 0 || minutes[1] == 0) return trend;
  trend.known = true;
  trend.earlier = static_cast<double>(limit[0]) / static_cast<double>(minutes[0]);
  trend.recent = static_cast<double>(limit[1]) / static_cast<double>(minutes[1]);
  // A change of one percentage point or more sets the direction. Example: 0.050 to 0.062 is +1;
  // 0.050 to 0.055 stays 0.
  if (trend.recent - trend.earlier >= 0.01) trend.direction = 1;
  if (trend.earlier - trend.recent >= 0.01) trend.direction = -1;
  return trend;
}

}  // namespace

std::string Decimal(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  std::string result = text;
  std::replace(result.begin(), result.end(), '.', ',');
  return result;
}

std::string Percent(double share) { return Decimal(share * 100, 1) + " %"; }

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kTight:
      return "zu knapp";
    case Verdict::kOversized:
      return "\xC3\xBC"
             "berdimensioniert";
    case Verdict::kFitting:
      return "passend";
    case Verdict::kNoData:
      break;
  }
  return "keine Daten";
}

const char* VerdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::kTight:
      return "tight";
    case Verdict::kOversized:
      return "oversized";
    case Verdict::kFitting:
      return "fitting";
    case Verdict::kNoData:
      break;
  }
  return "no_data";
}

Decision Decide(const FeatureUsage& feature, const Thresholds& thresholds, Minute lastDay) {
  Decision d;
  d.all = Cover(feature.all, feature.days, false);
  d.work = Cover(feature.work, feature.days, true);
  d.trend = TrendOf(feature.days, lastDay);
  d.seats = feature.lastTotal;
  // No counted reports and Total 0 both return early with the default verdict and only a reason,
  // so no percentile is compared with zero seats.
  if (feature.counted == 0) {
    d.reason = "keine Werte im Zeitraum";
    return d;
  }
  if (d.seats == 0) {
    d.reason = "Total ist 0: keine Lizenzen gemeldet";
    return d;
  }
  d.onWork = d.work.reports > 0;
  const Coverage& c = d.onWork ? d.work : d.all;
  const char* stretch = d.onWork ? "der Arbeitszeit" : "der Zeit";
  // The share must also be above zero, so a tightShare of 0 does not mark a feature that never
  // reached the limit as tight.
  if (c.limitShare >= thresholds.tightShare && c.limitShare > 0) {
    d.verdict = Verdict::kTight;
    d.reason = c.limitDays == 1 ? std::string("an 1 Tag am Limit")
                                : "an " + std::to_string(c.limitDays) + " Tagen am Limit";
    d.reason += " (" + Percent(c.limitShare) + " " + stretch + ")";
    return d;
  }
  // The most seats that still leave spareShare free. The 1e-9 keeps products such as 10·0.8, which
  // may come out just under 8 in floating point, from flooring one too low. Example: 10 seats and
  // spare 0.2 give 8.
  const auto enough = static_cast<std::uint32_t>(
      std::floor(static_cast<double>(d.seats) * (1 - thresholds.spareShare) + 1e-9));
  const std::string covers = "99 % " + std::string(stretch) + " reichen " + std::to_string(c.p99) +
                             " von " + std::to_string(d.seats);
  // With 10 seats and enough = 8: a p99 of 8 is oversized, 9 is fitting. p99 < seats also keeps a
  // feature fitting when enough rounds up to the seats.
  if (c.p99 <= enough && c.p99 < d.seats) {
    d.verdict = Verdict::kOversized;
    d.reason = covers;
  } else {
    d.verdict = Verdict::kFitting;
    d.reason = covers + ", " + Percent(c.limitShare) + " am Limit";
  }
  return d;
}

}  // namespace keldrun::usage
