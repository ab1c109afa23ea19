#include "usage/aggregate/usage_aggregate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/usage/summary_fixture.h"

namespace keldrun::usage {
namespace {

using fixtures::ReadInto;

Minute At(const char* text) { return *ParseIsoMinute(text, false); }

TEST(UsageAggregateTest, FiguresOfTheFixtureMatchTheHandCount) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  ASSERT_EQ(usage.features().size(), 2u);
  const SourceUsage& source = usage.sources()[0];
  EXPECT_EQ(source.samples, 6u);
  EXPECT_EQ(source.gaps.count, 1u);
  EXPECT_EQ(source.gaps.minutes, 90);

  // featA, counted: 8:00 1, 8:15 4, 8:30 3, 10:00 4, 10:30 4 of Total 4; the
  // 10:15 sample has no Total and counts for nothing, not even its users.
  // Each sample stands for the minutes since the one before: 8:00 for the
  // collector's default of 1 minute, 10:00 (after the gap) for the last
  // step, 15 minutes; all others for 15.
  const FeatureUsage& a = usage.features()[0];
  EXPECT_EQ(a.counted, 5u);
  EXPECT_EQ(a.unreadable, 1u);
  EXPECT_EQ(a.peak, 4u);
  EXPECT_EQ(a.peak_first, At("2026-05-04 08:15"));
  EXPECT_EQ(a.peak_last, At("2026-05-04 10:30"));
  EXPECT_EQ(a.work.samples, 5u);
  EXPECT_EQ(a.work.minutes, 61u);
  EXPECT_EQ(a.work.limit_samples, 3u);
  EXPECT_EQ(a.work.limit_minutes, 45u);
  EXPECT_EQ(a.user_minutes, (std::vector<std::uint64_t>{121, 75}));
  EXPECT_EQ(a.all.by_minutes.Values(),
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 1}, {3, 15}, {4, 45}}));
  // Monday 8-9 h: 8:00 1, 8:15 4, 8:30 3; Monday 10-11 h: 10:00 4, 10:30 4.
  EXPECT_EQ(a.heat[8].samples, 3u);
  EXPECT_EQ(a.heat[8].in_use_sum, 8u);
  EXPECT_EQ(a.heat[8].limit_samples, 1u);
  EXPECT_EQ(a.heat[10].samples, 2u);
  EXPECT_EQ(a.heat[10].limit_samples, 2u);
  EXPECT_EQ(a.heat[9].samples, 0u);

  // featB: 8:00 0/2, 8:15 2/2, 10:00 1/2, 10:15 1/1, 10:30 3/2; at the limit
  // at 8:15, 10:15 and 10:30 (more in use than issued is at the limit too).
  const FeatureUsage& b = usage.features()[1];
  EXPECT_EQ(b.counted, 5u);
  EXPECT_EQ(b.no_heading, 1u);
  EXPECT_EQ(b.min_total, 1u);
  EXPECT_EQ(b.max_total, 2u);
  EXPECT_EQ(b.last_total, 2u);
  EXPECT_EQ(b.work.limit_samples, 3u);
  EXPECT_EQ(b.work.limit_minutes, 45u);
}

TEST(ValueCountsTest, CoveringIsTheExactPercentile) {
  ValueCounts counts;
  for (std::uint32_t v = 0; v < 100; ++v) counts.Add(v, 1);
  counts.Add(5000, 0);  // no weight, no value
  EXPECT_EQ(counts.Covering(0.95), 94u);
  EXPECT_EQ(counts.Covering(0.99), 98u);
  EXPECT_EQ(counts.Covering(1.0), 99u);
  EXPECT_EQ(counts.AtLeast(90), 10u);
  // Values beyond the dense range are counted as exactly.
  counts.Add(70000, 100);
  EXPECT_EQ(counts.Covering(0.5), 99u);
  EXPECT_EQ(counts.Covering(0.51), 70000u);
  EXPECT_EQ(ValueCounts().Covering(0.95), 0u);
}

