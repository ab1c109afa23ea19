/*
 * Tests the metrics exposition text. Label values are escaped into valid UTF-8. A report's date
 * and time become Unix seconds for a given offset from UTC. BuildExposition writes HELP, TYPE and
 * sample lines from MetricsFigures and leaves out any series whose value is unknown. The last test
 * parses the output line by line to check that its structure holds even when names collide.
 */
#include "metrics/exposition.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "base/utf8.h"

namespace keldrun {
namespace {

TEST(EscapeLabelValueTest, GivesValidUtf8ThatReadsBackToTheName) {
  struct Case {
    std::string bytes, label;
  };
  // Backslash, double quote and line feed are escaped. Other control bytes, NUL included, pass
  // through unchanged. Each byte that is not part of valid UTF-8 is read as a Latin-1 character.
  // So a cut sequence gives one two-byte character, and an encoded surrogate's three bytes give
  // three.
  const Case cases[] = {
      {"featA", "featA"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"two\nlines", "two\\nlines"},
      {"\\n", "\\\\n"},  // a backslash and an n, not a line feed
      {"{a=\"b\",c}", "{a=\\\"b\\\",c}"},
      {"M\xC3\x9C" "NCHEN", "M\xC3\x9C" "NCHEN"},  // UTF-8 kept
      {"M\xDC" "NCHEN", "M\xC3\x9C" "NCHEN"},      // a Latin-1 byte becomes its character
      {"\xC3", "\xC3\x83"},                        // a cut sequence
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // an encoded surrogate
      {std::string("nul\0x", 5), std::string("nul\0x", 5)},
      {"\r\t", "\r\t"},
  };
  for (const Case& c : cases) {
    const std::string label = EscapeLabelValue(c.bytes);
    EXPECT_EQ(label, c.label) << c.bytes;
    EXPECT_TRUE(IsValidUtf8(label)) << c.bytes;
  }
}

// Which texts are a date and time: tests/base/report_date_time_test.cpp.
TEST(ReportTimestampSecondsTest, ReadsTheReportsDateAndTimeAsLocalTime) {
  struct Case {
    std::string date, time;
    std::int64_t offset;
    std::optional<std::int64_t> seconds;
  };
  // The offset is seconds ahead of UTC and is subtracted. 11:13 at offset 7200 gives 1209553980 -
  // 7200, and 1:13 at -14400 gives 1209517980 + 14400. An impossible minute such as 60 gives no
  // value.
  const Case cases[] = {
      {"4/30/2008", "11:13", 0, 1209553980},
      {"4/30/2008", "11:13", 7200, 1209553980 - 7200},  // two hours ahead of UTC
      {"4/30/2008", "1:13", -14400, 1209517980 + 14400},  // behind UTC
      {"4/30/2008", "11:60", 7200, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportTimestampSeconds(c.date, c.time, c.offset), c.seconds)
        << c.date << " " << c.time << " " << c.offset;
  }
}

// Two counted features of three, two locations: one feature without heading
// and one whose Total is not a number in the report.
MetricsFigures SomeFigures() {
  // Failures are counted per kind, and warnings are set per kind, both in arrays indexed by the
  // enum.
  MetricsFigures figures;
  figures.reports_collected = 7;
  figures.failures[static_cast<std::size_t>(FailureKind::kStatisticsUnwritable)] = 2;
  figures.warnings[static_cast<std::size_t>(WarningKind::kReportDirectoryMissing)] = true;
  figures.start_seconds = 1209513600;
  figures.locations = {"muc", "ham"};
  // featA has In-Use 3 and users 2 and 1 by location, but no Total. featB is not reported, and
  // both its Total and its In-Use are unknown.
  figures.features = {{"featA", true, std::nullopt, 3, {2, 1}},
                      {"featB", false, std::nullopt, std::nullopt, {0, 0}}};
  return figures;
}

TEST(BuildExpositionTest, WritesWhatIsKnownAndLeavesOutWhatIsNot) {
  const std::string text = BuildExposition(SomeFigures(), "9.8.7");
  const auto has = [&](const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
  };
  EXPECT_EQ(text.rfind("# HELP keldrun_build_info ", 0), 0u);
  EXPECT_TRUE(has("keldrun_build_info{version=\"9.8.7\"} 1"));
  EXPECT_TRUE(has("keldrun_reports_collected_total 7"));
  EXPECT_TRUE(has("keldrun_failures_total{kind=\"statistics_unwritable\"} 2"));
  EXPECT_TRUE(has("keldrun_failures_total{kind=\"report_vanished\"} 0"));
  EXPECT_TRUE(has("keldrun_setup_warning{kind=\"report_directory_missing\"} 1"));
  EXPECT_TRUE(has("keldrun_setup_warning{kind=\"one_feature\"} 0"));
  EXPECT_TRUE(has("keldrun_feature_reported{feature=\"featB\"} 0"));
  EXPECT_TRUE(has("keldrun_licenses_in_use{feature=\"featA\"} 3"));
  EXPECT_TRUE(has("keldrun_feature_users{feature=\"featA\",location=\"ham\"} 1"));
  // Unknown is not 0: a 0 for both Total and In-Use would read as "at its limit".
  EXPECT_EQ(text.find("keldrun_licenses_issued{"), std::string::npos);
  EXPECT_EQ(text.find("{feature=\"featB\"} 0\nkeldrun_licenses"), std::string::npos);
  EXPECT_EQ(text.find("feature=\"featB\",location"), std::string::npos);
  // Neither timestamp is set in these figures, so neither family may appear.
  EXPECT_EQ(text.find("keldrun_last_collected_timestamp_seconds"), std::string::npos);
  EXPECT_EQ(text.find("keldrun_report_timestamp_seconds"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(BuildExpositionTest, EveryMetricHasHelpAndTypeOnceAndEverySeriesIsUnique) {
  MetricsFigures figures = SomeFigures();
  figures.collected_seconds = 1209554000;
  figures.report_timestamp_seconds = 1209553980;
  // Names that come out as the same label: the same name twice, and a
  // Latin-1 name beside its UTF-8 spelling.
  figures.locations = {"m\xFC", "ham", "m\xC3\xBC", "ham"};
  // Two features share a name that needs escaping, and the two collide as labels. Together with
  // the colliding locations, this would give duplicate series unless later equal labels were
  // dropped.
  figures.features = {{"f\"1", true, 5, 5, {1, 2, 3, 4}},
                      {"f\"1", true, 6, 6, {0, 0, 0, 0}},
                      {"g\\2", true, 1, 0, {0, 0, 0, 0}}};
  const std::string text = BuildExposition(figures, "1.0.0");

  // Each HELP opens a family, and its TYPE must follow it for the same name. Every sample must
  // belong to the current family. A sample is unique by its name and labels, which are everything
  // before the last space.
  std::set<std::string> helps, types, series;
  std::string family;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "last line not ended";
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("# HELP ", 0) == 0) {
      // The family name is the word after "# HELP ", up to the next space.
      family = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(helps.insert(family).second) << line;
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) {
      EXPECT_EQ(line.substr(7, family.size() + 1), family + " ") << "TYPE not after its HELP";
      EXPECT_TRUE(types.insert(family).second) << line;
      continue;
    }
    const std::string name = line.substr(0, line.find_first_of("{ "));
    EXPECT_EQ(name, family) << "sample outside its family: " << line;
    EXPECT_TRUE(series.insert(line.substr(0, line.rfind(' '))).second) << "twice: " << line;
  }
  EXPECT_EQ(helps, types);
  EXPECT_TRUE(series.count("keldrun_licenses_in_use{feature=\"f\\\"1\"}"));
  EXPECT_TRUE(series.count("keldrun_licenses_in_use{feature=\"g\\\\2\"}"));
  EXPECT_TRUE(text.find("keldrun_licenses_in_use{feature=\"f\\\"1\"} 5\n") != std::string::npos)
      << "the first of two equal names counts";
  EXPECT_TRUE(series.count("keldrun_feature_users{feature=\"f\\\"1\",location=\"m\xC3\xBC\"}"));
  // The four locations collapse to two labels and the three features to two names. So the 2s are
  // one series per distinct feature, and 2*2 is one series per feature and location pair.
  EXPECT_EQ(series.size(), 1u + 1u + 1u + kFailureKindCount + kWarningKindCount + 1u + 1u + 2u +
                               2u + 2u + 2u * 2u);
}

}  // namespace
}  // namespace keldrun
