/*
 * Checks RenderPage through fixtures::Page, which builds a result from an aggregate and settings
 * and renders it as HTML. The page is searched for exact German text fragments, and the kinds of
 * SVG charts on it are counted. The tests cover the hand-counted decision table, trend wording,
 * daily charts for long ranges, escaping and self-containment, figures shown as floors at the
 * limit, the loss-model block, and the caps that keep a page of thousands of features small.
 */
#include "usage/render/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/usage/hourly_file.h"
#include "tests/usage/summary_fixture.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace {

using fixtures::Page;
using fixtures::ReadInto;

// The search resumes one character past each hit, so overlapping hits count: "aa" in "aaa" gives
// 2.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RenderPageTest, ShowsTheDecisionTableFirstWithTheHandCountedFigures) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  const std::string page = Page(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
  for (const char* expected : {
           "04.05.2026 08:00 \xE2\x80\x93 04.05.2026 10:30",
           "6 Berichte aus stat.csv",
           // featA: 45 of 61 minutes at the limit, 0.75 h
           "<a href=\"#f0\">featA</a>",
           "0,8 h (73,8 %)",
           "an 1 Tag am Limit (73,8 % der Arbeitszeit)",
           // featB: Total 1 to 2, latest 2
           "<td class=\"num\">2<small>1\xE2\x80\x93"
           "2</small></td>",
           "1 L\xC3\xBC"
           "cken",
           "04.05.2026 08:30 \xE2\x80\x93 04.05.2026 10:00 (1 h 30 min)",
           "5 mit Werten, 1 nicht lesbar",
           "5 mit Werten, 1 ohne Abschnitt im Bericht",
           // the note on the unreadable line
           "stat.csv: Total, In-Use oder Nutzerzahl von \xE2\x80\x9E"
           "featA\xE2\x80\x9C keine Zahl, dieser Wert fehlt: Zeile 6",
           "<h2 id=\"f1\">featB",
       }) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }
  // The decision table's question must come before the first feature section.
  EXPECT_LT(page.find("Wie viele Lizenzen brauchen wir?"), page.find("<h2 id=\"f0\""));
  // A short range: detailed chart, heatmap and duration curve per feature.
  EXPECT_EQ(Count(page, "<svg class=\"chart\""), 2u);
  EXPECT_EQ(Count(page, "<svg class=\"chart heatmap\""), 2u);
  EXPECT_EQ(Count(page, "<svg class=\"chart duration\""), 4u);  // working time, whole range
  EXPECT_EQ(Count(page, "<svg class=\"chart daily\""), 0u);
  EXPECT_NE(page.find(">Lizenzen</text>"), std::string::npos);
  EXPECT_NE(page.find(">Mo 04.05. 08:00</text>"), std::string::npos);
}

// HourlyFile gives each hour of a month the kSeries entry for that month's offset from January,
// with a Total of 20, over seven months.
TEST(RenderPageTest, TellsTheTrendAndTheRenewalFigureInWords) {
  // Seven months from January 2026 growing by one a month around 3 + k (see
  // forecast_test.cpp for the hand-checked line), seats 20.
  constexpr std::uint32_t kSeries[] = {4, 3, 5, 6, 7, 7, 10};
  const Minute january = *ParseIsoMinute("2026-01-01", false);
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s",
           fixtures::HourlyFile("2026-01-01 00:00", "2026-08-01 00:00", 20,
                                [&](Minute m) { return kSeries[MonthOf(m) - MonthOf(january)]; }));
  const std::string page =
      Page(usage, {.thresholds = {}, .renewal = *ParseIsoMinute("2027-03-31", false)});
  for (const char* expected : {
           // the decision table's line
           "Trend 95 %: +1,00 je Monat, 20 erreicht 2027-06; zur Verl\xC3\xA4ngerung 2027-03: "
           "17,0 (12,8\xE2\x80\x93"
           "21,2)",
           "Trend der monatlichen 95-%-Werte: +1,00 Lizenzen je Monat (Standardfehler 0,17, aus "
           "7 Monaten). Die Gerade erreicht die 20 Lizenzen (heute) im 2027-06.",
           "Zur Verl\xC3\xA4ngerung am 31.03.2027 erwartet die Gerade f\xC3\xBCr 2027-03 einen "
           "95-%-Wert von 17,0 (Band 12,8\xE2\x80\x93"
           "21,2)",
           "<tr><td>2026-07</td><td class=\"num\">10</td>",
           "kein Versprechen",
       }) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }

  // Too short for a trend: said on the page, and the table gets no line.
  UsageAggregate short_range{WorkingTime{}};
  // This file covers only January and February at a constant 5. The page reports 2 months against
  // the 6 needed, and the table gets no trend line.
  ReadInto(
      short_range, "s",
      fixtures::HourlyFile("2026-01-01 00:00", "2026-03-01 00:00", 20, [](Minute) { return 5u; }));
  const std::string page2 = Page(short_range, {.thresholds = {}});
  EXPECT_NE(page2.find("Kein Trend: 2 Monate mit genug Daten, n\xC3\xB6tig sind 6."),
            std::string::npos);
  EXPECT_EQ(page2.find("Trend 95 %"), std::string::npos);
}

