/*
 * Tests Decide and DecideAll on small synthetic statistics files. MinuteFile builds one sample a
 * minute for a single feature from a start minute, and Repeat expands runs of In-Use values. Each
 * case reads its file into a fresh UsageAggregate with the default WorkingTime and decides on the
 * day of the last sample. The checks cover the verdict, the reason text, the work figures, the
 * four-week trend and the order in which DecideAll returns features.
 */
#include "usage/decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/usage/summary_fixture.h"
#include "usage/usage_aggregate.h"

namespace keldrun::usage {
namespace {

using fixtures::ReadInto;

// The parsed minute is dereferenced unchecked, so every caller must pass a well-formed "YYYY-MM-DD
// HH:MM".
Minute At(const char* text) { return *ParseIsoMinute(text, false); }

// A file of one feature "f" without locations: one sample a minute from
// `start` on, with the In-Use values given.
std::string MinuteFile(const char* start, std::uint32_t total,
                       const std::vector<std::uint32_t>& in_use) {
  std::string file = "Date;Time;f;Total;In-Use;0\r\n";
  const Minute first = At(start);
  for (std::size_t i = 0; i < in_use.size(); ++i) {
    const Minute m = first + static_cast<Minute>(i);
    const CivilDate d = DateOf(m);
    const int in_day = MinuteOfDay(m);
    // Lines are written month/day/year with the minute padded to two digits, e.g. 9:05, as the
    // other fixtures write them.
    file += std::to_string(d.month) + "/" + std::to_string(d.day) + "/" + std::to_string(d.year) +
            ";" + std::to_string(in_day / 60) + ":" + (in_day % 60 < 10 ? "0" : "") +
            std::to_string(in_day % 60) + ";f;" + std::to_string(total) + ";" +
            std::to_string(in_use[i]) + ";0\r\n";
  }
  return file;
}

std::vector<std::uint32_t> Repeat(std::initializer_list<std::pair<std::uint32_t, int>> runs) {
  std::vector<std::uint32_t> values;
  // {{9, 99}, {10, 1}} gives 99 nines followed by one ten.
  for (const auto& [value, count] : runs) values.insert(values.end(), count, value);
  return values;
}

TEST(DecideTest, TheFixturesFeatAIsTightWithTheHandCountedFigures) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  const FeatureUsage& a = usage.features()[0];
  const Decision d = Decide(a, Thresholds{}, DayOf(*usage.last()));
  EXPECT_EQ(d.verdict, Verdict::kTight);
  // 45 of 61 working minutes at the limit make 73,8 % and limit_hours 0.75.
  EXPECT_EQ(d.reason, "an 1 Tag am Limit (73,8 % der Arbeitszeit)");
  EXPECT_EQ(d.work.p95, 4u);
  EXPECT_EQ(d.work.limit_days, 1u);
  EXPECT_DOUBLE_EQ(d.work.limit_hours, 0.75);
}

TEST(DecideTest, VerdictsFollowTheDocumentedRule) {
  struct Case {
    const char* name;
    const char* start;  // 2026-05-04 is a Monday
    std::uint32_t total;
    std::vector<std::uint32_t> in_use;
    Thresholds thresholds;
    Verdict verdict;
    const char* reason;
  };
  // With default thresholds, 1 % of working time at the limit is already tight, while a
  // tight_share of 0.02 makes it fitting. Two spare seats of ten count as oversized and one does
  // not. The busy minutes from 18:00 on fall outside the working time. 2026-05-09 is a Saturday,
  // so with no working-time samples the share is taken over all the time. Total 0 yields no data.
  const Case cases[] = {
      {"NeverMoreThanSix",
       "2026-05-04 09:00",
       10,
       Repeat({{6, 100}}),
       {},
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 6 von 10"},
      {"OnePercentAtTheLimit",
       "2026-05-04 09:00",
       10,
       Repeat({{9, 99}, {10, 1}}),
       {},
       Verdict::kTight,
       "an 1 Tag am Limit (1,0 % der Arbeitszeit)"},
      {"OnePercentWithAHigherThreshold",
       "2026-05-04 09:00",
       10,
       Repeat({{9, 99}, {10, 1}}),
       {.tight_share = 0.02, .spare_share = 0.2},
       Verdict::kFitting,
       "99 % der Arbeitszeit reichen 9 von 10, 1,0 % am Limit"},
      {"EightCoverExactlyNinetyNinePercent",
       "2026-05-04 09:00",
       10,
       Repeat({{8, 99}, {9, 1}}),
       {},
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 8 von 10"},
      {"EightCoverNinetyEightPercent",
       "2026-05-04 09:00",
       10,
       Repeat({{8, 98}, {9, 2}}),
       {},
       Verdict::kFitting,
       "99 % der Arbeitszeit reichen 9 von 10, 0,0 % am Limit"},
      {"OneSeatNeverUsed",
       "2026-05-04 09:00",
       1,
       Repeat({{0, 10}}),
       {},
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 0 von 1"},
      // Busy at night and quiet by day: the working time decides.
      {"OnlyTheWorkingTimeCounts",
       "2026-05-04 17:50",
       10,
       Repeat({{3, 10}, {10, 200}}),
       {},
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 3 von 10"},
      {"WeekendOnlyLooksAtAllOfIt",
       "2026-05-09 09:00",
       10,
       Repeat({{10, 5}, {5, 95}}),
       {},
       Verdict::kTight,
       "an 1 Tag am Limit (5,0 % der Zeit)"},
      {"NoSeats",
       "2026-05-04 09:00",
       0,
       Repeat({{0, 10}}),
       {},
       Verdict::kNoData,
       "Total ist 0: keine Lizenzen gemeldet"},
  };
  for (const Case& c : cases) {
    UsageAggregate usage{WorkingTime{}};
    ReadInto(usage, "s", MinuteFile(c.start, c.total, c.in_use));
    const Decision d = Decide(usage.features()[0], c.thresholds, DayOf(*usage.last()));
    EXPECT_EQ(d.verdict, c.verdict) << c.name;
    EXPECT_EQ(d.reason, c.reason) << c.name;
  }
}

TEST(DecideTest, TrendComparesTheLastFourWeeksWithTheFourBefore) {
  // Eight weeks of Mondays 9:00-9:09: at the limit for 1 of 10 minutes in
  // the first four, 5 of 10 in the last four.
  std::string file = "Date;Time;f;Total;In-Use;0\r\n";
  // Weeks 0 to 3 fall on 4, 11, 18 and 25 May, and weeks 4 to 7 on 1, 8, 15 and 22 June. A limit
  // minute has In-Use 4 of Total 4.
  for (int week = 0; week < 8; ++week) {
    const std::string month = week < 4 ? "5/" : "6/";
    const int dom = week < 4 ? 4 + 7 * week : 1 + 7 * (week - 4);
    for (int m = 0; m < 10; ++m) {
      const bool limit = m < (week < 4 ? 1 : 5);
      file += month + std::to_string(dom) + "/2026;9:0" + std::to_string(m) + ";f;4;" +
              (limit ? "4" : "1") + ";0\r\n";
    }
  }
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s", file);
  const Decision d = Decide(usage.features()[0], Thresholds{}, DayOf(*usage.last()));
  ASSERT_TRUE(d.trend.known);
  // Each Monday's first sample stands for the last step (1 minute).
  EXPECT_DOUBLE_EQ(d.trend.earlier, 0.1);
  EXPECT_DOUBLE_EQ(d.trend.recent, 0.5);
  // Direction 1 marks the rise from 0.1 to 0.5, and all eight Mondays reach the limit, hence
  // limit_days 8.
  EXPECT_EQ(d.trend.direction, 1);
  EXPECT_EQ(d.work.limit_days, 8u);
}

TEST(DecideAllTest, OrdersTightByTimeAtTheLimitThenOversizedFittingNoData) {
  std::string file =
      "Date;Time;none;Total;In-Use;fit;Total;In-Use;half;Total;In-Use;spare;Total;In-Use;"
      "full;Total;In-Use;0\r\n";
  for (int m = 0; m < 4; ++m) {
    // none has Total 0, fit uses 9 of 10, half is full for two of the four minutes, spare uses 1
    // of 10 and full uses all of 2.
    file += "5/4/2026;9:0" + std::to_string(m) + ";none;0;0;fit;10;9;half;2;" +
            (m < 2 ? "2" : "0") + ";spare;10;1;full;2;2;0\r\n";
  }
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s", file);
  std::string order;
  for (const FeatureDecision& fd : DecideAll(usage, Thresholds{})) order += fd.feature->name + " ";
  // Both tight features come first, full before half because it spends more time at the limit.
  // Then come oversized spare, fitting fit and none with no data.
  EXPECT_EQ(order, "full half spare fit none ");
}

}  // namespace
}  // namespace keldrun::usage
