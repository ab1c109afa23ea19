/*
 * Builds small usage files in memory and reads each into its own UsageAggregate, with the default
 * working time or a night shift. It then checks what Decide and DecideAll make of one feature: the
 * verdict and reason text, the percentiles and whether they are only floors, seats to drop, the
 * what-if rows, the four-week trend and the minimum amount of data. MinuteFile, Repeat and
 * DaysFile produce the input, and the day of the last sample read is always the reference day.
 */
#include "usage/decide/decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/usage/summary_fixture.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/number_format.h"

namespace keldrun::usage {
namespace {

using fixtures::ReadInto;

// The parse result is dereferenced directly, so every literal given here has to be a valid minute.
Minute At(const char* text) { return *ParseIsoMinute(text, false); }

// A file of one feature "f" without locations: one sample a minute from
// `start` on, with the In-Use values given.
std::string MinuteFile(const char* start, std::uint32_t total,
                       const std::vector<std::uint32_t>& in_use) {
  // The header names one feature, f, with its Total and In-Use columns, and every row repeats f in
  // its third field.
  std::string file = "Date;Time;f;Total;In-Use;0\r\n";
  const Minute first = At(start);
  for (std::size_t i = 0; i < in_use.size(); ++i) {
    // Date and time are recomputed for every minute, so a run that crosses midnight rolls on into
    // the next day's date.
    const Minute m = first + static_cast<Minute>(i);
    const CivilDate d = DateOf(m);
    const int in_day = MinuteOfDay(m);
    // Dates are written month/day/year without padding and times hour:minute with the minute
    // padded, so 2026-05-04 09:05 becomes "5/4/2026" and "9:05".
    file += std::to_string(d.month) + "/" + std::to_string(d.day) + "/" + std::to_string(d.year) +
            ";" + std::to_string(in_day / 60) + ":" + (in_day % 60 < 10 ? "0" : "") +
            std::to_string(in_day % 60) + ";f;" + std::to_string(total) + ";" +
            std::to_string(in_use[i]) + ";0\r\n";
  }
  return file;
}

// The thresholds without a minimum amount of data, for fixtures of a few
// samples.
constexpr Thresholds kAnyAmount{.min_days = 0, .min_samples = 0};

// {{9, 99}, {10, 1}} becomes ninety-nine 9s followed by one 10, a hundred samples in order.
std::vector<std::uint32_t> Repeat(std::initializer_list<std::pair<std::uint32_t, int>> runs) {
  std::vector<std::uint32_t> values;
  for (const auto& [value, count] : runs) values.insert(values.end(), count, value);
  return values;
}

TEST(DecideTest, TheFixturesFeatAIsTightWithTheHandCountedFigures) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  const FeatureUsage& a = usage.features()[0];
  const Decision d = Decide(a, kAnyAmount, DayOf(*usage.last()));
  EXPECT_EQ(d.verdict, Verdict::kTight);
  EXPECT_EQ(d.reason, "an 1 Tag am Limit (73,8 % der Arbeitszeit); Bedarf \xC3\xBC" "ber 4 unbekannt");
  EXPECT_EQ(d.work.p95, 4u);
  EXPECT_EQ(d.work.limit_days, 1u);
  // 0.75 hours are the 45 minutes spent at the limit.
  EXPECT_DOUBLE_EQ(d.work.limit_hours, 0.75);
}

// A start at 17:50 puts the ten samples at 3 before 18:00 and the 200 at 10 after it, outside the
// default working time. A Saturday start has no working time, so all samples are judged and the
// reason says so.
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
  // The 99 % figure is the least count that covers 99 of 100 samples. 99 at 8 and 1 at 9 give 8,
  // which is oversized, while 98 at 8 and 2 at 9 give 9, which is fitting. One sample in 100 at
  // the Total is tight under the default share but fitting with tight_share 0.02.
  const Case cases[] = {
      {"NeverMoreThanSix",
       "2026-05-04 09:00",
       10,
       Repeat({{6, 100}}),
       kAnyAmount,
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 6 von 10"},
      {"OnePercentAtTheLimit",
       "2026-05-04 09:00",
       10,
       Repeat({{9, 99}, {10, 1}}),
       kAnyAmount,
       Verdict::kTight,
       "an 1 Tag am Limit (1,0 % der Arbeitszeit); Bedarf \xC3\xBC" "ber 10 unbekannt"},
      {"OnePercentWithAHigherThreshold",
       "2026-05-04 09:00",
       10,
       Repeat({{9, 99}, {10, 1}}),
       {.tight_share = 0.02, .spare_share = 0.2, .min_days = 0, .min_samples = 0},
       Verdict::kFitting,
       "99 % der Arbeitszeit reichen 9 von 10, 1,0 % am Limit"},
      {"EightCoverExactlyNinetyNinePercent",
       "2026-05-04 09:00",
       10,
       Repeat({{8, 99}, {9, 1}}),
       kAnyAmount,
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 8 von 10"},
      {"EightCoverNinetyEightPercent",
       "2026-05-04 09:00",
       10,
       Repeat({{8, 98}, {9, 2}}),
       kAnyAmount,
       Verdict::kFitting,
       "99 % der Arbeitszeit reichen 9 von 10, 0,0 % am Limit"},
      {"OneSeatNeverUsed",
       "2026-05-04 09:00",
       1,
       Repeat({{0, 10}}),
       kAnyAmount,
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 0 von 1"},
      // Busy at night and quiet by day: the working time decides.
      {"OnlyTheWorkingTimeCounts",
       "2026-05-04 17:50",
       10,
       Repeat({{3, 10}, {10, 200}}),
       kAnyAmount,
       Verdict::kOversized,
       "99 % der Arbeitszeit reichen 3 von 10"},
      {"WeekendOnlyLooksAtAllOfIt",
       "2026-05-09 09:00",
       10,
       Repeat({{10, 5}, {5, 95}}),
       kAnyAmount,
       Verdict::kTight,
       "an 1 Tag am Limit (5,0 % der Zeit); Bedarf \xC3\xBC" "ber 10 unbekannt"},
      {"NoSeats",
       "2026-05-04 09:00",
       0,
       Repeat({{0, 10}}),
       kAnyAmount,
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

// The what-if rows as "N=share/days", a lower bound marked "+".
std::string RowsText(const Decision& d) {
  std::string text;
  for (const WhatIf& row : d.what_if) {
    if (!text.empty()) text += ' ';
    text += std::to_string(row.seats);
    text += '=';
    // Percent uses a decimal comma, so a row for 6 seats at 0.2 of the time on 1 day prints as
    // "6=20,0 %/1".
    text += Percent(row.limit_share) + "/" + std::to_string(row.limit_days);
    // A '+' marks a share that is only a floor, because an earlier, lower Total hid any demand
    // above it.
    if (row.lower_bound) text += '+';
  }
  return text;
}

TEST(DecideTest, SeatsToDropAndWhatEachNumberOfSeatsWouldHaveDone) {
  struct Case {
    const char* name;
    std::string file;
    double spare_share;
    Verdict verdict;
    std::uint32_t drop;
    const char* rows;
    const char* line;  // the decision table's line
  };
  // Tuesday adds 5 samples at 5 to Monday's 10, so 15 of 40 samples reach 5, which gives 37,5 %
  // for 5 seats.
  const std::string two_days = MinuteFile("2026-05-04 09:00", 6, Repeat({{5, 10}, {4, 10}})) +
                               MinuteFile("2026-05-05 09:00", 6, Repeat({{2, 10}, {5, 5}, {4, 5}}));
  // Total 4 at the limit first, then 6 seats never at the limit.
  const std::string more_seats = MinuteFile("2026-05-04 09:00", 4, Repeat({{4, 5}})) +
                                 MinuteFile("2026-05-04 11:00", 6, Repeat({{3, 95}}));
  // In every case the rows begin at the 95 % figure and end at the Total. A row's share is the
  // part of the samples at N or more, so 6 seats get 15 + 5 of 100. With a spare share of 0 only
  // the 99 % figure, 7, is kept, dropping 3, and a never-used feature still keeps one seat.
  const Case cases[] = {
      // p95 6, p99 7: 9 seats keep 20 % of them free (7 <= 9 * 0.8), 8 would not.
      {"OversizedKeepsTheSpareShare", MinuteFile("2026-05-04 09:00", 10,
                                                 Repeat({{3, 50}, {5, 30}, {6, 15}, {7, 5}})),
       0.2, Verdict::kOversized, 1, "6=20,0 %/1 7=5,0 %/1 8=0,0 %/0 9=0,0 %/0 10=0,0 %/0",
       "mit 9: 0,0 % der Arbeitszeit am Limit, an 0 Tagen"},
      {"WithoutSpareShareDownToThe99PercentFigure",
       MinuteFile("2026-05-04 09:00", 10, Repeat({{3, 50}, {5, 30}, {6, 15}, {7, 5}})), 0,
       Verdict::kOversized, 3, "6=20,0 %/1 7=5,0 %/1 8=0,0 %/0 9=0,0 %/0 10=0,0 %/0",
       "mit 7: 5,0 % der Arbeitszeit am Limit, an 1 Tag"},
      {"NeverUsedKeepsOneSeat", MinuteFile("2026-05-04 09:00", 3, Repeat({{0, 10}})), 0.2,
       Verdict::kOversized, 2, "0=100,0 %/1 1=0,0 %/0 2=0,0 %/0 3=0,0 %/0",
       "mit 1: 0,0 % der Arbeitszeit am Limit, an 0 Tagen"},
      // 40 minutes on two days: 5 reached on both, 6 never.
      {"FittingShowsOneSeatLess", two_days, 0.2, Verdict::kFitting, 0, "5=37,5 %/2 6=0,0 %/0",
       "mit 5: 37,5 % der Arbeitszeit am Limit, an 2 Tagen"},
      {"TightEndsAtTheSeats",
       MinuteFile("2026-05-04 09:00", 4, Repeat({{2, 50}, {3, 40}, {4, 10}})), 0.2,
       Verdict::kTight, 0, "4=10,0 %/1",
       "mit 4: 10,0 % der Arbeitszeit am Limit, an 1 Tag; mit 5: nicht beobachtet (Bedarf "
       "\xC3\xBC" "ber 4 unbekannt)"},
      // While Total was 4, demand for 5 or 6 may have been turned away.
      {"AboveAnEarlierLimitOnlyLowerBounds", more_seats, 0.2, Verdict::kTight, 0,
       "3=100,0 %/1 4=5,0 %/1 5=0,0 %/0+ 6=0,0 %/0+",
       "mit 6: \xE2\x89\xA5 0,0 % der Arbeitszeit am Limit, an 0 Tagen; mit 7: nicht beobachtet "
       "(Bedarf \xC3\xBC" "ber 6 unbekannt)"},
  };
  for (const Case& c : cases) {
    UsageAggregate usage{WorkingTime{}};
    ReadInto(usage, "s", c.file);
    // Only the spare share varies here, and the minimum amount is switched off as in kAnyAmount.
    const Thresholds thresholds{.spare_share = c.spare_share, .min_days = 0, .min_samples = 0};
    const Decision d = Decide(usage.features()[0], thresholds, DayOf(*usage.last()));
    EXPECT_EQ(d.verdict, c.verdict) << c.name;
    EXPECT_EQ(d.drop, c.drop) << c.name;
    EXPECT_EQ(RowsText(d), c.rows) << c.name;
    EXPECT_EQ(WhatIfLine(d), c.line) << c.name;
  }
}

TEST(DecideTest, ManyLevelsAreThinnedButKeepTheRowsThatMatter) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s", MinuteFile("2026-05-04 09:00", 100, Repeat({{0, 90}, {40, 10}})));
  // p95 = p99 = 40: keep ceil(40 / 0.8) = 50 of 100.
  const Decision d = Decide(usage.features()[0], kAnyAmount, DayOf(*usage.last()));
  ASSERT_EQ(d.drop, 50u);
  // Thinning keeps the first row (40, the 95 % figure), the last row (the Total, 100) and the
  // headline row at the kept 50, all in rising order.
  ASSERT_LE(d.what_if.size(), kWhatIfRows);
  EXPECT_EQ(d.what_if.front().seats, 40u);
  EXPECT_EQ(d.what_if.back().seats, 100u);
  const WhatIf* kept = HeadlineWhatIf(d);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->seats, 50u);
  for (std::size_t i = 1; i < d.what_if.size(); ++i)
    EXPECT_LT(d.what_if[i - 1].seats, d.what_if[i].seats);
  // 10 of the 100 samples reach 40.
  EXPECT_DOUBLE_EQ(d.what_if.front().limit_share, 0.1);
}

TEST(DecideTest, TrendComparesTheLastFourWeeksWithTheFourBefore) {
  // Eight weeks of Mondays 9:00-9:09: at the limit for 1 of 10 minutes in
  // the first four, 5 of 10 in the last four.
  std::string file = "Date;Time;f;Total;In-Use;0\r\n";
  // Weeks 0 to 3 are the Mondays from 4 to 25 May, and weeks 4 to 7 the Mondays from 1 to 22 June.
  for (int week = 0; week < 8; ++week) {
    const std::string month = week < 4 ? "5/" : "6/";
    const int dom = week < 4 ? 4 + 7 * week : 1 + 7 * (week - 4);
    for (int m = 0; m < 10; ++m) {
      const bool limit = m < (week < 4 ? 1 : 5);
      // "9:0" followed by one digit is a valid time only because m stays below 10.
      file += month + std::to_string(dom) + "/2026;9:0" + std::to_string(m) + ";f;4;" +
              (limit ? "4" : "1") + ";0\r\n";
    }
  }
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s", file);
  const Decision d = Decide(usage.features()[0], kAnyAmount, DayOf(*usage.last()));
  ASSERT_TRUE(d.trend.known);
  // Each Monday's first sample stands for the last step (1 minute).
  EXPECT_DOUBLE_EQ(d.trend.earlier, 0.1);
  EXPECT_DOUBLE_EQ(d.trend.recent, 0.5);
  EXPECT_EQ(d.trend.direction, 1);
  // Each of the eight Mondays has at least one minute at the limit.
  EXPECT_EQ(d.work.limit_days, 8u);
}

TEST(DecideAllTest, OrdersTightByTimeAtTheLimitOversizedBySeatsToSpare) {
  // "small" has 2 of 4 seats to spare and comes before "spare" (9 of 10) in
  // the file; "half" is at its limit half the time, "full" all the time.
  std::string file =
      "Date;Time;none;Total;In-Use;fit;Total;In-Use;half;Total;In-Use;small;Total;In-Use;"
      "spare;Total;In-Use;full;Total;In-Use;0\r\n";
  for (int m = 0; m < 4; ++m) {
    file += "5/4/2026;9:0" + std::to_string(m) + ";none;0;0;fit;10;9;half;2;" +
            (m < 2 ? "2" : "0") + ";small;4;2;spare;10;1;full;2;2;0\r\n";
  }
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s", file);
  std::string order;
  // Tight features come first, the one longer at its limit ahead (full before half). Oversized
  // ones follow, ordered by seats to spare (spare before small, against file order), then fit,
  // then none.
  for (const FeatureDecision& fd : DecideAll(usage, kAnyAmount)) order += fd.feature->name + " ";
  EXPECT_EQ(order, "full half spare small fit none ");

  // Four samples are too little for any verdict but "keine Daten".
  std::string verdicts;
  // With the default Thresholds, four samples fall short for each feature that has seats. "none",
  // with Total 0, is reported as no_data instead.
  for (const FeatureDecision& fd : DecideAll(usage, Thresholds{}))
    verdicts += std::string(VerdictKey(fd.decision.verdict)) + " ";
  EXPECT_EQ(verdicts,
            "too_little_data too_little_data too_little_data too_little_data too_little_data "
            "no_data ");
}

// A percentile is a floor when its samples were at or above the Total then in force. 5 % of
// samples at 10 of 10 leave p95 exact at 5 but make p99 and p100 floors. Samples at 5 under an
// earlier Total of 5 stay floors after the Total grows to 10.
TEST(DecideTest, PercentilesFromTheLimitUpAreLowerBounds) {
  struct Case {
    const char* name;
    std::string file;
    bool p95, p99, p100;  // censored
    std::uint32_t p100_value;
  };
  // Total 10 throughout unless the case says otherwise; Monday 09:00 on.
  const Case cases[] = {
      {"NeverAtTheLimit", MinuteFile("2026-05-04 09:00", 10, Repeat({{9, 100}})), false, false,
       false, 9},
      {"AtTheLimitFivePercent", MinuteFile("2026-05-04 09:00", 10, Repeat({{5, 95}, {10, 5}})),
       false, true, true, 10},
      {"AlwaysAtTheLimit", MinuteFile("2026-05-04 09:00", 4, Repeat({{4, 100}})), true, true, true,
       4},
      // In-Use above Total counts as at the limit; the figure is still only a floor.
      {"OverTheTotal", MinuteFile("2026-05-04 09:00", 2, Repeat({{1, 99}, {3, 1}})), false, false,
       true, 3},
      // At the limit of 5 earlier, 10 seats today: 5 and more are floors.
      {"LowerTotalEarlier",
       MinuteFile("2026-05-04 09:00", 5, Repeat({{5, 10}})) +
           MinuteFile("2026-05-04 10:00", 10, Repeat({{2, 90}})).substr(27),
       true, true, true, 5},
  };
  for (const Case& c : cases) {
    UsageAggregate usage{WorkingTime{}};
    ReadInto(usage, "s", c.file);
    const Decision d = Decide(usage.features()[0], kAnyAmount, DayOf(*usage.last()));
    EXPECT_EQ(d.work.p95_censored, c.p95) << c.name;
    EXPECT_EQ(d.work.p99_censored, c.p99) << c.name;
    EXPECT_EQ(d.work.p100_censored, c.p100) << c.name;
    EXPECT_EQ(d.work.p100, c.p100_value) << c.name;
    // A floor cannot show seats to spare, so no case may end oversized.
    EXPECT_NE(d.verdict, Verdict::kOversized) << c.name << ": " << d.reason;
    if (c.p99) {
      // The reason must not use the wording of oversized reasons, which states how many seats
      // suffice.
      EXPECT_EQ(d.reason.find("reichen"), std::string::npos) << c.name << ": " << d.reason;
    }
  }
}

// `per_day` samples a minute from 09:00 on each of `days` days from Monday
// 2026-05-04, In-Use 1 of 10.
std::string DaysFile(int days, int per_day) {
  std::string file;
  for (int day = 0; day < days; ++day) {
    const std::string date = "2026-05-" + std::string(day + 4 < 10 ? "0" : "") +
                             std::to_string(day + 4) + " 09:00";
    const std::string part = MinuteFile(date.c_str(), 10, Repeat({{1, per_day}}));
    // Later parts drop their header, up to the first newline, so the file keeps only one header
    // line.
    file += day == 0 ? part : part.substr(part.find('\n') + 1);
  }
  return file;
}

TEST(DecideTest, TooLittleDataNeverGetsAVerdictOnSeats) {
  struct Case {
    const char* name;
    int days, per_day;
    Verdict verdict;
    const char* reason;
  };
  // The defaults ask for 1000 reports and 5 days with working time, and both are needed: 995
  // reports on five days and 1000 on four both fall short. Seven days of 150 pass with 1050
  // reports, although only 750 of them fall in the working time.
  const Case cases[] = {
      {"TwoSamples", 1, 2, Verdict::kTooLittleData,
       "nur 2 Berichte und 1 Tag mit Arbeitszeit (n\xC3\xB6tig: 1000 Berichte und 5 Tage)"},
      {"OneSampleShortOfTheReports", 5, 199, Verdict::kTooLittleData,
       "nur 995 Berichte und 5 Tage mit Arbeitszeit (n\xC3\xB6tig: 1000 Berichte und 5 Tage)"},
      {"EnoughReportsOnFourDays", 4, 250, Verdict::kTooLittleData,
       "nur 1000 Berichte und 4 Tage mit Arbeitszeit (n\xC3\xB6tig: 1000 Berichte und 5 Tage)"},
      {"Enough", 5, 200, Verdict::kOversized, "99 % der Arbeitszeit reichen 1 von 10"},
      // 750 reports in the working time, 1050 in all.
      {"AWeekOfFewReportsADay", 7, 150, Verdict::kOversized,
       "99 % der Arbeitszeit reichen 1 von 10"},
  };
  for (const Case& c : cases) {
    UsageAggregate usage{WorkingTime{}};
    ReadInto(usage, "s", DaysFile(c.days, c.per_day));
    const Decision d = Decide(usage.features()[0], Thresholds{}, DayOf(*usage.last()));
    EXPECT_EQ(d.verdict, c.verdict) << c.name;
    EXPECT_EQ(d.reason, c.reason) << c.name;
  }
}

TEST(DecideTest, ANightShiftIsJudgedOnItsNights) {
  // Monday 2026-05-04 17:00 to Tuesday 09:00, one sample a minute: quiet by
  // day, at the limit of 4 from 02:00 to 04:00.
  std::vector<std::uint32_t> in_use;
  // Index m counts minutes from Monday 17:00, so indexes 540 to 659 are Tuesday 02:00 to 03:59, at
  // the Total of 4.
  for (int m = 0; m < 16 * 60; ++m) in_use.push_back(m >= 9 * 60 && m < 11 * 60 ? 4 : 1);
  // The working time wraps past midnight, from 18:00 to 08:00, leaving out 17:00 to 17:59 and
  // everything from 08:00 on.
  UsageAggregate usage{WorkingTime{.days = 0x1F, .from_minute = 18 * 60, .to_minute = 8 * 60}};
  ReadInto(usage, "s", MinuteFile("2026-05-04 17:00", 4, in_use));
  const Decision d = Decide(usage.features()[0], kAnyAmount, DayOf(*usage.last()));
  EXPECT_EQ(d.work.samples, 14u * 60);  // Monday 18:00 to Tuesday 08:00
  EXPECT_EQ(d.verdict, Verdict::kTight);
  // 2.0 hours are the 120 minutes at 4.
  EXPECT_DOUBLE_EQ(d.work.limit_hours, 2.0);
  EXPECT_EQ(d.work.limit_days, 1u);  // Tuesday
}

}  // namespace
}  // namespace keldrun::usage