// February holds 28 samples, one a day at 9:00. The page shows two daily charts per feature and no
// detailed chart.
TEST(RenderPageTest, LongRangesShowTheDailyChartInstead) {
  std::string file = "Date;Time;a;Total;In-Use;0\r\n";
  // Dates are written as month/day/year without leading zeros, as the reader expects.
  for (int day = 1; day <= 28; ++day) file += "2/" + std::to_string(day) + "/2026;9:00;a;3;1;0\r\n";
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s", file);
  const std::string page = Page(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
  EXPECT_EQ(Count(page, "<svg class=\"chart daily\""), 2u);  // working time, whole range
  EXPECT_EQ(Count(page, "<svg class=\"chart\""), 0u);
}

TEST(RenderPageTest, IsSelfContainedAndEscapesNamesFromTheFile) {
  // A location in the collector's 8-bit code page, markup in a feature name.
  UsageAggregate usage{WorkingTime{}};
  // The file name, the feature name and the location `"x'` all carry markup characters. The
  // location byte \xFC must come out as UTF-8 ü.
  ReadInto(usage, "<stat>.csv",
           "Date;Time;a<b&c;Total;In-Use;M\xFCnchen;\"x';0\r\n4/30/2008;11:13;a<b&c;2;1;1;0;0\r\n");
  const std::string page = Page(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
  EXPECT_NE(page.find("<h2 id=\"f0\">a&lt;b&amp;c</h2>"), std::string::npos);
  EXPECT_NE(page.find("<td>M\xC3\xBCnchen</td>"), std::string::npos);
  EXPECT_NE(page.find("&quot;x&#39;"), std::string::npos);
  EXPECT_NE(page.find("&lt;stat&gt;.csv"), std::string::npos);
  // No raw markup from the feature name may reach the page.
  EXPECT_EQ(page.find("<b&"), std::string::npos);
  // The page must load nothing from outside: no scripts, sources, external links, CSS imports or
  // images.
  for (const char* outside :
       {"<script", "src=", "href=\"http", "url(", "@import", "<link", "<img"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(ToUtf8(page), page);  // valid UTF-8
}

// featA reached its limit of 4, so its percentiles are shown as "≥ 4" and are never claimed as
// enough.
TEST(RenderPageTest, FiguresAtTheLimitAreFloorsNeverWhatWouldHaveBeenEnough) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  const std::string page = Page(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
  // featA at its limit of 4: 95 %, 99 % and 100 % are all "≥ 4".
  EXPECT_NE(page.find("<td class=\"num\">\xE2\x89\xA5 4<small>ges. \xE2\x89\xA5 4</small></td>"
                      "<td class=\"num\">\xE2\x89\xA5 4"),
            std::string::npos);
  EXPECT_EQ(page.find("gereicht h\xC3\xA4tten"), std::string::npos);
  EXPECT_EQ(page.find("h\xC3\xA4tten gereicht"), std::string::npos);
  EXPECT_NE(page.find("wie viel mehr, ist unbekannt"), std::string::npos);
  // One "unknown" rectangle is drawn for each feature and each stretch at the limit, 2 × 2.
  EXPECT_EQ(Count(page, "<rect class=\"unknown\""), 4u);  // both features, both stretches
  EXPECT_NE(page.find("<p class=\"counts\">2 Features: 2 zu knapp</p>"), std::string::npos);

  // With default thresholds the same six samples give both features the verdict of too little
  // data, and none is called oversized.
  const std::string defaults = Page(usage, {});
  EXPECT_NE(defaults.find("<p class=\"counts\">2 Features: 2 zu wenig Daten</p>"),
            std::string::npos);
  EXPECT_EQ(defaults.find("class=\"v v-oversized\""), std::string::npos);
}

// The model stands in its own block with its assumptions; numbers only with
// a good fit.
TEST(RenderPageTest, TheLossModelIsLabelledAndShowsNumbersOnlyWhenItFits) {
  const ReportSettings any{.thresholds = {.min_days = 0, .min_samples = 0}};
  UsageAggregate good{WorkingTime{}};
  // Five office days give 50 whole hours and 3000 reports for the model. With one seat busy in
  // each first quarter hour, the measured share at the limit is 25 %.
  ReadInto(good, "stat.csv", fixtures::OfficeFile(5, fixtures::QuarterOfEachHour));
  const std::string page = Page(good, any);
  const std::size_t block = page.find("<h3>Modell, nicht gemessen: mehr als 1 Lizenzen</h3>");
  ASSERT_NE(block, std::string::npos);
  for (const char* expected : {
           "<td class=\"num\">1 (heute)</td><td class=\"num\">25,0 % (gemessen 25,0 %)</td>",
           "<td class=\"num\">2</td><td class=\"num\">4,0 %</td>",
           "<td class=\"num\">3</td><td class=\"num\">0,44 %</td>",
           "<td class=\"num\">4</td><td class=\"num\">0,04 %</td>",
           "Totalvariationsabstand 0,0 %",
           "versucht es nicht erneut",
           "Die Stunden sind voneinander unabh\xC3\xA4ngig",
           "Erlang B statt Engset",
       }) {
    // The search starts at the block, so each fragment must appear inside the model block.
    EXPECT_NE(page.find(expected, block), std::string::npos) << expected;
  }

  UsageAggregate poor{WorkingTime{}};
  // Here featA was at its limit in every report of one hour of the week. The page gives the reason
  // there is no estimate instead of shares.
  ReadInto(poor, "stat.csv", fixtures::kSummaryFile);
  const std::string without = Page(poor, any);
  EXPECT_NE(without.find("<b>Keine Sch\xC3\xA4tzung:</b> 1 Stunde der Woche in jedem Bericht am "
                         "Limit"),
            std::string::npos);
  EXPECT_EQ(without.find("erwarteter Anteil"), std::string::npos);
  // With default thresholds there is no model block at all.
  EXPECT_EQ(Page(poor, {}).find("Modell, nicht gemessen"), std::string::npos);
}

// Thousands of features: the table holds those that need a decision, the
// details the first 50 of them, the rest are named in a summary.
TEST(RenderPageTest, APageOfThousandsOfFeaturesStaysSmall) {
  constexpr int kFeatures = 3000;
  // The two lines are samples one minute apart. Each feature adds a name, Total, In-Use and one
  // location, muc.
  std::string header = "Date;Time", line[2] = {"5/4/2026;9:00", "5/4/2026;9:01"};
  for (int f = 0; f < kFeatures; ++f) {
    const std::string name = std::string("f").append(std::to_string(f));
    header += ";" + name + ";Total;In-Use;muc";
    // Every tenth feature at its limit, the rest with seats to spare.
    for (std::string& l : line) l += ";" + name + (f % 10 == 0 ? ";2;2;2" : ";10;1;1");
  }
  UsageAggregate usage{WorkingTime{}};
  // Each row ends with the trailing ";0" field and CRLF.
  ReadInto(usage, "s", header + ";0\r\n" + line[0] + ";0\r\n" + line[1] + ";0\r\n");
  const std::string page = Page(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
  // The page must stay under 3 MiB, since 3 << 20 is 3 145 728 bytes.
  EXPECT_LT(page.size(), 3u << 20);
  EXPECT_NE(page.find("<p class=\"counts\">3000 Features: 300 zu knapp, 2700 \xC3\xBC"
                      "berdimensioniert</p>"),
            std::string::npos);
  EXPECT_EQ(Count(page, "<section class=\"feature\">"), 50u);
  EXPECT_EQ(Count(page, "<tr><td><a href=\"#f"), 50u);
  EXPECT_EQ(Count(page, "<tr><td>f"), 150u);  // rows without a section
  EXPECT_NE(page.find("<b>zu knapp</b> (100 weitere): "), std::string::npos);
  EXPECT_NE(page.find("<b>\xC3\xBC" "berdimensioniert</b> (2700 weitere): "), std::string::npos);
  EXPECT_NE(page.find("\xE2\x80\xA6 und 2400 weitere"), std::string::npos);
}

}  // namespace
}  // namespace keldrun::usage
