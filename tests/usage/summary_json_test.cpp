#include "usage/summary_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/usage/summary_fixture.h"

namespace keldrun::usage {
namespace {

TEST(SummaryJsonTest, HoldsTheDecisionTable) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  const auto json =
      nlohmann::json::parse(SummaryJson(usage, {.min_days = 0, .min_samples = 0}));
  EXPECT_EQ(json["reports"], 6);
  EXPECT_EQ(json["first"], "2026-05-04T08:00:00");
  ASSERT_EQ(json["features"].size(), 2u);
  const auto& a = json["features"][0];
  EXPECT_EQ(a["feature"], "featA");
  EXPECT_EQ(a["verdict"], "tight");
  EXPECT_EQ(a["seats"], 4);
  EXPECT_EQ(a["working_time"]["covers_95"], 4);
  EXPECT_EQ(a["working_time"]["limit_days"], 1);
  EXPECT_DOUBLE_EQ(a["working_time"]["limit_hours"].get<double>(), 0.75);
  EXPECT_TRUE(a["trend"].is_null());
  // featA was at its limit of 4: every percentile that reached 4 is a floor.
  EXPECT_EQ(a["working_time"]["covers_95_censored"], true);
  EXPECT_EQ(a["working_time"]["covers_100_censored"], true);
  // featB was at its limit of 1 at 10:15: its 95 % figure of 3 is a floor too.
  const auto& b = json["features"][1];
  EXPECT_EQ(b["feature"], "featB");
  EXPECT_EQ(b["working_time"]["covers_95"], 3);
  EXPECT_EQ(b["working_time"]["covers_95_censored"], true);

  // Six samples on one morning are too little with the default thresholds.
  const auto defaults = nlohmann::json::parse(SummaryJson(usage, {}));
  EXPECT_EQ(defaults["features"][0]["verdict"], "too_little_data");
  EXPECT_EQ(defaults["thresholds"]["min_reports"], 1000);
}

}  // namespace
}  // namespace keldrun::usage