TEST(UsageAggregateTest, FeaturesOfSeveralFilesStayApartAndLocationsFollowTheirNames) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "server1.csv",
           "Date;Time;cad;Total;In-Use;muc;ham;0\r\n5/4/2026;9:00;cad;5;3;2;1;0\r\n"
           "Date;Time;cad;Total;In-Use;ber;muc;0\r\n5/4/2026;9:01;cad;5;4;3;1;0\r\n");
  ReadInto(usage, "server2.csv", "Date;Time;cad;Total;In-Use;0\r\n5/4/2026;9:00;cad;2;2;0\r\n");
  ASSERT_EQ(usage.features().size(), 2u);
  EXPECT_EQ(usage.features()[0].source, 0u);
  EXPECT_EQ(usage.features()[1].source, 1u);
  EXPECT_EQ(usage.features()[0].peak, 4u);
  EXPECT_EQ(usage.features()[1].peak, 2u);
  EXPECT_EQ(usage.sources()[0].locations, (std::vector<std::string>{"muc", "ham", "ber"}));
  // One minute each: muc 2 + 1, ham 1, ber 3.
  EXPECT_EQ(usage.features()[0].user_minutes, (std::vector<std::uint64_t>{3, 1, 3}));
  EXPECT_EQ(usage.samples(), 3u);
}

TEST(ThinnedSeriesTest, KeepsEveryPeakWithinItsCapacityInAnyOrder) {
  ThinnedSeries series;
  constexpr Minute kSamples = 200000;
  // Backwards, so that merging also works when time runs the other way.
  for (Minute m = kSamples - 1; m >= 0; --m) {
    const std::uint32_t in_use = m == 123457 ? 99 : static_cast<std::uint32_t>(m * 7919 % 50);
    series.Add(m, in_use, m < 100000 ? 60 : 120, {in_use / 2});
  }
  EXPECT_LE(series.buckets().size(), ThinnedSeries::kCapacity);
  EXPECT_EQ(series.width(), 256);  // 200000 minutes in at most 1024 buckets
  std::uint32_t highest = 0;
  Minute at = 0;
  for (const auto& [index, bucket] : series.buckets()) {
    EXPECT_EQ(bucket.first, index * series.width()) << index;
    EXPECT_EQ(bucket.max_total, bucket.last < 100000 ? 60u : 120u) << index;
    if (bucket.max_in_use > highest) {
      highest = bucket.max_in_use;
      at = bucket.peak_minute;
    }
  }
  EXPECT_EQ(highest, 99u);
  EXPECT_EQ(at, 123457);
}

// The days come mostly in order, but a clock set back or files given out of
// order insert earlier days, which must land in order, split full chunks,
// and leave every day's figures where they were.
TEST(DayTableTest, KeepsEveryDayInOrderWhateverTheOrderOfArrival) {
  std::vector<Minute> ascending, descending, shuffled;
  for (Minute d = 0; d < 300; ++d) ascending.push_back(20000 + d);
  descending.assign(ascending.rbegin(), ascending.rend());
  shuffled = ascending;
  shuffled.insert(shuffled.end(), ascending.begin(), ascending.begin() + 100);  // days again
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<Minute> late = ascending;  // a year in order, then a block from its middle again
  late.insert(late.end(), ascending.begin() + 100, ascending.begin() + 180);
  const std::pair<const char*, std::vector<Minute>> orders[] = {
      {"Ascending", ascending}, {"Descending", descending}, {"Shuffled", shuffled},
      {"LateBlock", late}};
  for (const auto& [name, order] : orders) {
    DayTable table;
    std::map<Minute, std::uint32_t> expected;
    for (const Minute day : order) {
      table[day].samples += 1;
      table[day].peak = static_cast<std::uint32_t>(day);
      ++expected[day];
    }
    ASSERT_EQ(table.size(), expected.size()) << name;
    auto want = expected.begin();
    for (const auto& [day, figures] : table) {
      ASSERT_NE(want, expected.end()) << name;
      EXPECT_EQ(day, want->first) << name;
      EXPECT_EQ(figures.samples, want->second) << name << " " << day;
      EXPECT_EQ(figures.peak, static_cast<std::uint32_t>(day)) << name;
      ++want;
    }
    for (const Minute probe : {Minute{0}, Minute{20000}, Minute{20150}, Minute{20299},
                               Minute{20300}}) {
      const auto got = table.lower_bound(probe);
      const auto ref = expected.lower_bound(probe);
      ASSERT_EQ(got == table.end(), ref == expected.end()) << name << " " << probe;
      if (ref != expected.end()) {
        EXPECT_EQ(got->first, ref->first) << name << " " << probe;
      }
    }
  }
}

