/*
 * Projects a feature's monthly 95 % figure forward. ForecastOf turns each month the aggregate
 * keeps into a MonthFigure that also records how much of the month's possible stretch time its
 * samples cover; only months with enough coverage enter the least-squares fit. The fit becomes a
 * trend only with enough months and a slope beyond kTrendErrors standard errors, and from it come
 * the month the line reaches the seats and, for a renewal after the data, the expected figure with
 * its band.
 */
#include "usage/decide/forecast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace keldrun::usage {
namespace {

// Minutes of working time in a calendar day, by weekday (0 = Monday), by
// the rule of WorkingTime::Contains: a night shift's morning lies in this
// day but belongs to the shift of the day before.
std::array<std::uint64_t, 7> WorkingMinutesByWeekday(const WorkingTime& working) {
  std::array<std::uint64_t, 7> minutes{};
  // The (weekday + 7) % 7 lets Monday's weekday - 1 read Sunday's bit 6.
  const auto works_on = [&](int weekday) { return (working.days >> ((weekday + 7) % 7) & 1) != 0; };
  for (int weekday = 0; weekday < 7; ++weekday) {
    if (!working.CrossesMidnight()) {
      if (works_on(weekday)) minutes[weekday] = working.to_minute - working.from_minute;
      continue;
    }
    // E.g. 22:00-06:00 on Monday to Friday gives Monday 120 minutes (its evening only), Tuesday
    // 480 and Saturday 360 (Friday's morning).
    if (works_on(weekday)) minutes[weekday] += kMinutesPerDay - working.from_minute;
    if (works_on(weekday - 1)) minutes[weekday] += working.to_minute;
  }
  return minutes;
}

std::uint64_t StretchMinutesOfMonth(std::int64_t month, bool work,
                                    const std::array<std::uint64_t, 7>& by_weekday) {
  const std::int64_t first = FirstDayOfMonth(month);
  const int days = DaysInMonth(month);
  // Over the whole range, every minute of the month is possible.
  if (!work) return static_cast<std::uint64_t>(days) * kMinutesPerDay;
  std::uint64_t minutes = 0;
  for (std::int64_t day = first; day < first + days; ++day)
    minutes += by_weekday[static_cast<std::size_t>(WeekdayOf(day * kMinutesPerDay))];
  return minutes;
}

MonthFigure FigureOf(std::int64_t month, const MonthStretch& stretch, std::uint64_t possible) {
  MonthFigure f;
  f.month = month;
  // An empty stretch returns with only the month set.
  if (stretch.samples == 0) return f;
  f.samples = stretch.samples;
  f.p95 = stretch.by_samples.Covering(0.95);
  f.p95_censored = f.p95 >= stretch.limit_in_use_low;
  f.limit_share = stretch.minutes == 0 ? 0
                                       : static_cast<double>(stretch.limit_minutes) /
                                             static_cast<double>(stretch.minutes);
  // A sample weighs the minutes since the one before, so the first sample of
  // a working day may bring a few minutes from before it: hence the cap.
  f.coverage =
      possible == 0
          ? 0
          : std::min(1.0, static_cast<double>(stretch.minutes) / static_cast<double>(possible));
  // E.g. 9000 minutes out of a possible 10000 give coverage 0.9, which counts only if
  // kMinMonthCoverage is at most that.
  f.counted = f.coverage >= kMinMonthCoverage;
  return f;
}

// Least squares of the counted months' figures over their month numbers.
TrendLine Fit(const std::vector<MonthFigure>& months) {
  TrendLine line;
  double sum_m = 0, sum_p = 0;
  for (const MonthFigure& f : months) {
    if (!f.counted) continue;
    ++line.months;
    sum_m += static_cast<double>(f.month);
    sum_p += f.p95;
  }
  const auto n = static_cast<double>(line.months);
  if (line.months < 2) return line;
  line.mean_month = sum_m / n;
  line.mean_p95 = sum_p / n;
  double sxy = 0;
  for (const MonthFigure& f : months) {
    if (!f.counted) continue;
    const double dm = static_cast<double>(f.month) - line.mean_month;
    line.sxx += dm * dm;
    sxy += dm * (f.p95 - line.mean_p95);
  }
  line.per_month = sxy / line.sxx;
  if (line.months < 3) return line;
  double squares = 0;
  for (const MonthFigure& f : months) {
    if (!f.counted) continue;
    const double off = f.p95 - line.At(f.month);
    squares += off * off;
  }
  // Divided by n - 2 because two parameters, mean and slope, were fitted.
  line.residual = std::sqrt(squares / (n - 2));
  line.slope_error = line.residual / std::sqrt(line.sxx);
  return line;
}

}  // namespace

