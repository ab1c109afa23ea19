#include "usage/decide/forecast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/usage/hourly_file.h"
#include "tests/usage/summary_fixture.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/decide/decision.h"

namespace keldrun::usage {
namespace {

using fixtures::HourlyFile;
using fixtures::ReadInto;

Minute At(const char* text) { return *ParseIsoMinute(text, false); }

Forecast ForecastOfFile(const std::string& file, std::optional<Minute> renewal,
                        const WorkingTime& working = WorkingTime{}) {
  UsageAggregate usage{working};
  ReadInto(usage, "stat.csv", file);
  const FeatureUsage& f = usage.features().at(0);
  const Decision d = Decide(f, Thresholds{.min_days = 0, .min_samples = 0}, DayOf(*usage.last()));
  return ForecastOf(f, d, usage.working(), renewal);
}

// Month k after January 2026.
std::int64_t Month(int k) { return MonthOf(At("2026-01-01")) + k; }

TEST(ForecastTest, MonthlyFiguresFollowTheDecisionsStretchAndRule) {
  // Monday 2026-03-30 to Wednesday 2026-04-01, Total 4. Working hours use 2
  // except one hour at the limit on Tuesday and all of Wednesday at it;
  // nights use 3, which the working-time figures must not see.
  const std::string file = HourlyFile("2026-03-30 00:00", "2026-04-02 00:00", 4, [](Minute m) {
    const int hour = MinuteOfDay(m) / 60;
    if (hour < 8 || hour >= 18) return 3u;
    if (DayOf(m) == DayOf(At("2026-04-01"))) return 4u;
    return m == At("2026-03-31 10:00") ? 4u : 2u;
  });
  const Forecast fc = ForecastOfFile(file, std::nullopt);
  EXPECT_TRUE(fc.on_work);
  ASSERT_EQ(fc.months.size(), 2u);
  const MonthFigure& march = fc.months[0];
  EXPECT_EQ(march.month, Month(2));
  EXPECT_EQ(march.samples, 20u);
  // 19 of the 20 working samples are 2: 95 % of them (19) need 2.
  EXPECT_EQ(march.p95, 2u);
  EXPECT_FALSE(march.p95_censored);
  EXPECT_DOUBLE_EQ(march.limit_share, 60.0 / 1200);
  // March 2026 has 22 weekdays of 10 working hours; 20 of them have samples.
  EXPECT_DOUBLE_EQ(march.coverage, 20.0 / 220);
  EXPECT_FALSE(march.counted);
  const MonthFigure& april = fc.months[1];
  EXPECT_EQ(april.p95, 4u);
  EXPECT_TRUE(april.p95_censored);  // at the limit: 4 or more
  EXPECT_DOUBLE_EQ(april.limit_share, 1.0);
  EXPECT_DOUBLE_EQ(april.coverage, 10.0 / 220);
  EXPECT_EQ(fc.no_trend, NoTrend::kTooFewMonths);

  // Without working time the whole range counts; once working time comes,
  // only it does, also for the months before it (Saturday 2026-01-31 and
  // Sunday, then Monday 2026-02-02).
  const auto weekend = [](Minute m) { return WeekdayOf(m) >= 5 ? 6u : 1u; };
  const Forecast whole =
      ForecastOfFile(HourlyFile("2026-01-31 00:00", "2026-02-02 00:00", 8, weekend), std::nullopt);
  EXPECT_FALSE(whole.on_work);
  ASSERT_EQ(whole.months.size(), 2u);
  EXPECT_EQ(whole.months[0].p95, 6u);
  // The file's first sample stands for 1 minute (no step known yet), the
  // other 23 of the Saturday for an hour each.
  EXPECT_DOUBLE_EQ(whole.months[0].coverage, (1 + 23 * 60) / (31.0 * kMinutesPerDay));
  const Forecast then_work =
      ForecastOfFile(HourlyFile("2026-01-31 00:00", "2026-02-03 00:00", 8, weekend), std::nullopt);
  EXPECT_TRUE(then_work.on_work);
  ASSERT_EQ(then_work.months.size(), 2u);
  EXPECT_EQ(then_work.months[0].samples, 0u);
  EXPECT_EQ(then_work.months[1].samples, 10u);
  EXPECT_EQ(then_work.months[1].p95, 1u);
}

TEST(ForecastTest, ANightShiftMonthIsFullyCovered) {
  // February 2026 runs from a Sunday to a Saturday: 20 shifts of 14 hours,
  // including Friday's shift into Saturday morning and none into Sunday's.
  const Forecast fc = ForecastOfFile(
      HourlyFile("2026-02-01 00:00", "2026-03-01 00:00", 5, [](Minute) { return 1u; }),
      std::nullopt, WorkingTime{.from_minute = 18 * 60, .to_minute = 8 * 60});
  ASSERT_EQ(fc.months.size(), 1u);
  EXPECT_DOUBLE_EQ(fc.months[0].coverage, 1.0);
  EXPECT_EQ(fc.months[0].samples, 20u * 14);
}

// Month k of the hand-checked series: 3 + k plus the deviations
// +1 -1 0 0 0 -1 +1, which sum to 0 and are not tilted, so the least-squares
// line is exactly 6 + (k - 3) with residuals of those deviations: squares 4,
// s^2 = 4 / (7 - 2) = 0.8, standard error of the slope sqrt(0.8 / 28) = 0.16903.
constexpr std::uint32_t kSeries[] = {4, 3, 5, 6, 7, 7, 10};

std::uint32_t SeriesAt(Minute m, std::size_t months) {
  const std::int64_t k = MonthOf(m) - Month(0);
  return k >= 0 && k < static_cast<std::int64_t>(months) ? kSeries[k] : 15;
}

TEST(ForecastTest, TrendAndRenewalFromHandCheckedSeries) {
  struct Case {
    const char* name;
    const char* first;   // samples from here
    const char* end;     // to here
    std::size_t months;  // of kSeries, from January 2026; other months use 15
    std::optional<const char*> renewal;
    NoTrend no_trend;
    double per_month;
    std::optional<std::int64_t> reaches;
    std::optional<RenewalForecast::Outcome> outcome;
  };
  const Case cases[] = {
      // The partial months around the series (December from the 25th, August
      // until the 3rd, both at 15) hold too little to count and must not
      // bend the line. Seats 20: 6 + (k - 3) = 20 at k = 17, June 2027.
      {"SevenMonthsGrowingByOne", "2025-12-25 00:00", "2026-08-03 00:00", 7, "2027-03-31",
       NoTrend::kNone, 1.0, Month(17), RenewalForecast::Outcome::kProjected},
      {"RenewalInTheLastMonthOfTheData", "2026-01-01 00:00", "2026-07-20 00:00", 7, "2026-07-25",
       NoTrend::kNone, 1.0, Month(17), RenewalForecast::Outcome::kNotAfterData},
      {"RenewalBeforeTheData", "2026-01-01 00:00", "2026-08-01 00:00", 7, "2025-06-30",
       NoTrend::kNone, 1.0, Month(17), RenewalForecast::Outcome::kNotAfterData},
      {"FiveMonthsAreTooFewEvenWhenClear", "2026-01-01 00:00", "2026-06-01 00:00", 5, "2027-03-31",
       NoTrend::kTooFewMonths, 0, std::nullopt, RenewalForecast::Outcome::kNoTrend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t months = c.months;
    const Forecast fc = ForecastOfFile(
        HourlyFile(c.first, c.end, 20, [&](Minute m) { return SeriesAt(m, months); }),
        c.renewal ? std::optional<Minute>(At(*c.renewal)) : std::nullopt);
    EXPECT_EQ(fc.seats, 20u);
    EXPECT_EQ(fc.no_trend, c.no_trend);
    EXPECT_EQ(fc.trend.has_value(), c.no_trend == NoTrend::kNone);
    if (fc.trend) {
      EXPECT_EQ(fc.trend->months, 7u);
      EXPECT_NEAR(fc.trend->per_month, c.per_month, 1e-9);
      EXPECT_NEAR(fc.trend->slope_error, 0.16903, 1e-5);
      EXPECT_EQ(fc.trend->reaches_seats, c.reaches);
    }
    ASSERT_EQ(fc.renewal.has_value(), c.renewal.has_value());
    if (!fc.renewal) continue;
    EXPECT_EQ(fc.renewal->outcome, *c.outcome);
    if (fc.renewal->outcome != RenewalForecast::Outcome::kProjected) continue;
    // March 2027 is k = 14: 6 + 11 = 17, band 2 * sqrt(0.8) *
    // sqrt(1 + 1/7 + 11^2/28) = 4.18159.
    EXPECT_EQ(fc.renewal->month, Month(14));
    EXPECT_NEAR(fc.renewal->expected, 17, 1e-9);
    EXPECT_NEAR(fc.renewal->low, 17 - 4.18159, 1e-4);
    EXPECT_NEAR(fc.renewal->high, 17 + 4.18159, 1e-4);
  }
  // The partial months are listed but not counted.
  const Forecast edges = ForecastOfFile(HourlyFile("2025-12-25 00:00", "2026-08-03 00:00", 20,
                                                   [](Minute m) { return SeriesAt(m, 7); }),
                                        std::nullopt);
  ASSERT_EQ(edges.months.size(), 9u);
  EXPECT_FALSE(edges.months.front().counted);
  EXPECT_EQ(edges.months.front().p95, 15u);
  EXPECT_FALSE(edges.months.back().counted);
  for (std::size_t i = 1; i + 1 < edges.months.size(); ++i) EXPECT_TRUE(edges.months[i].counted);
}

// A feature of 12 full months whose working time shows `figure(k)` in
// every sample of month k, without reading a file.
FeatureUsage YearOf(const std::function<std::uint32_t(int)>& figure) {
  FeatureUsage f;
  f.work.samples = 12 * 100;
  for (int k = 0; k < 12; ++k) {
    MonthStretch& work = f.months[Month(k)];
    work.samples = 100;
    work.minutes = 31 * kMinutesPerDay;
    work.by_samples.Add(figure(k), 100);
  }
  return f;
}

TEST(ForecastTest, PureNoiseRarelyShowsATrend) {
  // Years of a figure drawn anew each month from 6..10, seeded so that every
  // run draws the same (raw engine output is fixed by the standard). With
  // |slope| >= 2 standard errors and 10 degrees of freedom about 7 % of such
  // years show a trend by chance; a rule of one standard error would show
  // one in about a third.
  Decision decision;
  decision.seats = 12;
  std::mt19937 engine(22);
  int trends = 0;
  constexpr int kYears = 200;
  for (int year = 0; year < kYears; ++year) {
    std::uint32_t drawn[12];
    for (std::uint32_t& d : drawn) d = 6 + engine() % 5;
    const Forecast fc = ForecastOf(YearOf([&](int k) { return drawn[k]; }), decision, WorkingTime{},
                                   At("2028-01-01"));
    EXPECT_EQ(fc.no_trend == NoTrend::kNone,
              fc.renewal->outcome == RenewalForecast::Outcome::kProjected);
    if (fc.no_trend == NoTrend::kNone) ++trends;
  }
  EXPECT_GT(trends, 0);
  EXPECT_LE(trends, kYears * 12 / 100) << trends << " of " << kYears;
}

TEST(ForecastTest, FlatAndFallingLinesReachNoSeats) {
  // The same figure every month: no slope at all, not a trend of 0.
  const Forecast flat = ForecastOfFile(
      HourlyFile("2026-01-01 00:00", "2026-09-01 00:00", 12, [](Minute) { return 7u; }),
      std::nullopt);
  EXPECT_EQ(flat.no_trend, NoTrend::kWithinNoise);

  // Falling by one a month: a trend, but it never reaches the seats.
  const Forecast falling = ForecastOfFile(
      HourlyFile("2026-01-01 00:00", "2026-09-01 00:00", 12,
                 [](Minute m) { return static_cast<std::uint32_t>(10 - (MonthOf(m) - Month(0))); }),
      std::nullopt);
  ASSERT_TRUE(falling.trend);
  EXPECT_NEAR(falling.trend->per_month, -1, 1e-9);
  EXPECT_FALSE(falling.trend->reaches_seats);
}

}  // namespace
}  // namespace keldrun::usage
