/*
 * Tests ThinSeries, which turns a FeatureSeries of per-report parallel arrays into chart columns
 * over a minute range, and the SVG that RenderChartSvg draws from those columns. The first test
 * thins 20000 counted reports into 100 columns and checks that each column keeps the highest
 * values of its reports. The second test checks where the drawn line breaks: at a gap of more than
 * an hour, after a report that is not counted, and at the end of the range asked for.
 */
#include "usage/usage_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace keldrun::usage {
namespace {

// The users of each report are appended to one flat vector, so their number per report is set by
// the caller: the first test adds two per report and passes 2 to ThinSeries, the second adds none
// and passes 0.
void AddReport(FeatureSeries& series, Minute minute, BlockState state, std::uint32_t total,
               std::uint32_t inUse, std::vector<std::uint32_t> users) {
  series.minute.push_back(minute);
  series.state.push_back(state);
  series.total.push_back(total);
  series.inUse.push_back(inUse);
  series.users.insert(series.users.end(), users.begin(), users.end());
}

TEST(ThinSeriesTest, ThinningKeepsEveryPeakAtItsMinute) {
  FeatureSeries series;
  constexpr Minute kReports = 20000;
  for (Minute m = 0; m < kReports; ++m) {
    // m * 7919 % 50 scatters In-Use over 0..49 (m = 1 gives 19), and only minute 12345 gets 99, so
    // the peak is unique.
    const std::uint32_t inUse = m == 12345 ? 99 : static_cast<std::uint32_t>(m * 7919 % 50);
    // Total switches from 60 to 120 at report 10000, which is exactly the boundary between columns
    // 49 and 50.
    AddReport(series, m, BlockState::kCounted, m < 10000 ? 60 : 120, inUse, {inUse / 2, inUse / 3});
  }
  // 20000 reports over 100 columns gives 200 reports per column.
  const std::vector<ChartColumn> columns = ThinSeries(series, 2, 0, kReports - 1, 100);
  ASSERT_EQ(columns.size(), 100u);
  const auto peak = std::max_element(
      columns.begin(), columns.end(),
      [](const ChartColumn& a, const ChartColumn& b) { return a.inUse < b.inUse; });
  EXPECT_EQ(peak->inUse, 99u);
  EXPECT_EQ(peak->minute, 12345);
  // The users come from the peak report: 99 / 2 = 49 and 99 / 3 = 33.
  EXPECT_EQ(peak->users, (std::vector<std::uint32_t>{49, 33}));
  // Each column stands for 200 reports and shows their highest values.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::uint32_t highest = 0;
    for (Minute m = static_cast<Minute>(c) * 200; m < static_cast<Minute>(c + 1) * 200; ++m) {
      highest = std::max(highest, series.inUse[static_cast<std::size_t>(m)]);
    }
    EXPECT_EQ(columns[c].inUse, highest) << c;
    EXPECT_EQ(columns[c].total, c < 50 ? 60u : 120u) << c;
    EXPECT_FALSE(columns[c].breakBefore) << c;
  }
}

TEST(ThinSeriesTest, LineBreaksAtGapsAndReportsWithoutData) {
  FeatureSeries series;
  AddReport(series, 0, BlockState::kCounted, 5, 1, {});
  AddReport(series, 60, BlockState::kCounted, 5, 2, {});   // an hour later: no gap
  AddReport(series, 200, BlockState::kCounted, 5, 3, {});  // gap
  AddReport(series, 210, BlockState::kNoHeading, 0, 0, {});
  AddReport(series, 220, BlockState::kCounted, 5, 4, {});  // after a report without data
  AddReport(series, 230, BlockState::kUnreadable, 0, 0, {});
  AddReport(series, 240, BlockState::kCounted, 5, 5, {});
  AddReport(series, 500, BlockState::kCounted, 5, 6, {});  // outside the range asked for
  // 900 columns is more than the 7 reports in range, so no thinning takes place and each counted
  // report becomes its own column.
  const std::vector<ChartColumn> columns = ThinSeries(series, 0, 0, 499, 900);
  ASSERT_EQ(columns.size(), 5u);
  std::string drawn;
  for (const ChartColumn& column : columns) {
    drawn += (column.breakBefore ? "| " : "") + std::to_string(column.inUse) + " ";
  }
  EXPECT_EQ(drawn, "1 2 | 3 | 4 | 5 ");

  // Every run of columns is its own stroke: three moves for the In-Use line
  // (4 and 5 stand alone and are drawn as short marks).
  const std::string svg = RenderChartSvg(columns, {}, 0, 499);
  const std::size_t start = svg.find("class=\"inuse\" d=\"");
  ASSERT_NE(start, std::string::npos);
  // 17 is the length of the class="inuse" d=" prefix, so the substring ends at the quote that
  // closes the path data.
  const std::string path = svg.substr(start, svg.find('"', start + 17) - start);
  // The prefix contains no uppercase M, so every M counted here is a move command in the path
  // data.
  EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 4);
}

}  // namespace
}  // namespace keldrun::usage
