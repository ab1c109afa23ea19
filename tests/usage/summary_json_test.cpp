#include "usage/summary_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/usage/summary_fixture.h"

namespace keldrun::usage {
namespace {

TEST(SummaryJsonTest, HoldsTheDecisionTable) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  const auto json = nlohmann::json::parse(SummaryJson(usage, {}));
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
}

}  // namespace
}  // namespace keldrun::usage