double TrendLine::At(std::int64_t month) const {
  return mean_p95 + per_month * (static_cast<double>(month) - mean_month);
}

// A prediction band: residual times sqrt(1 + 1/n + dm²/sxx), widening with distance from the mean
// month and scaled by kTrendErrors.
double TrendLine::BandAt(std::int64_t month) const {
  const double dm = static_cast<double>(month) - mean_month;
  return kTrendErrors * residual *
         std::sqrt(1 + 1 / static_cast<double>(months) + (sxx > 0 ? dm * dm / sxx : 0));
}

Forecast ForecastOf(const FeatureUsage& feature, const Decision& decision,
                    const WorkingTime& working, std::optional<Minute> renewal) {
  Forecast forecast;
  // Decide's rule for its stretch, also where it returns before it sets
  // on_work (no seats): the one whose months the aggregate keeps.
  forecast.on_work = feature.work.samples > 0;
  forecast.seats = decision.seats;
  if (!feature.months.empty()) {
    const std::array<std::uint64_t, 7> by_weekday = WorkingMinutesByWeekday(working);
    for (const auto& [month, stretch] : feature.months) {
      forecast.months.push_back(
          FigureOf(month, stretch, StretchMinutesOfMonth(month, forecast.on_work, by_weekday)));
      if (forecast.months.back().counted && forecast.months.back().p95_censored)
        ++forecast.censored_counted;
    }
  }

  TrendLine line = Fit(forecast.months);
  // A slope inside its own error band is treated as no trend, and then forecast.trend stays unset.
  if (line.months < kMinTrendMonths) {
    forecast.no_trend = NoTrend::kTooFewMonths;
  } else if (std::abs(line.per_month) < 1e-9 ||
             std::abs(line.per_month) < kTrendErrors * line.slope_error) {
    // Months that all show the same figure have no slope and no error.
    forecast.no_trend = NoTrend::kWithinNoise;
  } else {
    forecast.no_trend = NoTrend::kNone;
    const std::int64_t last = forecast.months.back().month;
    // Only a rising line can reach the seats.
    if (line.per_month > 0 && forecast.seats > 0) {
      std::int64_t first_counted = last;
      for (const MonthFigure& f : forecast.months) {
        if (f.counted) {
          first_counted = f.month;
          break;
        }
      }
      // Solves At(month) = seats: mean month 10, mean p95 6, slope 0.5 and seats 8 give 10 + 2 /
      // 0.5 = 14.
      const double at =
          line.mean_month + (static_cast<double>(forecast.seats) - line.mean_p95) / line.per_month;
      // The ceiling of a month number far beyond any date is not a month.
      if (at <= static_cast<double>(last + kHorizonMonths)) {
        const auto month = static_cast<std::int64_t>(std::ceil(at - 1e-9));
        // A line already above the seats would give a month before the data, so it is raised to
        // the first counted month.
        line.reaches_seats = std::max(month, first_counted);
      }
    }
    forecast.trend = line;
  }
  forecast.fit = line;

  if (renewal) {
    RenewalForecast r;
    r.date = *renewal;
    r.month = MonthOf(*renewal);
    // A renewal in or before the last month with data is not projected.
    if (!forecast.months.empty() && r.month <= forecast.months.back().month) {
      r.outcome = RenewalForecast::Outcome::kNotAfterData;
    } else if (!forecast.trend) {
      r.outcome = RenewalForecast::Outcome::kNoTrend;
    } else {
      r.outcome = RenewalForecast::Outcome::kProjected;
      const double expected = forecast.trend->At(r.month);
      const double band = forecast.trend->BandAt(r.month);
      // Negative projections are raised to 0 for the figure and both ends of the band.
      r.expected = std::max(0.0, expected);
      r.low = std::max(0.0, expected - band);
      r.high = std::max(0.0, expected + band);
    }
    forecast.renewal = r;
  }
  return forecast;
}

// kNone has no reason to name, so it gives null, unlike RenewalOutcomeKey, which always returns a
// key.
const char* NoTrendKey(NoTrend why) {
  switch (why) {
    case NoTrend::kTooFewMonths:
      return "too_few_months";
    case NoTrend::kWithinNoise:
      return "within_noise";
    case NoTrend::kNone:
      break;
  }
  return nullptr;
}

const char* RenewalOutcomeKey(RenewalForecast::Outcome outcome) {
  switch (outcome) {
    case RenewalForecast::Outcome::kProjected:
      return "projected";
    case RenewalForecast::Outcome::kNoTrend:
      return "no_trend";
    case RenewalForecast::Outcome::kNotAfterData:
      break;
  }
  return "not_after_data";
}

}  // namespace keldrun::usage
