/*
 * Tests ParseCommandLine, which fills a CommandLine from the argument list and returns a Status.
 * Arguments that are not options become input files in order; options take their value as the next
 * argument or after '='. Refusals carry a German message, and the tests compare only its start.
 * Pools name groups of file:feature members whose files must match the inputs exactly as written.
 */
#include "usage/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldrun::usage {
namespace {

TEST(ParseCommandLineTest, TakesFilesOutputsRangeAndWorkingTime) {
  CommandLine line;
  // Inputs and options may be mixed, and both "--to value" and "--to=value" are read.
  const Status parsed = ParseCommandLine(
      {"a.csv", "-o", "page.html", "b.csv", "--from", "2008-04-01", "--to=2008-04-30 18:00",
       "--csv", "long.csv", "--summary-json=s.json", "--work-days", "1-3,6", "--work-hours",
       "7:30-16", "--tight-share", "2,5", "--spare-share=10"},
      &line);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(line.inputs, (std::vector<std::string>{"a.csv", "b.csv"}));
  EXPECT_EQ(line.output, "page.html");
  EXPECT_EQ(line.csv, "long.csv");
  EXPECT_EQ(line.summary_json, "s.json");
  EXPECT_EQ(FormatMinute(*line.from), "01.04.2008 00:00");
  EXPECT_EQ(FormatMinute(*line.to), "30.04.2008 18:00");
  // Days 1-3 and 6 give bits 0, 1, 2 and 5, i.e. 0x27, so day 1 is bit 0.
  EXPECT_EQ(line.working.days, 0x27);
  EXPECT_EQ(line.working.from_minute, 7 * 60 + 30);
  // An hour without minutes, such as "16", reads as 16:00.
  EXPECT_EQ(line.working.to_minute, 16 * 60);
  // Shares are given in percent and may use a decimal comma: "2,5" becomes 0.025 and "10" becomes
  // 0.1.
  EXPECT_DOUBLE_EQ(line.thresholds.tight_share, 0.025);
  EXPECT_DOUBLE_EQ(line.thresholds.spare_share, 0.1);

  CommandLine defaults;
  ASSERT_TRUE(
      ParseCommandLine({"--summary-json", "s.json", "--to", "2008-04-30", "s.csv"}, &defaults)
          .ok());
  // A bare date for --to is taken as the end of that day.
  EXPECT_EQ(FormatMinute(*defaults.to), "30.04.2008 23:59");
  EXPECT_FALSE(defaults.from);
  EXPECT_EQ(defaults.working.Describe(),
            "Mo\xE2\x80\x93"
            "Fr 08:00\xE2\x80\x93"
            "18:00");
  // Values not given keep their defaults: 1 % tight share, 5 days, 1000 samples.
  EXPECT_DOUBLE_EQ(defaults.thresholds.tight_share, 0.01);
  EXPECT_EQ(defaults.thresholds.min_days, 5u);
  EXPECT_EQ(defaults.thresholds.min_samples, 1000u);

  CommandLine night;
  // Hours that end before they begin are taken as a night shift, not refused.
  ASSERT_TRUE(ParseCommandLine({"s.csv", "--csv-daily", "d.csv", "--work-hours", "18:00-08:00",
                                "--min-days=0", "--min-reports", "50"},
                               &night)
                  .ok());
  EXPECT_EQ(night.csv_daily, "d.csv");
  EXPECT_EQ(night.working.from_minute, 18 * 60);
  EXPECT_EQ(night.working.to_minute, 8 * 60);
  EXPECT_EQ(night.thresholds.min_days, 0u);
  // --min-reports sets thresholds.min_samples.
  EXPECT_EQ(night.thresholds.min_samples, 50u);

  CommandLine renewal;
  ASSERT_TRUE(ParseCommandLine({"s.csv", "-o", "p.html", "--renewal=2027-03-31"}, &renewal).ok());
  EXPECT_EQ(FormatMinute(*renewal.renewal), "31.03.2027 00:00");
  // A line without --renewal leaves it empty.
  EXPECT_FALSE(defaults.renewal);

  CommandLine help;
  // With --help, the missing output is not refused, and --version needs no input at all.
  ASSERT_TRUE(ParseCommandLine({"stat.csv", "--help"}, &help).ok());
  EXPECT_TRUE(help.help);
  CommandLine version;
  ASSERT_TRUE(ParseCommandLine({"--version"}, &version).ok());
  EXPECT_TRUE(version.version);
}

TEST(ParseCommandLineTest, RefusesUnusableArgumentsAndSaysWhatToDo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // the start of it
  };
  // Refused: no input; no output of any kind; chargeback CSV without prices; a missing or empty
  // value; unreadable dates; --from after --to; unknown or repeated options; a stray time after a
  // date; day 0 or a falling day range; equal hours or a start at 24; negative or exponent counts;
  // single-digit minutes; shares above 100 or not numeric.
  const Case cases[] = {
      {{}, "Keine Statistikdatei"},
      {{"s.csv"},
       "Keine Ausgabe angegeben (-o SEITE.html, --csv, --csv-daily, --summary-json oder "
       "--chargeback-csv)"},
      {{"s.csv", "--chargeback-csv", "k.csv"}, "--chargeback-csv braucht Preise: --prices DATEI"},
      {{"s.csv", "-o"}, "Option -o ohne Wert"},
      {{"s.csv", "--output="}, "Option --output ohne Wert"},
      {{"s.csv", "-o", "p.html", "--from", "30.04.2008"}, "Datum f\xC3\xBCr --from nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--to=2008-02-30"}, "Datum f\xC3\xBCr --to nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--from", "2008-05-01", "--to", "2008-04-30"},
       "--from liegt nach --to"},
      {{"s.csv", "-o", "p.html", "--verbose"}, "Unbekannte Option: --verbose."},
      {{"s.csv", "-o", "p.html", "--from", "2008-04-01", "--from", "2008-04-02"},
       "Option --from ist mehrfach angegeben; bitte nur einmal."},
      {{"s.csv", "-o", "p.html", "--output", "q.html"}, "Option --output ist mehrfach"},
      {{"s.csv", "-o", "p.html", "--from", "2026-03-02", "10:00"},
       "\"10:00\" sieht aus wie die Uhrzeit zu --from. Datum und Uhrzeit geh\xC3\xB6ren in "
       "Anf\xC3\xBChrungszeichen, z. B. --from \"2026-03-02 10:00\"."},
      {{"s.csv", "-o", "p.html", "--work-days", "0-4"}, "Arbeitstage nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--work-days", "5-1"}, "Arbeitstage nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--work-hours", "8-8"}, "Arbeitszeit nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--work-hours", "24-8"}, "Arbeitszeit nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--min-days", "-1"}, "Anzahl f\xC3\xBCr --min-days"},
      {{"s.csv", "-o", "p.html", "--min-reports", "1e3"}, "Anzahl f\xC3\xBCr --min-reports"},
      {{"s.csv", "-o", "p.html", "--work-hours", "8:5-18"}, "Arbeitszeit nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--tight-share", "101"}, "Prozentwert f\xC3\xBCr --tight-share"},
      {{"s.csv", "-o", "p.html", "--spare-share", "x"}, "Prozentwert f\xC3\xBCr --spare-share"},
      // The renewal is a day: a time, another order or a day that does not
      // exist is refused, not guessed at.
      {{"s.csv", "-o", "p.html", "--renewal", "2027-03-31 12:00"},
       "Datum f\xC3\xBCr --renewal nicht lesbar: \"2027-03-31 12:00\" (erwartet JJJJ-MM-TT"},
      {{"s.csv", "-o", "p.html", "--renewal", "31.03.2027"},
       "Datum f\xC3\xBCr --renewal nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--renewal=2027-02-29"},
       "Datum f\xC3\xBCr --renewal nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--renewal", "2027-3-31"},
       "Datum f\xC3\xBCr --renewal nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--renewal", "2027-03-31", "--renewal", "2028-03-31"},
       "Option --renewal ist mehrfach"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    const Status parsed = ParseCommandLine(c.args, &line);
    ASSERT_FALSE(parsed.ok()) << c.message;
    // Only the start of the message is compared, so hints may follow it.
    EXPECT_TRUE(parsed.message().starts_with(c.message)) << parsed.message();
  }
}

