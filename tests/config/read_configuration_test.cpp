/*
 * Tests reading the configuration. ReadSection pulls one section's lines out of split text, and
 * ParsePauseMilliseconds turns a pause in seconds into milliseconds. ReadConfiguration reads the
 * whole file through the fake platform into Settings. On failure it gives a message naming the
 * file, the section and the problem. The parameterised suites build their cases by editing the
 * valid worked-example file, so that each case breaks exactly one rule.
 */
#include "config/read_configuration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "tests/fixtures/worked_example.h"
#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

using Entries = std::vector<std::string>;

// One ReadSection case: the file text, the entries expected on success, or a fragment of the
// problem expected instead. PrintTo and the name generator below let gtest show the case name.
struct SectionCase {
  const char* name;
  std::string file;
  Entries entries;           // expected when `problem` is empty
  std::string problem = "";  // fragment of the expected problem text
  friend void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }
};

class ReadSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(ReadSectionTest, ReadsTheLocationSection) {
  const SectionCase& c = GetParam();
  // The list starts non-empty. This shows that a success replaces its contents and a problem
  // leaves it empty.
  std::vector<std::string> list = {"stale"};
  const std::optional<std::string> problem = ReadSection(list, "Location", SplitLines(c.file));
  if (c.problem.empty()) {
    ASSERT_FALSE(problem) << *problem;
    EXPECT_EQ(list, c.entries);
  } else {
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    EXPECT_TRUE(list.empty());
  }
}

// The start and end lines must match in case and as the whole line. Any line between them is an
// entry, whether blank, padded or another section's marker. A repeated start drops the entries
// gathered before it, and only the first end counts. An end line before any start does not open
// the section. In the entry taken from "muc\r\n", no CR is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSectionTest,
    ::testing::Values(
        SectionCase{"Plain", ":Location\nmuc\nham\n:End Location\n", {"muc", "ham"}},
        SectionCase{"EmptySection", ":Location\n:End Location\n", {}},
        SectionCase{"BlanksAndEmptyLinesAreEntries",
                    ":Location\n muc\n\nham \n:End Location\n",
                    {" muc", "", "ham "}},
        SectionCase{"LinesOutsideIgnoredAndOrderFree",
                    "junk\n:Feature\na\n:End Feature\n:Location\nmuc\r\n:End Location\nmore\n",
                    {"muc"}},
        SectionCase{"RepeatedStartKeepsEntriesAfterIt",
                    ":Location\nold1\nold2\nold3\n:Location\nnew\n:End Location\n",
                    {"new"}},
        SectionCase{"OtherSectionLinesInsideAreEntries",
                    ":Location\n:Log\nmuc\n:End Log\n:End Location\n",
                    {":Log", "muc", ":End Log"}},
        SectionCase{"StartMatchesCaseAndWholeLine",
                    ":location\n:Location \n:Location\nmuc\n:End Location\n",
                    {"muc"}},
        SectionCase{"OnlyFirstEndLineCounts",
                    ":Location\nmuc\n:End Location\n:Location\nham\n:End Location\n",
                    {"muc"}},
        SectionCase{"EndWithTwoBlanksIsNoEnd",
                    ":Location\nmuc\n:End  Location\n",
                    {},
                    "\":End Location\" fehlt"},
        SectionCase{"MissingStart", "muc\nham\n:End Location\n", {}, "\":Location\" fehlt"},
        SectionCase{
            "StartOnlyAfterEnd", ":End Location\n:Location\nmuc\n", {}, "\":Location\" fehlt"},
        SectionCase{"MissingSection", ":Log\nx\n:End Log\n", {}, "Abschnitt fehlt"},
        SectionCase{"EmptyFile", "", {}, "Abschnitt fehlt"}),
    [](const auto& info) { return info.param.name; });

// An empty milliseconds means the text must be rejected.
struct PauseCase {
  const char* text;
  std::optional<std::uint32_t> milliseconds;
};