TEST(WorkingTimeTest, ContainsItsDaysAndHoursOnly) {
  const WorkingTime working{.days = 0x1F, .from_minute = 8 * 60, .to_minute = 18 * 60};
  EXPECT_TRUE(working.Contains(At("2026-05-04 08:00")));   // Monday
  EXPECT_FALSE(working.Contains(At("2026-05-04 18:00")));  // end is excluded
  EXPECT_FALSE(working.Contains(At("2026-05-04 07:59")));
  EXPECT_TRUE(working.Contains(At("2026-05-08 17:59")));   // Friday
  EXPECT_FALSE(working.Contains(At("2026-05-09 12:00")));  // Saturday
  EXPECT_EQ(working.Describe(),
            "Mo\xE2\x80\x93"
            "Fr 08:00\xE2\x80\x93"
            "18:00");
  EXPECT_EQ(WorkingTime({.days = 0x4B, .from_minute = 0, .to_minute = 24 * 60}).Describe(),
            "Mo, Di, Do, So 00:00\xE2\x80\x93"
            "24:00");
}

TEST(WorkingTimeTest, ANightShiftBelongsToTheDayItBegins) {
  const WorkingTime night{.days = 0x1F, .from_minute = 18 * 60, .to_minute = 8 * 60};
  const std::pair<const char*, bool> cases[] = {
      {"2026-05-04 18:00", true},   // Monday's shift begins
      {"2026-05-04 17:59", false},
      {"2026-05-04 23:59", true},
      {"2026-05-05 07:59", true},   // Tuesday morning: Monday's shift
      {"2026-05-05 08:00", false},
      {"2026-05-09 07:00", true},   // Saturday morning: Friday's shift
      {"2026-05-09 18:00", false},  // no shift begins on Saturday
      {"2026-05-04 02:00", false},  // Monday morning: Sunday's shift, none
      {"2026-05-10 23:00", false},
  };
  for (const auto& [when, inside] : cases) EXPECT_EQ(night.Contains(At(when)), inside) << when;
  EXPECT_EQ(night.Describe(),
            "Mo\xE2\x80\x93"
            "Fr 18:00\xE2\x80\x93"
            "08:00 (bis zum Folgetag)");
}

// The loss model's hours: whole hours of the working time only, also those a
// night shift runs into on the next day.
TEST(WorkingTimeTest, WholeWorkingHoursLeaveOutHalfHoursAtTheEdges) {
  const WorkingTime night{.days = 0x01, .from_minute = 22 * 60 + 30, .to_minute = 2 * 60};
  const auto whole = WholeWorkingHours(night);
  std::vector<std::size_t> cells;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i]) cells.push_back(i);
  }
  // Monday 23:00, Tuesday 00:00 and 01:00; Monday 22:30-23:00 is half an hour.
  EXPECT_EQ(cells, (std::vector<std::size_t>{23, 24, 25}));

  // Only the report of 9:00 lies in a whole hour of 08:30-18:00.
  UsageAggregate usage{WorkingTime{.from_minute = 8 * 60 + 30}};
  ReadInto(usage, "stat.csv",
           "Date;Time;f;Total;In-Use;0\r\n"
           "5/4/2026;8:45;f;4;2;0\r\n"
           "5/4/2026;9:00;f;4;3;0\r\n");
  const FeatureUsage& f = usage.features()[0];
  EXPECT_EQ(f.work.samples, 2u);
  EXPECT_EQ((f.whole_hours_in_use.Values()),
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{3, 1}}));
}

}  // namespace
}  // namespace keldrun::usage
