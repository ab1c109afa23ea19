#include "usage/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/usage/summary_fixture.h"
#include "usage/statistics_reader.h"

namespace keldrun::usage {
namespace {

TEST(RenderPageTest, ShowsTheHandCountedFiguresOfTheFixture) {
  const std::string page =
      RenderPage(ReadStatistics(fixtures::kSummaryFile), {.sourceName = "stat.csv"});
  for (const char* expected : {
           "04.05.2026 08:00 \xE2\x80\x93 04.05.2026 10:30",
           "<th>Berichte</th><td>6</td>",
           "<td>1, zusammen 1 h 30 min:<br>04.05.2026 08:30 \xE2\x80\x93 04.05.2026 10:00 (1 h 30 "
           "min)",
           // featA
           "<td>4 am 04.05.2026 08:15 (in 3 Berichten, zuletzt 04.05.2026 10:30)</td>",
           "<th>Durchschnitt In-Use</th><td>3,2</td>",
           "<td>60,0 % der Berichte (3 von 5)</td>",
           "<td>muc</td><td class=\"num\">9</td><td class=\"num\">64,3 %</td>",
           "5 mit Werten, 1 nicht lesbar",
           // featB
           "<td>3 am 04.05.2026 10:30</td>",
           "<th>Total</th><td>1 \xE2\x80\x93 2</td>",
           "5 mit Werten, 1 ohne Abschnitt im Bericht",
           "<td>ham</td><td class=\"num\">4</td><td class=\"num\">66,7 %</td>",
           // the note on the unreadable line
           "\xE2\x80\x9E"
           "featA\xE2\x80\x9C keine Zahl, dieser Wert fehlt im Diagramm: Zeile 6",
       }) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }
  std::size_t charts = 0;
  for (std::size_t at = page.find("<svg class=\"chart\""); at != std::string::npos;
       at = page.find("<svg class=\"chart\"", at + 1)) {
    ++charts;
  }
  EXPECT_EQ(charts, 2u);
}

TEST(RenderPageTest, IsSelfContainedAndEscapesNamesFromTheFile) {
  // A location in the collector's 8-bit code page, markup in a feature name.
  const std::string file =
      "Date;Time;a<b&c;Total;In-Use;M\xFCnchen;\"x';0\r\n4/30/2008;11:13;a<b&c;2;1;1;0;0\r\n";
  const std::string page = RenderPage(ReadStatistics(file), {.sourceName = "<stat>.csv"});
  EXPECT_NE(page.find("<h2>a&lt;b&amp;c</h2>"), std::string::npos);
  EXPECT_NE(page.find("<td>M\xC3\xBCnchen</td>"), std::string::npos);
  EXPECT_NE(page.find("&quot;x&#39;"), std::string::npos);
  EXPECT_NE(page.find("&lt;stat&gt;.csv"), std::string::npos);
  EXPECT_EQ(page.find("<b&"), std::string::npos);
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link", "<img"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(ToUtf8(page), page);  // valid UTF-8
}

TEST(RenderPageTest, SaysSoWhenNothingIsLeftToShow) {
  const std::string page =
      RenderPage(ReadStatistics("Date;Time;a;Total;In-Use;0\r\nx;y;a;1;1;0\r\n"),
                 {.sourceName = "s", .from = 0});
  EXPECT_NE(page.find("Keine auswertbaren Berichte im gew\xC3\xA4hlten Zeitraum."),
            std::string::npos);
  EXPECT_NE(page.find("Datum oder Uhrzeit nicht lesbar, \xC3\xBC"
                      "bersprungen: Zeile 2"),
            std::string::npos);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
}

TEST(FormatLineNumbersTest, JoinsRunsAndCutsLongLists) {
  EXPECT_EQ(FormatLineNumbers({5}, 20), "5");
  EXPECT_EQ(FormatLineNumbers({5, 9, 10, 11, 12, 40}, 20),
            "5, 9\xE2\x80\x93"
            "12, 40");
  EXPECT_EQ(FormatLineNumbers({1, 3, 5, 6, 7, 9}, 2), "1, 3 \xE2\x80\xA6 und 4 weitere Zeilen");
}

TEST(ToUtf8Test, KeepsUtf8AndReadsOtherBytesAsWindows1252) {
  EXPECT_EQ(ToUtf8("M\xC3\xBCnchen"), "M\xC3\xBCnchen");
  EXPECT_EQ(ToUtf8("M\xFCnchen \x80"), "M\xC3\xBCnchen \xE2\x82\xAC");
  EXPECT_EQ(ToUtf8("\xC3"), "\xC3\x83");              // cut sequence
  EXPECT_EQ(ToUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");  // overlong form
  EXPECT_EQ(ToUtf8("\x81"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace keldrun::usage
