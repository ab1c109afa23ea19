#include "usage/decide/loss_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/usage/summary_fixture.h"
#include "testsupport/loss_simulation.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/decide/decision.h"

namespace keldrun::usage {
namespace {

using fixtures::OfficeFile;
using fixtures::ReadInto;

TEST(ErlangBTest, MatchesPublishedTableValues) {
  struct Case {
    std::uint32_t seats;
    double offered, blocking, tolerance;
  };
  // The last rows are the classic 1 % table: 5 seats carry 1.361 Erlang,
  // 10 seats 4.461, 20 seats 12.03, each at 1 % blocking.
  const Case cases[] = {
      {0, 3.0, 1.0, 0},          {3, 0.0, 0.0, 0},          {1, 1.0, 0.5, 1e-15},
      {2, 1.0, 0.2, 1e-15},      {5, 2.0, 0.036697, 1e-6},  {10, 5.0, 0.018385, 1e-6},
      {5, 1.361, 0.01, 1e-4},    {10, 4.461, 0.01, 1e-4},   {20, 12.03, 0.01, 1e-4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ErlangB(c.seats, c.offered), c.blocking, c.tolerance)
        << "B(" << c.seats << ", " << c.offered << ")";
  }
  // Thousands of seats: the powers and factorials of the textbook fraction
  // overflow long before, the recursion stays a share.
  const double many = ErlangB(5000, 5000);
  EXPECT_GT(many, 0.0);
  EXPECT_LT(many, 0.02);
}

TEST(ErlangBTest, OfferedLoadRecoversTheLoadFromItsCarriedLoad) {
  struct Case {
    std::uint32_t seats;
    double offered;
  };
  const Case cases[] = {{1, 0.01}, {1, 1}, {4, 3.2}, {10, 4.461}, {10, 30}, {200, 180}, {3, 500}};
  for (const Case& c : cases) {
    const double carried = c.offered * (1 - ErlangB(c.seats, c.offered));
    EXPECT_NEAR(OfferedLoad(c.seats, carried), c.offered, 1e-8 * c.offered)
        << c.seats << " seats, " << c.offered << " Erlang";
  }
  EXPECT_EQ(OfferedLoad(5, 0), 0);
  EXPECT_TRUE(std::isinf(OfferedLoad(5, 5)));
  EXPECT_TRUE(std::isinf(OfferedLoad(5, 5.5)));
}

TEST(ErlangBTest, TruncatedPoissonEndsInTheBlockingAndSumsToOne) {
  struct Case {
    std::uint32_t seats;
    double offered;
  };
  for (const Case& c : {Case{1, 1}, Case{5, 2}, Case{10, 0}, Case{8, 40}, Case{1000, 900}}) {
    const std::vector<double> p = TruncatedPoisson(c.seats, c.offered);
    ASSERT_EQ(p.size(), c.seats + 1u);
    double sum = 0;
    for (const double x : p) sum += x;
    EXPECT_NEAR(sum, 1, 1e-12);
    EXPECT_NEAR(p.back(), ErlangB(c.seats, c.offered), 1e-12) << c.seats << ", " << c.offered;
  }
  // P(k) = A^k/k! normalised: for 2 seats and 1 Erlang, 1 : 1 : 1/2.
  const std::vector<double> small = TruncatedPoisson(2, 1);
  EXPECT_NEAR(small[0], 0.4, 1e-15);
  EXPECT_NEAR(small[1], 0.4, 1e-15);
}

TEST(LossModelTest, FitsWhereTheModelHoldsAndSaysSoWhereItDoesNot) {
  struct Case {
    const char* name;
    std::pair<std::uint32_t, std::uint32_t> (*at)(int, int);
    bool applies, fitted, fit_ok;
    const char* reason;  // part of the poor reason
    std::vector<std::pair<std::uint32_t, double>> rows;
  };
  const Case cases[] = {
      // One seat busy a quarter of each hour: the carried load 1/4 means
      // A = 1/3 Erlang, and a two-valued distribution on one seat is always
      // the model's. B(2, 1/3) = (1/18) / (25/18), B(3, 1/3) = 1/226,
      // B(4, 1/3) = 1/2713, below 0,1 %: the last row.
      {"QuarterOfEachHour",
       fixtures::QuarterOfEachHour,
       true,
       true,
       true,
       "",
       {{2, 0.04}, {3, 1.0 / 226}, {4, 1.0 / 2713}}},
      // Flat demand at the seats all day: no finite offered load has a
      // carried load of 4 with 4 seats.
      {"AlwaysAtTheLimit", [](int, int) { return std::pair<std::uint32_t, std::uint32_t>{4, 4}; },
       true, false, false, "in jedem Bericht am Limit", {}},
      // Half of each hour all seats, the other half none: the mean of 2
      // fits, the distribution (nothing at 1, 2 or 3) does not.
      {"AllOrNothing",
       [](int, int m) { return std::pair<std::uint32_t, std::uint32_t>{4, m < 30 ? 4 : 0}; },
       true, true, false, "weicht um", {}},
      {"TotalChanged",
       [](int d, int m) {
         return std::pair<std::uint32_t, std::uint32_t>{d == 0 ? 5 : 4, m < 30 ? 2 : 5};
       },
       true, false, false, "Total hat sich im Zeitraum ge\xC3\xA4ndert (4\xE2\x80\x93" "5)", {}},
      {"NotTight", [](int, int) { return std::pair<std::uint32_t, std::uint32_t>{4, 1}; }, false,
       false, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsageAggregate usage{WorkingTime{}};
    ReadInto(usage, "stat.csv", OfficeFile(5, c.at));
    const FeatureUsage& f = usage.features()[0];
    const Decision d = Decide(f, Thresholds{.min_days = 0, .min_samples = 0}, DayOf(*usage.last()));
    const LossModel m = FitLossModel(f, d, usage.working());
    EXPECT_EQ(m.applies, c.applies);
    EXPECT_EQ(m.fitted, c.fitted);
    EXPECT_EQ(m.fit_ok, c.fit_ok);
    EXPECT_NE(m.poor_reason.find(c.reason), std::string::npos) << m.poor_reason;
    if (c.applies) {
      EXPECT_EQ(m.hours, 50u);
    }
    ASSERT_EQ(m.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(m.rows[i].seats, c.rows[i].first);
      EXPECT_NEAR(m.rows[i].limit_share, c.rows[i].second, 1e-9);
    }
  }
}

// Office hours with a peak before noon and one after lunch, a little load at
// night and at the weekend.
testsupport::LossSimulation Office() {
  testsupport::LossSimulation simulation{.seed = 2026, .holding_minutes = 20, .weeks = 26};
  constexpr double kDay[24] = {0.2, 0.1, 0.1, 0.1, 0.1, 0.2, 0.4, 1.0, 2.0, 3.5, 4.5, 4.0,
                               2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0, 0.6, 0.4, 0.3, 0.2, 0.2};
  for (int day = 0; day < 7; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      simulation.offered[static_cast<std::size_t>(day * 24 + hour)] =
          day < 5 ? kDay[hour] : 0.2;
    }
  }
  return simulation;
}

struct Judged {
  UsageAggregate usage{WorkingTime{}};
  Decision decision;
  LossModel model;
};

void Judge(const std::string& file, Judged& out) {
  ReadInto(out.usage, "stat.csv", file);
  const FeatureUsage& f = out.usage.features()[0];
  out.decision = Decide(f, Thresholds{}, DayOf(*out.usage.last()));
  out.model = FitLossModel(f, out.decision, out.usage.working());
}

// The estimate for more seats against the same arrivals run with them. Each
// share is a mean over the 50 office hours of a half year of minutes; the
// holding time of 20 minutes makes neighbouring minutes alike, and the
// model's independent hours ignore the load carried over an hour's border
// (it tends to overestimate by about 0.2 percentage points). Over twelve
// seeds the estimate for 5 and 6 seats (14 % and 8 %) stayed within 0.5
// percentage points of the simulation. 0.3 percentage points plus a tenth of
// the share leaves room for that and still tells 5 seats from 6, about 6
// percentage points apart.
TEST(LossModelTest, TheEstimateForMoreSeatsMatchesTheSimulationWithThem) {
  const std::vector<std::string> files = testsupport::SimulateLossSystem(Office(), {4, 5, 6});
  Judged four;
  Judge(files[0], four);
  ASSERT_EQ(four.decision.verdict, Verdict::kTight);
  ASSERT_TRUE(four.model.applies);
  EXPECT_TRUE(four.model.fit_ok) << four.model.poor_reason;
  EXPECT_LT(four.model.fit_error, 0.05);
  EXPECT_EQ(four.model.hours, 50u);
  // The fit reproduces the time at the limit it was not fitted to.
  EXPECT_NEAR(four.model.model_limit_share, four.model.observed_limit_share, 0.01);
  ASSERT_GE(four.model.rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    Judged more;
    Judge(files[i + 1], more);
    const double simulated = more.decision.work.limit_share;
    const double estimated = four.model.rows[i].limit_share;
    EXPECT_EQ(four.model.rows[i].seats, 5u + i);
    EXPECT_NEAR(estimated, simulated, 0.003 + 0.1 * simulated)
        << four.model.rows[i].seats << " seats";
  }
  // The rows end once the time at the limit is small.
  for (std::size_t i = 0; i + 1 < four.model.rows.size(); ++i)
    EXPECT_GE(four.model.rows[i].limit_share, kLossModelSmallShare);
  EXPECT_TRUE(four.model.rows.size() == kLossModelRows ||
              four.model.rows.back().limit_share < kLossModelSmallShare);
}
}  // namespace
}  // namespace keldrun::usage
