/*
 * Checks two problem texts. FormatLineNumbers joins ranges into text. NothingToReport is called
 * after a file was read into a UsageAggregate and explains why nothing could be reported, naming
 * the chosen range and the file's own first and last reports.
 */
#include "usage/read/problem_messages.h"

#include <gtest/gtest.h>

#include "tests/usage/summary_fixture.h"

namespace keldrun::usage {
namespace {

TEST(FormatLineNumbersTest, JoinsRunsAndCountsTheLinesBeyondTheKeptRanges) {
  EXPECT_EQ(FormatLineNumbers({.reason = "", .ranges = {{5, 5}}, .lines = 1}), "5");
  EXPECT_EQ(FormatLineNumbers({.reason = "", .ranges = {{5, 5}, {9, 12}, {40, 40}}, .lines = 6}),
            "5, 9\xE2\x80\x93"
            "12, 40");
  // Two kept lines out of six, so the tail counts the other 6 - 2 = 4.
  EXPECT_EQ(FormatLineNumbers({.reason = "", .ranges = {{1, 1}, {3, 3}}, .lines = 6}),
            "1, 3 \xE2\x80\xA6 und 4 weitere Zeilen");
}

TEST(NothingToReportTest, NamesTheRangeAskedForAndTheFilesOwn) {
  // A header and two reports, 9:00 and 9:30, which the messages give as the file's own span.
  const std::string file =
      "Date;Time;a;Total;In-Use;0\r\n5/4/2026;9:00;a;1;1;0\r\n5/4/2026;9:30;a;1;1;0\r\n";
  struct Case {
    const char* name;
    std::string file;
    std::optional<Minute> from, to;
    const char* message;
  };
  // WithoutHeader keeps only what follows the first LF, so the data lines stay but no columns are
  // known; NotAStatisticsFile holds no readable report at all.
  const Case cases[] = {
      {"AfterTheData", file, ParseIsoMinute("2027-01-01", false), std::nullopt,
       "Keine auswertbaren Berichte im gew\xC3\xA4hlten Zeitraum 01.01.2027 00:00 \xE2\x80\x93 "
       "Ende in s.csv; nichts geschrieben. s.csv: Berichte vom 04.05.2026 09:00 bis 04.05.2026 "
       "09:30."},
      {"WithoutHeader", file.substr(file.find('\n') + 1), std::nullopt, std::nullopt,
       "Keine auswertbaren Berichte in s.csv; nichts geschrieben. s.csv: Berichte vom 04.05.2026 "
       "09:00 bis 04.05.2026 09:30, aber ohne Kopfzeile (Date;Time;\xE2\x80\xA6), also ohne "
       "Spalten. Stammt die Datei aus einer Rotation, die \xC3\xA4ltere Datei mit Kopfzeile davor "
       "angeben."},
      {"NotAStatisticsFile", "root:x:0:0\n", std::nullopt, std::nullopt,
       "Keine auswertbaren Berichte in s.csv; nichts geschrieben. Ist das eine Statistikdatei von "
       "Keldrun?"},
  };
  for (const Case& c : cases) {
    UsageAggregate usage{WorkingTime{}};
    // The same from and to go both to the read and to NothingToReport, so the message names the
    // range that filtered the reports.
    fixtures::ReadInto(usage, "s.csv", c.file, {.from = c.from, .to = c.to});
    EXPECT_EQ(NothingToReport(usage, c.from, c.to), c.message) << c.name;
  }
}

}  // namespace
}  // namespace keldrun::usage
