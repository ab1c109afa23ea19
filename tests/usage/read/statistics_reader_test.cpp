#include "usage/read/statistics_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace keldrun::usage {
namespace {

// The parse result in a compact form: one line per feature with its samples
// in file order ("hh:mm Total/In-Use [users by the file's location index,
// up to the highest index of the sample's run]"),
// the problems by the first word of their reason with their line numbers,
// and a left-out last line.
class Recorder : public SampleSink {
 public:
  void OnSample(const Sample& sample) override {
    for (std::size_t k = 0; k < sample.run->features.size(); ++k) {
      const std::size_t f = sample.run->feature_index[k];
      if (f >= lines_.size()) lines_.resize(f + 1);
      const Minute in_day = MinuteOfDay(sample.minute);
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(in_day / 60),
                    static_cast<int>(in_day % 60));
      std::ostringstream out;
      out << (lines_[f].empty() ? " " : "; ") << time;
      const FeatureBlock& block = (*sample.blocks)[k];
      if (block.state == BlockState::kNoHeading) {
        out << " no heading";
      } else if (block.state == BlockState::kUnreadable) {
        out << " unreadable";
      } else {
        // Users by the file's location index, whatever the run's order.
        std::vector<std::uint32_t> users;
        for (std::size_t i = 0; i < sample.run->locations.size(); ++i) {
          const std::size_t at = sample.run->location_index[i];
          if (at >= users.size()) users.resize(at + 1, 0);
          users[at] = sample.Users(k, i);
        }
        out << " " << block.total << "/" << block.in_use << " [";
        for (std::size_t i = 0; i < users.size(); ++i) out << (i ? "," : "") << users[i];
        out << "]";
      }
      lines_[f] += out.str();
    }
  }
  std::vector<std::string> lines_;
};

std::string Read(std::string_view file, const ReadOptions& options = {},
                 std::size_t piece_size = SIZE_MAX) {
  Recorder recorder;
  StatisticsReader reader(options, recorder);
  for (std::size_t at = 0; at < file.size(); at += piece_size)
    reader.Feed(file.substr(at, piece_size));
  reader.Finish();
  std::ostringstream out;
  out << "runs " << reader.runs() << ", reports " << reader.samples() << ", locations";
  for (const std::string& location : reader.locations()) out << " [" << location << "]";
  out << "\n";
  for (std::size_t f = 0; f < reader.features().size(); ++f) {
    out << reader.features()[f] << ":" << (f < recorder.lines_.size() ? recorder.lines_[f] : "")
        << "\n";
  }
  for (const LineProblem& problem : reader.problems()) {
    out << "problem " << problem.reason.substr(0, problem.reason.find(' ')) << " at";
    for (const auto& [from, to] : problem.ranges) {
      for (std::size_t line = from; line <= to; ++line) out << " " << line;
    }
    out << "\n";
  }
  if (reader.partial_last_line() > 0) out << "partial line " << reader.partial_last_line() << "\n";
  return out.str();
}

