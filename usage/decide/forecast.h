#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/civil_time.h"
#include "usage/decide/decision.h"

namespace keldrun::usage {

// A month goes into the trend when its samples cover at least this share of
// its stretch (the working time of the calendar month, or the whole month):
// a month the file starts or ends in, or one the collector mostly missed,
// would otherwise weigh as much as a full one.
inline constexpr double kMinMonthCoverage = 0.5;
// Fewer counted months than this give no trend: with 6 months the slope has
// 4 degrees of freedom, below that noise passes for a trend too often.
inline constexpr std::size_t kMinTrendMonths = 6;
// A slope is a trend when it lies at least this many standard errors from 0;
// the band around a projected month is as many standard errors of a month's
// figure. About 95 % for long series, less for few months.
inline constexpr double kTrendErrors = 2;
// The month the trend reaches the seats is named only up to this many months
// after the last month of the data; a straight line says nothing further out.
inline constexpr std::int64_t kHorizonMonths = 60;

// One calendar month of the stretch the decision looks at.
struct MonthFigure {
  std::int64_t month = 0;  // see MonthOf
  std::uint64_t samples = 0;
  // The 95 % figure of the month by the rule of Coverage::p95: In-Use that
  // 95 % of the month's samples of the stretch did not exceed. Censored: at
  // the limit, the real figure is this or more.
  std::uint32_t p95 = 0;
  bool p95_censored = false;
  double limit_share = 0;  // of the minutes of the month's samples
  double coverage = 0;     // minutes of samples / minutes of the stretch in the month, at most 1
  bool counted = false;    // coverage >= kMinMonthCoverage: part of the trend
};

enum class NoTrend {
  kNone,          // there is a trend
  kTooFewMonths,  // fewer than kMinTrendMonths counted months
  kWithinNoise,   // |slope| < kTrendErrors standard errors, or no slope at all
};

// The least-squares line through the 95 % figures of the counted months:
// figure(m) = mean_p95 + per_month * (m - mean_month).
struct TrendLine {
  std::size_t months = 0;
  double mean_month = 0, mean_p95 = 0;
  double per_month = 0;    // licenses per month
  double slope_error = 0;  // standard error of per_month
  double residual = 0;     // standard deviation of the months around the line
  double sxx = 0;          // sum of (m - mean_month)^2
  // First month at which the line reaches the seats (no earlier than the
  // first counted month); none for a falling line, without seats, or beyond
  // kHorizonMonths after the data.
  std::optional<std::int64_t> reaches_seats;

  double At(std::int64_t month) const;
  // Half the width of the band around a month's figure at `month`:
  // kTrendErrors * residual * sqrt(1 + 1/n + (month - mean_month)^2 / sxx).
  double BandAt(std::int64_t month) const;
};

struct RenewalForecast {
  enum class Outcome { kProjected, kNoTrend, kNotAfterData };
  Minute date = 0;
  std::int64_t month = 0;  // the line's figure is taken at the renewal's month
  Outcome outcome = Outcome::kNoTrend;
  // kProjected only; none is below 0.
  double expected = 0, low = 0, high = 0;
};

struct Forecast {
  bool on_work = true;      // the stretch of the decision: working time when there is any
  std::uint32_t seats = 0;  // today's Total
  // Every month with a sample of the feature, in order, also those without
  // samples of the stretch. A month without any sample is left out: one
  // sample with a wrong year must not make a list of centuries.
  std::vector<MonthFigure> months;
  NoTrend no_trend = NoTrend::kTooFewMonths;
  // The line through the counted months, a trend or not (from 2 months on
  // it has a slope, from 3 a standard error).
  TrendLine fit;
  std::optional<TrendLine> trend;          // fit, exactly when no_trend == kNone
  std::size_t censored_counted = 0;        // counted months with a censored figure
  std::optional<RenewalForecast> renewal;  // when a renewal date was given
};

// The monthly figures of `feature` over its stretch, the trend through them
// and, with `renewal`, the figure the trend expects in the renewal's month.
// A renewal in or before the last month of the data is not projected.
Forecast ForecastOf(const FeatureUsage& feature, const Decision& decision,
                    const WorkingTime& working, std::optional<Minute> renewal);

// Stable English keys for machines: "too_few_months", "within_noise" (null
// for kNone) and "projected", "no_trend", "not_after_data".
const char* NoTrendKey(NoTrend why);
const char* RenewalOutcomeKey(RenewalForecast::Outcome outcome);

}  // namespace keldrun::usage