// Blanks around the number are allowed, and a point or a comma separates the decimals. Digits may
// be missing on one side of the separator, but not on both. A sign, an exponent, a unit or a
// second separator is rejected. Half milliseconds round to even: 0.5 ms gives 0, 1.5 and 2.5 give
// 2, and 3.5 gives 4. The largest accepted pause is 2147483.647 s.
TEST(ParsePauseMillisecondsTest, AcceptsNonNegativeDecimalSecondsOnly) {
  const PauseCase cases[] = {
      {"5", 5000},
      {"0.5", 500},
      {"0,5", 500},
      {" 10\t", 10000},
      {".25", 250},
      {"7.", 7000},
      {"0", 0},
      {"0.1", 100},
      {"0.0005", 0},
      {"0.0015", 2},
      {"0.0025", 2},
      {"0.0035", 4},
      {"2147483.647", 2147483647u},
      {"2147483.648", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e3", std::nullopt},
      {"1.000,5", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {".", std::nullopt},
      {"5 s", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const PauseCase& c : cases) {
    EXPECT_EQ(ParsePauseMilliseconds(c.text), c.milliseconds) << '"' << c.text << '"';
  }
}

// The fake platform's configuration path is kIniPath, as the expected messages show. Read puts the
// given text there first and then reads.
class ReadConfigurationTest : public ::testing::Test {
 protected:
  static constexpr char kIniPath[] = "/app/Tavimo.ini";

  Status Read(const std::string& ini) {
    platform_.files[kIniPath].bytes = ini;
    return ReadConfiguration(platform_, ConfigurationPath(platform_), &settings_);
  }

  FakePlatform platform_;
  Settings settings_;
};

// The administrators know the sentence; where Keldrun looked follows it.
TEST_F(ReadConfigurationTest, MissingFileGivesTheAdministratorsMessageAndWhereItLooked) {
  // No file has been put at the path yet. The message is the fixed sentence, a line break,
  // "Gesucht: ", and then the path with the platform's error.
  const Status missing = ReadConfiguration(platform_, ConfigurationPath(platform_), &settings_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "InI - Datei Existiert nicht!!! Administrator verst\xC3\xA4ndigen!\nGesucht: "
            "/app/Tavimo.ini: No such file or directory");

  // A directory at the path fails with the same sentence, but with its own error.
  platform_.directories.insert(kIniPath);
  const Status directory = ReadConfiguration(platform_, ConfigurationPath(platform_), &settings_);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.message(),
            "InI - Datei Existiert nicht!!! Administrator verst\xC3\xA4ndigen!\nGesucht: "
            "/app/Tavimo.ini: Is a directory");
}

TEST_F(ReadConfigurationTest, ReadsAllSixSectionsAndConvertsThePauses) {
  // The text starts with a UTF-8 byte order mark, and the read must still succeed. "0,5" and "10"
  // give 500 and 10000 ms.
  ASSERT_TRUE(
      Read("\xEF\xBB\xBF" + fixtures::WorkedExampleIni("D:\\r.txt", "/s.csv", "0,5", "10")).ok());
  EXPECT_EQ(settings_.Log, (Entries{"D:\\r.txt"}));
  EXPECT_EQ(settings_.Stat, (Entries{"/s.csv"}));
  EXPECT_EQ(settings_.Feature, (Entries{"featA", "featB", "featC"}));
  EXPECT_EQ(settings_.Location, (Entries{"muc", "ham"}));
  EXPECT_EQ(settings_.poll_pause_ms, 500u);
  EXPECT_EQ(settings_.wait_pause_ms, 10000u);
}

TEST_F(ReadConfigurationTest, MetricsSectionIsOptional) {
  const std::string ini = fixtures::WorkedExampleIni("/r", "/s");
  ASSERT_TRUE(Read(ini).ok());
  EXPECT_TRUE(settings_.Metrics.empty());
  // A Metrics section put ahead of the required ones is read, and the other sections still come
  // out as before.
  ASSERT_TRUE(Read(":Metrics\n/var/lib/node/keldrun.prom\n:End Metrics\n" + ini).ok());
  EXPECT_EQ(settings_.Metrics, Entries{"/var/lib/node/keldrun.prom"});
  EXPECT_EQ(settings_.Feature, (Entries{"featA", "featB", "featC"}));
}

TEST_F(ReadConfigurationTest, OnlyTheFirstEntryOfAPauseCounts) {
  // The poll pause section gets a second line that is not a number. It is ignored, because only
  // the first entry is parsed.
  std::string ini = fixtures::WorkedExampleIni("/r", "/s", "5\nnot a number", "1");
  ASSERT_TRUE(Read(ini).ok());
  EXPECT_EQ(settings_.poll_pause_ms, 5000u);
}

TEST_F(ReadConfigurationTest, UnreadableFileNamesPathAndError) {
  // An injected read error appears in the message as the path followed by the error.
  platform_.read_errors[kIniPath] = "Permission denied";
  const Status status = Read("");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("/app/Tavimo.ini: Permission denied"), std::string::npos);
}

// The first occurrence of `from` in the valid file is replaced by `to`. The read must then fail in
// `section` with a message containing `problem`.
struct InvalidCase {
  const char* name;
  std::string from;  // text in the valid worked-example file ...
  std::string to;    // ... replaced by this
  const char* section;
  const char* problem;
  friend void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }
};