TEST(ParseCommandLineTest, PoolsSplitEachMemberAtItsLastColon) {
  CommandLine line;
  // Each member splits at its last colon, so a drive path like "C:\stat\s1.csv" keeps its drive
  // letter, and a pool name may hold spaces.
  const Status parsed = ParseCommandLine(
      {"C:\\stat\\s1.csv", "s2.csv", "-o", "p.html", "--pool",
       "CAD Pro=C:\\stat\\s1.csv:CAD,s2.csv:CAD_2", "--pool=View=s2.csv:View,s2.csv:View2"},
      &line);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  ASSERT_EQ(line.pools.size(), 2u);
  EXPECT_EQ(line.pools[0].name, "CAD Pro");
  EXPECT_EQ(line.pools[0].members,
            (std::vector<PoolMember>{{"C:\\stat\\s1.csv", "CAD"}, {"s2.csv", "CAD_2"}}));
  EXPECT_EQ(line.pools[1].name, "View");
  EXPECT_EQ(line.pools[1].members,
            (std::vector<PoolMember>{{"s2.csv", "View"}, {"s2.csv", "View2"}}));
}

TEST(ParseCommandLineTest, RefusesPoolsThatCannotBeReadOneWay) {
  const struct {
    std::string pool;
    const char* message;
  } cases[] = {
      {"a.csv:CAD,b.csv:CAD",
       "Pool ohne Namen: \"a.csv:CAD,b.csv:CAD\" (erwartet --pool "
       "NAME=DATEI:FEATURE,DATEI:FEATURE)."},
      {"=a.csv:CAD,b.csv:CAD", "Pool ohne Namen"},
      {"P=a.csv:CAD", "Pool \"P\" hat nur ein Mitglied"},
      {"P=", "Pool \"P\": leeres Mitglied"},
      {"P=a.csv:CAD,,b.csv:CAD", "Pool \"P\": leeres Mitglied"},
      {"P=a.csv:CAD,b.csv:CAD,", "Pool \"P\": leeres Mitglied"},
      {"P=a.csv:CAD,b.csv",
       "Pool \"P\": Mitglied \"b.csv\" ohne Feature (erwartet DATEI:FEATURE; getrennt wird am "
       "letzten Doppelpunkt)."},
      {"P=a.csv:CAD,b.csv:", "Pool \"P\": Mitglied \"b.csv:\" ohne Feature"},
      {"P=a.csv:CAD,C:\\stat\\b.csv", "Pool \"P\": Mitglied \"C:\\stat\\b.csv\" ohne Feature"},
      {"P=a.csv:CAD,C:/stat/b.csv", "Pool \"P\": Mitglied \"C:/stat/b.csv\" ohne Feature"},
      {"P=a.csv:CAD,:CAD", "Pool \"P\": Mitglied \":CAD\" ohne Datei"},
      {"P=a.csv:CAD,a.csv:CAD", "Pool \"P\": Mitglied \"a.csv:CAD\" ist doppelt."},
      // The files are checked against the statistics files as written.
      {"P=a.csv:CAD,./b.csv:CAD",
       "Pool \"P\": \"./b.csv\" ist keine der angegebenen Statistikdateien (a.csv, b.csv, "
       "c.csv:x); jede Datei eines Pools auch als Statistikdatei angeben"},
      // The statistics file "c.csv:x", given without its feature.
      {"P=a.csv:CAD,c.csv:x", "Pool \"P\": Mitglied \"c.csv:x\" ohne Feature"},
  };
  for (const auto& c : cases) {
    CommandLine line;
    // Each case runs against the inputs a.csv, b.csv and the odd name c.csv:x.
    const Status parsed =
        ParseCommandLine({"a.csv", "b.csv", "c.csv:x", "-o", "p.html", "--pool", c.pool}, &line);
    ASSERT_FALSE(parsed.ok()) << c.pool;
    EXPECT_TRUE(parsed.message().starts_with(c.message)) << parsed.message();
  }
  CommandLine twice;
  const Status parsed = ParseCommandLine({"a.csv", "b.csv", "-o", "p.html", "--pool",
                                          "P=a.csv:A,b.csv:A", "--pool", "P=a.csv:B,b.csv:B"},
                                         &twice);
  // A pool name used twice is refused even though the members differ, and here the whole message
  // is compared.
  EXPECT_EQ(parsed.message(), "Pool \"P\" ist mehrfach angegeben; jeder Name nur einmal.");
}

}  // namespace
}  // namespace keldrun::usage
