#include "usage/render/summary_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/usage/summary_fixture.h"

namespace keldrun::usage {
namespace {

TEST(SummaryJsonTest, HoldsTheDecisionTable) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  const auto json =
      nlohmann::json::parse(fixtures::Summary(usage, {.thresholds = {.min_days = 0, .min_samples = 0}}));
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
  const auto defaults = nlohmann::json::parse(fixtures::Summary(usage));
  EXPECT_EQ(defaults["features"][0]["verdict"], "too_little_data");
  EXPECT_EQ(defaults["thresholds"]["min_reports"], 1000);
}

TEST(SummaryJsonTest, HoldsTheLossModelOfFeaturesAtTheirLimit) {
  const Thresholds any{.min_days = 0, .min_samples = 0};
  UsageAggregate good{WorkingTime{}};
  fixtures::ReadInto(good, "stat.csv", fixtures::OfficeFile(5, fixtures::QuarterOfEachHour));
  const auto model = nlohmann::json::parse(fixtures::Summary(good, {.thresholds = any}))["features"][0]["loss_model"];
  EXPECT_EQ(model["model"], "erlang_b");
  EXPECT_EQ(model["seats"], 1);
  EXPECT_EQ(model["hours"], 50);
  EXPECT_EQ(model["reports"], 3000);
  EXPECT_EQ(model["fit_ok"], true);
  EXPECT_NEAR(model["fit_error"].get<double>(), 0, 1e-12);
  EXPECT_NEAR(model["observed_limit_share"].get<double>(), 0.25, 1e-12);
  EXPECT_NEAR(model["offered_high"].get<double>(), 1.0 / 3, 1e-9);
  ASSERT_EQ(model["rows"].size(), 3u);
  EXPECT_EQ(model["rows"][0]["seats"], 2);
  EXPECT_NEAR(model["rows"][0]["limit_share"].get<double>(), 0.04, 1e-9);

  // featA of the small fixture was at its limit in every report of 10:00:
  // no fit, so no figure that needs one.
  UsageAggregate poor{WorkingTime{}};
  fixtures::ReadInto(poor, "stat.csv", fixtures::kSummaryFile);
  const auto json = nlohmann::json::parse(fixtures::Summary(poor, {.thresholds = any}));
  const auto& a = json["features"][0]["loss_model"];
  EXPECT_EQ(a["fit_ok"], false);
  EXPECT_TRUE(a["fit_error"].is_null());
  EXPECT_TRUE(a["model_limit_share"].is_null());
  EXPECT_TRUE(a["rows"].empty());
  EXPECT_NE(a["poor_reason"].get<std::string>().find("1 Stunde der Woche"), std::string::npos);
  EXPECT_NEAR(a["observed_limit_share"].get<double>(), 3.0 / 5, 1e-12);
  // Not too tight without thresholds lowered: no model at all.
  EXPECT_TRUE(nlohmann::json::parse(fixtures::Summary(poor))["features"][0]["loss_model"].is_null());
}

}  // namespace
}  // namespace keldrun::usage