class InvalidConfigurationTest : public ReadConfigurationTest,
                                 public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidConfigurationTest, StopsWithFileSectionAndProblem) {
  const InvalidCase& c = GetParam();
  std::string ini = fixtures::WorkedExampleIni("/r", "/s");
  const std::size_t at = ini.find(c.from);
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, c.from.size(), c.to);

  // Log must still hold this value after the failed read, which shows that a failure leaves this
  // field of Settings untouched.
  settings_.Log = {"untouched"};
  const Status status = Read(ini);
  ASSERT_FALSE(status.ok());
  const std::string expected =
      "Fehler in der Konfigurationsdatei \"/app/Tavimo.ini\", Abschnitt \"" +
      std::string(c.section) + "\": ";
  // rfind at position 0 is a prefix test: the message must begin with the file and the section.
  EXPECT_EQ(status.message().rfind(expected, 0), 0u) << status.message();
  EXPECT_NE(status.message().find(c.problem), std::string::npos) << status.message();
  EXPECT_EQ(settings_.Log, Entries{"untouched"});
}

// The cases cover a missing section, a missing start or end line, and no entries or an empty first
// entry. They also cover a pause that is not a number, is negative or is too long. The too-long
// message quotes the largest pause with a decimal comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidConfigurationTest,
    ::testing::Values(
        InvalidCase{"LogMissing", ":Log\n/r\n:End Log\n", "", "Log", "Abschnitt fehlt"},
        InvalidCase{"LogEmptySection", ":Log\n/r\n", ":Log\n", "Log", "fehlt oder ist leer"},
        InvalidCase{"LogFirstEntryEmpty", ":Log\n/r\n", ":Log\n\n/r\n", "Log", "leer"},
        InvalidCase{"StatEndMissing", ":End Stat\n", "", "Stat", "\":End Stat\" fehlt"},
        InvalidCase{"FeatureWithoutEntries", "featA\nfeatB\nfeatC\n", "", "Feature",
                    "keine Eintr\xC3\xA4ge"},
        InvalidCase{"LocationStartMissing", ":Location\n", "", "Location", "\":Location\" fehlt"},
        InvalidCase{"Time2CheckNotANumber", ":Time2Check\n5\n", ":Time2Check\nfive\n", "Time2Check",
                    "\"five\" ist keine g\xC3\xBCltige Pause"},
        InvalidCase{"Time2CheckEmpty", ":Time2Check\n5\n", ":Time2Check\n", "Time2Check", "fehlt"},
        InvalidCase{"WaitNegative", ":Wait\n10\n", ":Wait\n-1\n", "Wait", "\"-1\""},
        InvalidCase{"WaitTooLong", ":Wait\n10\n", ":Wait\n2147484\n", "Wait", "2147483,647"},
        // Metrics is optional, but a section that is there must be whole.
        InvalidCase{"MetricsEndMissing", ":Wait\n", ":Metrics\n/m.prom\n:Wait\n", "Metrics",
                    "\":End Metrics\" fehlt"},
        InvalidCase{"MetricsStartMissing", ":Wait\n", "/m.prom\n:End Metrics\n:Wait\n", "Metrics",
                    "\":Metrics\" fehlt"},
        InvalidCase{"MetricsWithoutPath", ":Wait\n", ":Metrics\n:End Metrics\n:Wait\n", "Metrics",
                    "Pfad der Metrikdatei"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace keldrun