struct ReadCase {
  const char* name;
  std::string file;
  std::string expected;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadStatisticsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadStatisticsTest, ReadsWhatTheCollectorWrote) {
  EXPECT_EQ(Read(GetParam().file), GetParam().expected);
  // Pieces may end anywhere, also inside a CR LF.
  for (const std::size_t piece_size : {1, 2, 7}) {
    EXPECT_EQ(Read(GetParam().file, {}, piece_size), GetParam().expected) << piece_size;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadStatisticsTest,
    ::testing::Values(
        // Features and locations are matched by name across runs: the second
        // run lists ber before muc, drops ham and featB and adds featC.
        ReadCase{"RunsWithChangedColumns",
                 "Date;Time;featA;Total;In-Use;muc;ham;featB;Total;In-Use;muc;ham;0\r\n"
                 "4/30/2008;11:13;featA;10;2;1;1;featB;5;0;0;0;0\r\n"
                 "4/30/2008;11:14;featA;10;3;2;1;featB;5;1;1;0;0\r\n"
                 "Date;Time;featA;Total;In-Use;ber;muc;featC;Total;In-Use;ber;muc;0\r\n"
                 "4/30/2008;11:20;featA;12;1;1;0;featC;3;3;2;1;0\r\n",
                 "runs 2, reports 3, locations [muc] [ham] [ber]\n"
                 "featA: 11:13 10/2 [1,1]; 11:14 10/3 [2,1]; 11:20 12/1 [0,0,1]\n"
                 "featB: 11:13 5/0 [0,0]; 11:14 5/1 [1,0]\n"
                 "featC: 11:20 3/3 [1,0,2]\n"},
        ReadCase{"NameCellZeroMeansNoDataNotZero",
                 "Date;Time;featA;Total;In-Use;muc;featB;Total;In-Use;muc;0\r\n"
                 "4/30/2008;11:13;0;0;0;0;featB;5;1;1;0\r\n",
                 "runs 1, reports 1, locations [muc]\n"
                 "featA: 11:13 no heading\n"
                 "featB: 11:13 5/1 [1]\n"},
        ReadCase{"DatesThatCannotBeReadAreSkippedAndReportedOnce",
                 "Date;Time;a;Total;In-Use;0\r\n"
                 "13/1/2008;11:13;a;1;1;0\r\n"   // no month 13
                 "2/30/2008;11:13;a;1;1;0\r\n"   // no such day
                 "30.04.2008;11:13;a;1;1;0\r\n"  // another order
                 "4/30/08;11:13;a;1;1;0\r\n"     // two-digit year
                 "4/30/2008;24:00;a;1;1;0\r\n"
                 "4/30/2008;11:3;a;1;1;0\r\n"
                 "4/30/2008;;a;1;1;0\r\n"
                 "2/29/2008;0:05;a;1;1;0\r\n"        // leap day
                 "04/30/2008;11:13:59;a;2;2;0\r\n",  // seconds are dropped
                 "runs 1, reports 2, locations\n"
                 "a: 00:05 1/1 []; 11:13 2/2 []\n"
                 "problem Datum at 2 3 4 5 6 7 8\n"},
        ReadCase{"SampleWithoutTimestampIsSkipped", "Date;Time;a;Total;In-Use;0\r\n;;a;1;0;0\r\n",
                 "runs 1, reports 0, locations\na:\nproblem Bericht at 2\n"},
        // The collector may be writing the last line right now.
        ReadCase{"PartialLastLineIsLeftOut",
                 "Date;Time;a;Total;In-Use;0\r\n4/30/2008;11:13;a;1;0;0\r\n4/30/2008;11:14;a;1",
                 "runs 1, reports 1, locations\na: 11:13 1/0 []\npartial line 3\n"},
        ReadCase{"LineCutBeforeItsLf", "Date;Time;a;Total;In-Use;0\r\n4/30/2008;11:13;a;1;0;0\r",
                 "runs 1, reports 0, locations\na:\npartial line 2\n"},
        ReadCase{"BareLfAndEmptyLinesAreAccepted",
                 "Date;Time;a;Total;In-Use;0\n\n4/30/2008;11:13;a;1;0;0\n",
                 "runs 1, reports 1, locations\na: 11:13 1/0 []\n"},
        // Total and In-Use are copied from the status report as text.
        ReadCase{"TotalOrInUseThatAreNoNumbersAreNotGuessed",
                 "Date;Time;a;Total;In-Use;muc;0\r\n"
                 "4/30/2008;11:10;a;;2;1;0\r\n"
                 "4/30/2008;11:11;a;10 ;2;1;0\r\n"
                 "4/30/2008;11:12;a;-1;2;1;0\r\n"
                 "4/30/2008;11:13;a;10;ten;1;0\r\n"
                 "4/30/2008;11:14;a;10;2;x;0\r\n"
                 "4/30/2008;11:15;a;10;2;1;0\r\n",
                 "runs 1, reports 6, locations [muc]\n"
                 "a: 11:10 unreadable; 11:11 unreadable; 11:12 unreadable; 11:13 unreadable; "
                 "11:14 unreadable; 11:15 10/2 [1]\n"
                 "problem Total, at 2 3 4 5 6\n"},
        ReadCase{"NameCellOfAnotherFeature",
                 "Date;Time;a;Total;In-Use;0\r\n4/30/2008;11:13;b;1;1;0\r\n",
                 "runs 1, reports 1, locations\na: 11:13 unreadable\nproblem Namensfeld at 2\n"},
        ReadCase{"LineWithOtherCellCountThanItsHeader",
                 "Date;Time;a;Total;In-Use;muc;0\r\n4/30/2008;11:13;a;1;1;0\r\n"
                 "4/30/2008;11:14;a;1;1;1;1;0\r\n",
                 "runs 1, reports 0, locations [muc]\na:\nproblem Anzahl at 2 3\n"},
        ReadCase{
            "LinesBeforeTheFirstHeader",
            "4/30/2008;11:13;a;1;1;0\r\nDate;Time;a;Total;In-Use;0\r\n4/30/2008;11:14;a;1;1;0\r\n",
            "runs 1, reports 1, locations\na: 11:14 1/1 []\nproblem Zeile at 1\n"},
        // A ";" in a feature name splits its column: the run cannot be read,
        // its data lines are skipped with it, the next run is read again.
        ReadCase{"UnreadableHeaderSkipsItsRun",
                 "Date;Time;fe;at;Total;In-Use;0\r\n4/30/2008;11:13;fe;at;1;1;0\r\n"
                 "Date;Time;b;Total;In-Use;0\r\n4/30/2008;11:14;b;2;1;0\r\n",
                 "runs 1, reports 1, locations\nb: 11:14 2/1 []\nproblem Kopfzeile at 1\n"},
        ReadCase{"LocationNamesAsWrittenInTheConfiguration",
                 "Date;Time;a;Total;In-Use;MUC; x;;0\r\n4/30/2008;11:13;a;3;3;1;0;2;0\r\n",
                 "runs 1, reports 1, locations [MUC] [ x] []\na: 11:13 3/3 [1,0,2]\n"},
        ReadCase{"OnlyOneFeatureConfiguredCountsNone", "Date;Time;0\r\n4/30/2008;11:13;0\r\n",
                 "runs 1, reports 1, locations\n"},
        // A clock set back: samples are passed on in file order, never dropped.
        ReadCase{
            "SamplesOutOfTimeOrderKeepFileOrder",
            "Date;Time;a;Total;In-Use;0\r\n4/30/2008;11:20;a;1;1;0\r\n4/29/2008;23:59;a;2;0;0\r\n"
            "4/30/2008;11:13;a;3;0;0\r\n",
            "runs 1, reports 3, locations\na: 11:20 1/1 []; 23:59 2/0 []; 11:13 3/0 []\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadStatisticsTest, KeepsOnlySamplesInsideTheRange) {
  const std::string file =
      "Date;Time;a;Total;In-Use;0\r\n4/29/2008;23:59;a;1;1;0\r\n4/30/2008;0:00;a;1;1;0\r\n"
      "4/30/2008;23:59;a;1;1;0\r\n5/1/2008;0:00;a;1;1;0\r\nbad;x;a;1;1;0\r\n";
  ReadOptions options;
  options.from = ParseIsoMinute("2008-04-30", false);
  options.to = ParseIsoMinute("2008-04-30", true);
  EXPECT_EQ(Read(file, options),
            "runs 1, reports 2, locations\na: 00:00 1/1 []; 23:59 1/1 []\nproblem Datum at 6\n");
}

// Memory stays bounded whatever the file holds: a line without an end is not
// collected beyond ReadOptions::max_line, and a file of bad lines keeps only
// a few ranges.
TEST(ReadStatisticsTest, BoundsWhatItKeepsOfBadInput) {
  std::string file = "Date;Time;a;Total;In-Use;0\r\n";
  file += std::string(ReadOptions{}.max_line + 10, 'x') + "\r\n";
  file += "4/30/2008;11:13;a;1;0;0\r\n";
  for (int i = 0; i < 100; ++i) file += (i % 2 ? "bad\r\n" : "\r\n");
  EXPECT_EQ(Read(file, {}, 4096),
            "runs 1, reports 1, locations\na: 11:13 1/0 []\n"
            "problem Zeile at 2\n"
            "problem Anzahl at 5 7 9 11 13 15 17 19 21 23 25 27 29 31 33 35 37 39 41 43\n");

  Recorder recorder;
  StatisticsReader reader({}, recorder);
  reader.Feed("Date;Time;a;Total;In-Use;0\r\n");
  for (int i = 0; i < 3000; ++i) reader.Feed(std::string(1000, 'y'));
  reader.Finish();
  EXPECT_EQ(reader.partial_last_line(), 2u);
}

// The limits on line length are the options': before any header a line
// may be max_line long, a header up to max_header_line; a longer header is
// skipped like any overlong line, and so is its data line, which no header
// explains. Lowered here to a few dozen bytes instead of 1 MiB and 64 MiB.
TEST(ReadStatisticsTest, KeepsTheLineLimitsItIsGiven) {
  const std::string file =
      "Date;Time;a;Total;In-Use;b;Total;In-Use;c;Total;In-Use;0\r\n"  // 59 bytes
      "5/4/2026;9:01;a;2;1;b;3;2;c;1;1;0\r\n"
      "Date;Time;a;Total;In-Use;b;Total;In-Use;0\r\n"  // 43 bytes
      "5/4/2026;9:02;a;2;1;b;3;2;0\r\n";
  EXPECT_EQ(Read(file, {.max_line = 24, .max_header_line = 48}),
            "runs 1, reports 1, locations\na: 09:02 2/1 []\nb: 09:02 3/2 []\n"
            "problem Zeile at 1 2\n");
  EXPECT_EQ(Read(file, {.max_line = 24, .max_header_line = 64}),
            "runs 2, reports 2, locations\na: 09:01 2/1 []; 09:02 2/1 []\n"
            "b: 09:01 3/2 []; 09:02 3/2 []\nc: 09:01 1/1 []\n");
}

// The collector writes as many columns as its configuration names: a header
// longer than the longest data line read before any header (lowered here to
// 4 KiB from 1 MiB, which 30,000 features at 4 locations pass) and data
// lines as long. Both are read, in any pieces; a data line longer than its
// header allows is still skipped.
TEST(ReadStatisticsTest, ReadsHeadersAndLinesOfAnyWidthTheCollectorWrites) {
  ReadOptions options;
  options.max_line = 4096;
  constexpr int kFeatures = 120;
  std::string header = "Date;Time", line = "5/4/2026;9:00";
  for (int f = 0; f < kFeatures; ++f) {
    const std::string name = "feature" + std::to_string(f);
    header += ";" + name + ";Total;In-Use;muc;ham;ber;fra";
    line += ";" + name + ";100;42;10;11;12;9";
  }
  header += ";0\r\n";
  line += ";0\r\n";
  ASSERT_GT(header.size(), options.max_line);
  const std::string overlong = "5/4/2026;9:01;" + std::string(10 * header.size(), '1') + "\r\n";
  for (const std::size_t piece : {std::size_t{7}, options.max_line, SIZE_MAX}) {
    Recorder recorder;
    StatisticsReader reader(options, recorder);
    const std::string file = header + line + overlong + line;
    for (std::size_t at = 0; at < file.size(); at += piece)
      reader.Feed(std::string_view(file).substr(at, piece));
    reader.Finish();
    EXPECT_EQ(reader.runs(), 1u) << piece;
    EXPECT_EQ(reader.samples(), 2u) << piece;
    EXPECT_EQ(reader.features().size(), std::size_t{kFeatures}) << piece;
    ASSERT_EQ(reader.problems().size(), 1u) << piece;
    EXPECT_EQ(reader.problems()[0].ranges.front().first, 3u) << piece;
    EXPECT_EQ(reader.problems()[0].reason.rfind("Zeile zu lang", 0), 0u) << piece;
  }
}

// A header is read up to its own limit, far above a data line's; one byte
// more and it is skipped like any line too long, and the lines after it have
// no header.
TEST(ReadStatisticsTest, AHeaderLongerThanItsLimitIsSkipped) {
  const std::string header = "Date;Time;cad;Total;In-Use;muc;ham;sim;Total;In-Use;muc;ham;0\r";
  const std::string file = header + "\n5/4/2026;9:00;cad;4;3;2;1;sim;2;0;0;0;0\r\n";
  const struct {
    std::size_t max_header_line;
    std::string expected;
  } cases[] = {
      {header.size(),
       "runs 1, reports 1, locations [muc] [ham]\ncad: 09:00 4/3 [2,1]\nsim: 09:00 2/0 [0,0]\n"},
      // Too long at 1; at 2 a data line without a header.
      {header.size() - 1, "runs 0, reports 0, locations\nproblem Zeile at 1\nproblem Zeile at 2\n"},
  };
  for (const auto& c : cases) {
    ReadOptions options;
    options.max_line = 48;  // the data line fits, the header does not
    options.max_header_line = c.max_header_line;
    for (const std::size_t piece : {std::size_t{5}, SIZE_MAX}) {
      EXPECT_EQ(Read(file, options, piece), c.expected) << c.max_header_line << " " << piece;
    }
  }
}

// A rotated file without its own header continues the columns of the file
// before it, if its lines fit them; alone it is not read.
TEST(ReadStatisticsTest, AFileWithoutHeaderContinuesTheColumnsBeforeIt) {
  const std::string previous =
      "Date;Time;cad;Total;In-Use;muc;ham;sim;Total;In-Use;muc;ham;0\r\n"
      "5/4/2026;9:00;cad;4;3;2;1;sim;2;0;0;0;0\r\n";
  struct Case {
    const char* name;
    std::string rotated;
    std::string expected;
  };
  const Case cases[] = {
      {"Fits",
       "5/4/2026;9:01;cad;4;4;3;1;0;0;0;0;0;0\r\n5/4/2026;9:02;cad;4;2;1;1;sim;2;1;1;0;0\r\n",
       "runs 1, reports 2, locations [muc] [ham]\n"
       "cad: 09:01 4/4 [3,1]; 09:02 4/2 [1,1]\nsim: 09:01 no heading; 09:02 2/1 [1,0]\n"
       "problem Datei at 1 2\n"},
      {"OtherFeature", "5/4/2026;9:01;cad;4;4;3;1;xyz;2;0;0;0;0\r\n",
       "runs 0, reports 0, locations\nproblem Zeile at 1\n"},
      {"OtherWidth", "5/4/2026;9:01;cad;4;4;3;0\r\n",
       "runs 0, reports 0, locations\nproblem Zeile at 1\n"},
      {"OwnHeaderWins",
       "5/4/2026;9:01;cad;4;4;3;1;sim;2;0;0;0;0\r\nDate;Time;x;Total;In-Use;0\r\n"
       "5/4/2026;9:02;x;1;1;0\r\n",
       "runs 2, reports 2, locations [muc] [ham]\ncad: 09:01 4/4 [3,1]\n"
       "sim: 09:01 2/0 [0,0]\nx: 09:02 1/1 []\nproblem Datei at 1\n"},
  };
  Recorder first_recorder;
  StatisticsReader first({}, first_recorder);
  first.Feed(previous);
  first.Finish();
  ASSERT_TRUE(first.current_run());
  for (const Case& c : cases) {
    Recorder recorder;
    StatisticsReader reader({}, recorder);
    reader.Continue(*first.current_run(), "a.csv");
    reader.Feed(c.rotated);
    reader.Finish();
    std::ostringstream out;
    out << "runs " << reader.runs() << ", reports " << reader.samples() << ", locations";
    for (const std::string& location : reader.locations()) out << " [" << location << "]";
    out << "\n";
    for (std::size_t f = 0; f < reader.features().size(); ++f)
      out << reader.features()[f] << ":" << recorder.lines_[f] << "\n";
    for (const LineProblem& problem : reader.problems()) {
      out << "problem " << problem.reason.substr(0, problem.reason.find(' ')) << " at";
      for (const auto& [from, to] : problem.ranges) {
        for (std::size_t line = from; line <= to; ++line) out << " " << line;
      }
      out << "\n";
    }
    EXPECT_EQ(out.str(), c.expected) << c.name;
  }
  // Alone, the file without a header is not read, but its dates are known.
  Recorder recorder;
  StatisticsReader alone({}, recorder);
  alone.Feed(cases[0].rotated);
  alone.Finish();
  EXPECT_EQ(alone.samples(), 0u);
  ASSERT_TRUE(alone.file_first());
  EXPECT_EQ(FormatMinute(*alone.file_first()), "04.05.2026 09:01");
  EXPECT_EQ(FormatMinute(*alone.file_last()), "04.05.2026 09:02");
}

}  // namespace
}  // namespace keldrun::usage
