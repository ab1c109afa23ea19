/*
 * Compares SummariseFeature and SummariseReports with figures counted by hand from the shared
 * fixture file. It also covers edge cases: report minutes exactly an hour apart or repeated, no
 * reports at all, and a series that has no counted report.
 */
#include "usage/usage_summary.h"

#include <gtest/gtest.h>

#include "tests/usage/summary_fixture.h"
#include "usage/statistics_reader.h"

namespace keldrun::usage {
namespace {

// Expected minutes are written as readable text and parsed with the same ParseIsoMinute the reader
// uses, so both sides share one Minute scale.
Minute At(const char* text) { return *ParseIsoMinute(text, false); }

TEST(UsageSummaryTest, FiguresOfTheFixtureMatchTheHandCount) {
  const Statistics statistics = ReadStatistics(fixtures::kSummaryFile);
  ASSERT_EQ(statistics.features.size(), 2u);

  // featA: counted 8:00 1, 8:15 4, 8:30 3, 10:00 4, 10:30 4 of Total 4; the
  // 10:15 report has no Total and counts for nothing, not even its users.
  const FeatureSummary a = SummariseFeature(statistics.features[0], statistics.locations);
  // reports includes the 10:15 report without a Total, while counted leaves it out.
  EXPECT_EQ(a.reports, 6u);
  EXPECT_EQ(a.counted, 5u);
  EXPECT_EQ(a.unreadable, 1u);
  EXPECT_EQ(a.noHeading, 0u);
  EXPECT_EQ(a.peakInUse, 4u);
  EXPECT_EQ(a.peakFirst, At("2026-05-04 08:15"));
  EXPECT_EQ(a.peakLast, At("2026-05-04 10:30"));
  // In-Use reached 4 at 8:15, 10:00 and 10:30, which gives three reports, with the first at 8:15
  // and the last at 10:30.
  EXPECT_EQ(a.peakReports, 3u);
  // The average is taken over counted reports only: (1 + 4 + 3 + 4 + 4) / 5.
  EXPECT_DOUBLE_EQ(a.averageInUse, 16.0 / 5);
  EXPECT_EQ(a.minTotal, 4u);
  EXPECT_EQ(a.maxTotal, 4u);
  EXPECT_EQ(a.atLimit, 3u);
  // atLimit / counted = 3 / 5.
  EXPECT_DOUBLE_EQ(a.atLimitShare, 0.6);
  ASSERT_EQ(a.locations.size(), 2u);
  EXPECT_EQ(a.locations[0].users, 9u);  // 1 + 2 + 1 + 3 + 2
  EXPECT_EQ(a.locations[1].users, 5u);  // 0 + 1 + 1 + 1 + 2
  // The share is taken over the users of both locations: 9 / (9 + 5).
  EXPECT_DOUBLE_EQ(a.locations[0].share, 9.0 / 14);

  // featB: counted 8:00 0/2, 8:15 2/2, 10:00 1/2, 10:15 1/1, 10:30 3/2; at
  // the limit at 8:15, 10:15 and 10:30 (more in use than issued).
  const FeatureSummary b = SummariseFeature(statistics.features[1], statistics.locations);
  EXPECT_EQ(b.counted, 5u);
  EXPECT_EQ(b.noHeading, 1u);
  EXPECT_EQ(b.peakInUse, 3u);
  EXPECT_EQ(b.peakFirst, At("2026-05-04 10:30"));
  EXPECT_EQ(b.peakReports, 1u);
  // (0 + 2 + 1 + 1 + 3) / 5.
  EXPECT_DOUBLE_EQ(b.averageInUse, 7.0 / 5);
  EXPECT_EQ(b.minTotal, 1u);
  EXPECT_EQ(b.maxTotal, 2u);
  EXPECT_EQ(b.atLimit, 3u);
  EXPECT_EQ(b.locations[0].users, 2u);
  EXPECT_EQ(b.locations[1].users, 4u);
  // 4 / (2 + 4).
  EXPECT_DOUBLE_EQ(b.locations[1].share, 4.0 / 6);
}

TEST(UsageSummaryTest, AGapIsMoreThanAnHourWithoutReports) {
  const Overview none = SummariseReports({});
  EXPECT_EQ(none.reports, 0u);
  // With no reports, first stays empty instead of holding a minute.
  EXPECT_FALSE(none.first);

  const Overview fixture = SummariseReports(ReadStatistics(fixtures::kSummaryFile).reports);
  EXPECT_EQ(fixture.reports, 6u);
  EXPECT_EQ(*fixture.first, At("2026-05-04 08:00"));
  EXPECT_EQ(*fixture.last, At("2026-05-04 10:30"));
  ASSERT_EQ(fixture.gaps.size(), 1u);
  EXPECT_EQ(fixture.gaps[0].from, At("2026-05-04 08:30"));
  EXPECT_EQ(fixture.gaps[0].to, At("2026-05-04 10:00"));
  // From 8:30 to 10:00 is 90 minutes; all other steps in the fixture are 15 minutes.
  EXPECT_EQ(fixture.minutesInGaps, 90);

  // Exactly an hour apart is no gap; the same minute twice is none either.
  const Overview edges = SummariseReports({0, 60, 121, 121, 300});
  ASSERT_EQ(edges.gaps.size(), 2u);
  EXPECT_EQ(edges.gaps[0].from, 60);
  EXPECT_EQ(edges.gaps[1].to, 300);
  EXPECT_EQ(edges.minutesInGaps, 61 + 179);
}

TEST(UsageSummaryTest, NoCountedReportGivesNoFigures) {
  FeatureSeries series;
  series.name = "a";
  series.minute = {1, 2};
  series.state = {BlockState::kNoHeading, BlockState::kUnreadable};
  series.total = {0, 0};
  series.inUse = {0, 0};
  const FeatureSummary summary = SummariseFeature(series, {});
  EXPECT_EQ(summary.counted, 0u);
  EXPECT_EQ(summary.noHeading, 1u);
  EXPECT_EQ(summary.unreadable, 1u);
  // With no counted report there is nothing to divide by, and the share comes out 0.0.
  EXPECT_EQ(summary.atLimitShare, 0.0);
}

}  // namespace
}  // namespace keldrun::usage
