/*
 * Tests RenderPage on fixture files: the hand-counted figures of the shared summary file, the
 * choice of chart kinds by the length of the range, and that names from the input are escaped and
 * the page loads nothing from outside. Count tallies the occurrences of a marker to check how many
 * charts of each kind appear.
 */
#include "usage/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/usage/summary_fixture.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace {

using fixtures::ReadInto;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Searching again from at + 1 counts overlapping matches too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RenderPageTest, ShowsTheDecisionTableFirstWithTheHandCountedFigures) {
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "stat.csv", fixtures::kSummaryFile);
  // Zero minimum thresholds let the two-and-a-half-hour fixture get verdicts.
  const std::string page = RenderPage(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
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
  // The heading of the decision table must come before the first feature's section.
  EXPECT_LT(page.find("Wie viele Lizenzen brauchen wir?"), page.find("<h2 id=\"f0\""));
  // A short range: detailed chart, heatmap and duration curve per feature.
  EXPECT_EQ(Count(page, "<svg class=\"chart\""), 2u);
  EXPECT_EQ(Count(page, "<svg class=\"chart heatmap\""), 2u);
  EXPECT_EQ(Count(page, "<svg class=\"chart duration\""), 2u);
  EXPECT_EQ(Count(page, "<svg class=\"chart daily\""), 0u);
  EXPECT_NE(page.find(">Lizenzen</text>"), std::string::npos);
  EXPECT_NE(page.find(">Mo 04.05. 08:00</text>"), std::string::npos);
}

TEST(RenderPageTest, LongRangesShowTheDailyChartInstead) {
  std::string file = "Date;Time;a;Total;In-Use;0\r\n";
  // One sample a day over 28 days of February makes a long range, so the daily chart is the only
  // chart.
  for (int day = 1; day <= 28; ++day) file += "2/" + std::to_string(day) + "/2026;9:00;a;3;1;0\r\n";
  UsageAggregate usage{WorkingTime{}};
  ReadInto(usage, "s", file);
  const std::string page = RenderPage(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
  EXPECT_EQ(Count(page, "<svg class=\"chart daily\""), 1u);
  EXPECT_EQ(Count(page, "<svg class=\"chart\""), 0u);
}

TEST(RenderPageTest, IsSelfContainedAndEscapesNamesFromTheFile) {
  // A location in the collector's 8-bit code page, markup in a feature name.
  UsageAggregate usage{WorkingTime{}};
  // The location byte outside ASCII must come out re-encoded as UTF-8. Markup and quotes in names
  // and in the file name must be escaped as entities.
  ReadInto(usage, "<stat>.csv",
           "Date;Time;a<b&c;Total;In-Use;M\xFCnchen;\"x';0\r\n4/30/2008;11:13;a<b&c;2;1;1;0;0\r\n");
  const std::string page = RenderPage(usage, {.thresholds = {.min_days = 0, .min_samples = 0}});
  EXPECT_NE(page.find("<h2 id=\"f0\">a&lt;b&amp;c</h2>"), std::string::npos);
  EXPECT_NE(page.find("<td>M\xC3\xBCnchen</td>"), std::string::npos);
  EXPECT_NE(page.find("&quot;x&#39;"), std::string::npos);
  EXPECT_NE(page.find("&lt;stat&gt;.csv"), std::string::npos);
  EXPECT_EQ(page.find("<b&"), std::string::npos);
  // No script, external link, stylesheet import or image may appear, so the page opens without any
  // other file.
  for (const char* outside :
       {"<script", "src=", "href=\"http", "url(", "@import", "<link", "<img"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(ToUtf8(page), page);  // valid UTF-8
}

}  // namespace
}  // namespace keldrun::usage
