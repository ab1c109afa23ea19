#include "usage/render/charts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace keldrun::usage {
namespace {

TEST(ColumnsOfTest, LineBreaksAtGapsAndSamplesWithoutData) {
  ThinnedSeries series;
  series.Add(0, 1, 5, {1, 0});
  series.Add(60, 2, 5, {0, 2});  // an hour later: no gap
  series.Add(200, 3, 5, {});     // gap
  series.AddWithoutData(210);
  series.Add(220, 4, 5, {});  // after a sample without data
  series.AddWithoutData(230);
  series.Add(240, 5, 5, {});
  const std::vector<ChartColumn> columns = ColumnsOf(series, {1});
  ASSERT_EQ(columns.size(), 5u);
  std::string drawn;
  for (const ChartColumn& column : columns) {
    drawn += (column.break_before ? "| " : "") + std::to_string(column.in_use) + " ";
  }
  EXPECT_EQ(drawn, "1 2 | 3 | 4 | 5 ");
  EXPECT_EQ(columns[1].users, (std::vector<std::uint32_t>{2}));  // only the shown location
  EXPECT_EQ(columns[2].users, (std::vector<std::uint32_t>{0}));

  // Every run of columns is its own stroke: four moves for the In-Use line
  // (3, 4 and 5 stand alone and are drawn as short marks).
  const std::string svg = RenderChartSvg(columns, {"ham"}, 0, 240, WorkingTime{});
  const std::size_t start = svg.find("class=\"inuse\" d=\"");
  ASSERT_NE(start, std::string::npos);
  const std::string path = svg.substr(start, svg.find('"', start + 17) - start);
  EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 4);
}

// The duration curve of the worked example's featA: In-Use 4 for 45 of 61
// minutes, 3 for 15, 1 for 1. x = 52 + share * 892.
TEST(RenderDurationSvgTest, StepsDownAtTheShareOfTimeOfEachValue) {
  ValueCounts minutes;
  minutes.Add(1, 1);
  minutes.Add(3, 15);
  minutes.Add(4, 45);
  const std::string svg = RenderDurationSvg(minutes, 4, 0);
  const std::size_t start = svg.find("class=\"curve\" d=\"");
  ASSERT_NE(start, std::string::npos);
  const std::string path = svg.substr(start + 17, svg.find('"', start + 17) - start - 17);
  // Axis: 4 with headroom 5, step 1, top 5: y = 14 + 206 - v * 206 / 5.
  EXPECT_EQ(path, "M52.0 55.2V55.2H710.0V96.4H929.4V178.8H944.0V220.0H52.0V55.2Z");
  EXPECT_NE(svg.find("class=\"total\" d=\"M52.0 55.2H944.0\""), std::string::npos);
}

TEST(RenderHeatmapSvgTest, ShadesByMeanAndShareAtTheLimitAndFramesTheWorkingTime) {
  std::array<HeatCell, 7 * 24> heat{};
  heat[8] = {.samples = 2, .in_use_sum = 8, .limit_samples = 2};  // Monday 8 h: all at the limit
  heat[9] = {.samples = 4, .in_use_sum = 4, .limit_samples = 0};
  const std::string svg = RenderHeatmapSvg(heat, 4, WorkingTime{});
  EXPECT_NE(svg.find("fill=\"#1f3b73\"><title>Mo 8\xE2\x80\x93"
                     "9 Uhr: im Mittel 4,0 In-Use"),
            std::string::npos);
  EXPECT_NE(svg.find("fill=\"#c00000\"><title>Mo 8\xE2\x80\x93"
                     "9 Uhr: 100,0 % am Limit"),
            std::string::npos);
  EXPECT_NE(svg.find("fill=\"#ffffff\"><title>Mo 9\xE2\x80\x93"
                     "10 Uhr: 0,0 % am Limit"),
            std::string::npos);
  std::size_t frames = 0;
  for (std::size_t at = svg.find("class=\"worktime\""); at != std::string::npos;
       at = svg.find("class=\"worktime\"", at + 1))
    ++frames;
  EXPECT_EQ(frames, 10u);  // Monday to Friday in both panels
}

TEST(RenderDailySvgTest, DrawsTheWorkingTimeOrTheWholeDayAndKeepsLabelsInside) {
  // Ten years of days: peak 9 at night, 5 in working time; every label of
  // the time axis must lie inside the picture (960 wide), the last one too.
  DayTable days;
  const Minute first = DaysFromCivil(2026, 1, 5), last = first + 3650;
  for (Minute day = first; day <= last; ++day) {
    DayFigures& d = days[day];
    d.peak = 9;
    d.total = 10;
    d.samples = 10;
    d.in_use_sum = 40;
    d.work_peak = 5;
    d.work_samples = 5;
    d.work_in_use_sum = 25;
  }
  const auto inuse_path = [](const std::string& svg) {
    const std::size_t at = svg.find("<path class=\"inuse\" d=\"");
    return svg.substr(at, svg.find('"', at + 23) - at);
  };
  const std::string work = RenderDailySvg(days, first, last, true);
  const std::string whole = RenderDailySvg(days, first, last, false);
  // The value axis runs to 11 in both (Total 10 plus headroom); 5 and 9
  // differ in height.
  EXPECT_NE(inuse_path(work), inuse_path(whole));
  for (const std::string* svg : {&work, &whole}) {
    for (std::size_t at = svg->find("class=\"xlabel\""); at != std::string::npos;
         at = svg->find("class=\"xlabel\"", at + 1)) {
      const double x = std::stod(svg->substr(svg->find("x=\"", at) + 3));
      const std::string anchor = svg->substr(svg->find("text-anchor:", at) + 12, 3);
      const std::size_t text = svg->find('>', at) + 1;
      const double width = 6.6 * static_cast<double>(svg->find('<', text) - text);
      const double right = anchor == "end" ? x : anchor == "sta" ? x + width : x + width / 2;
      EXPECT_LE(right, 960.0) << svg->substr(at, 80);
    }
  }
}

}  // namespace
}  // namespace keldrun::usage
