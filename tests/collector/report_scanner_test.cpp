/*
 * Pins the report scanner's field splitting, timestamp reading and per-feature counting case by
 * case. Each timestamp and count case runs through both the production scanner and the literal
 * reference, so the two cannot drift apart. Two further tests check two things. A line cut at the
 * scanner's line limit must give the same record however the input is split into pieces. The test
 * also checks what the scanner records in its notes beside the record.
 */
#include "collector/report_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "testsupport/reference_scanner.h"

namespace keldrun {
namespace {

// Four leading blanks give four empty fields, so in a user line the user is field 4 and the host
// is field 5, the field the counts compare with locations. An index past the last field gives
// std::nullopt, not an empty string.
TEST(NthFieldTest, CutsAtEverySingleBlank) {
  EXPECT_EQ(NthField("a b", 1), "b");
  EXPECT_EQ(NthField("    jdoe muc0815 x", 4), "jdoe");
  EXPECT_EQ(NthField("    jdoe muc0815 x", 5), "muc0815");
  EXPECT_EQ(NthField(" a", 0), "");
  EXPECT_EQ(NthField("a  b", 1), "");
  EXPECT_EQ(NthField("a ", 1), "");
  EXPECT_EQ(NthField("a b", 2), std::nullopt);
  EXPECT_EQ(NthField("", 0), "");
}

struct TimestampCase {
  const char* name;
  std::string report;
  std::string date, time;  // expected, starting from "old"/"old"
  friend void PrintTo(const TimestampCase& c, std::ostream* os) { *os << c.name; }
};

class ReadReportTimestampTest : public ::testing::TestWithParam<TimestampCase> {};

// Every case runs against the production scanner and the literal reference.
TEST_P(ReadReportTimestampTest, TakesFieldsTwoAndThreeOfTheFirstMarkerLine) {
  // Holders start as "old" so that cases without a marker line can show they were left alone.
  std::string date = "old", time = "old";
  ReadReportTimestamp(GetParam().report, kTimestampMarker, date, time);
  EXPECT_EQ(date, GetParam().date);
  EXPECT_EQ(time, GetParam().time);

  std::string reference_date = "old", reference_time = "old";
  reference::ReadReportTimestamp(SplitLines(GetParam().report), kTimestampMarker, reference_date,
                                 reference_time);
  EXPECT_EQ(reference_date, GetParam().date) << "reference";
  EXPECT_EQ(reference_time, GetParam().time) << "reference";
}

// A marker mid-line shifts the fields by the words before it, so "pre <marker> Wed ..." gives Wed
// and the date. A byte-order mark glued to the marker stays in field 0 and shifts nothing. A lone
// CR on an unterminated last line stays in the time.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReportTimestampTest,
    ::testing::Values(
        TimestampCase{"Plain", "x\nFlexible License Manager status on Wed 4/30/2008 11:13\n",
                      "4/30/2008", "11:13"},
        TimestampCase{"FirstMarkerLineOnly",
                      "Flexible License Manager status on Wed 1/2/2009 08:00\r\n"
                      "Flexible License Manager status on Thu 1/3/2009 09:00\r\n",
                      "1/2/2009", "08:00"},
        TimestampCase{"MarkerMidLineShiftsFields",
                      "pre Flexible License Manager status on Wed 4/30/2008 11:13\n", "Wed",
                      "4/30/2008"},
        TimestampCase{"EveryMarkerOccurrenceReplaced",
                      "Flexible License Manager status on Flexible License Manager status on "
                      "d t\n",
                      "d", "t"},
        TimestampCase{"DoubleBlankGivesEmptyField",
                      "Flexible License Manager status on Wed  4/30/2008 11:13\n", "", "4/30/2008"},
        TimestampCase{"MissingTimeIsEmpty", "Flexible License Manager status on Wed 4/30/2008\n",
                      "4/30/2008", ""},
        TimestampCase{"MissingDateAndTimeAreEmpty", "Flexible License Manager status on\n", "", ""},
        TimestampCase{"NoMarkerLeavesHoldersAlone", "flexible license manager status on a b c\n",
                      "old", "old"},
        TimestampCase{"MarkerLineAfterByteOrderMarkAndCrLf",
                      "\xEF\xBB\xBF" + std::string(kTimestampMarker) + " Wed 4/30/2008 11:13\r\n",
                      "4/30/2008", "11:13"},
        TimestampCase{
            "MarkerOnLaterCrLfLine",
            "a\r\nb\r\n" + std::string(kTimestampMarker) + " Wed 4/30/2008 11:13\r\nc\r\n",
            "4/30/2008", "11:13"},
        TimestampCase{"MarkerOnLastLineWithoutTerminatorKeepsLoneCr",
                      "a\n" + std::string(kTimestampMarker) + " Wed 4/30/2008 11:13\r", "4/30/2008",
                      "11:13\r"},
        TimestampCase{"ByteOrderMarkInsideTheFileStaysInTheLine",
                      "a\n\xEF\xBB\xBF" + std::string(kTimestampMarker) + " Wed 4/30/2008 11:13\n",
                      "4/30/2008", "11:13"},
        TimestampCase{"EmptyReport", "", "old", "old"}),
    [](const auto& info) { return info.param.name; });

// Counts with Location = MUC, muc0, "" unless a case says otherwise (lowered:
// "muc", "muc0", "").
struct CountCase {
  const char* name;
  std::string report;
  std::string feature, next_feature;
  std::string expected;  // the block's cells joined with ';'
  // Passed to both scanners as they stand, so they must already be lower-case.
  std::vector<std::string> locations = {"muc", "muc0", ""};
  friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

// Prints cells from..from+count joined with ';', text cells as they are and number cells in
// decimal, e.g. "featA;10;2;1;0;2" for a block with three locations.
std::string Joined(const StatRecord& record, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count; ++i) {
    if (i > from) out += ';';
    if (const auto* text = std::get_if<std::string>(&record[i])) {
      out += *text;
    } else {
      out += std::to_string(std::get<std::uint64_t>(record[i]));
    }
  }
  return out;
}

class CountFeatureUsersTest : public ::testing::TestWithParam<CountCase> {};

// Every case runs against the one-pass production scanner (with the two
// features feature, next_feature) and the literal reference.
TEST_P(CountFeatureUsersTest, FillsTheFeaturesBlock) {
  const CountCase& c = GetParam();
  // With two features only the first gets a block; the second serves only as its stop heading.
  const RecordLayout layout(2, c.locations.size());
  // base is where block 0 starts and cells is its width, three cells plus one per location.
  const std::size_t base = layout.Block(0);
  const std::size_t cells = layout.BlockWidth();

  StatRecord record = MakeRecord(2, c.locations.size());
  // The production call takes the whole report and both features; the reference call takes the
  // split lines and the single pair.
  CountFeatureUsers(c.report, {c.feature, c.next_feature}, c.locations, record);
  EXPECT_EQ(Joined(record, base, cells), c.expected);
  // The date and time cells and the first cell after the block must keep what MakeRecord put
  // there, printed as 0, so the count writes nowhere else.
  EXPECT_EQ(Joined(record, 0, base) + "|" + Joined(record, base + cells, 1), "0;0|0")
      << "cells outside the block changed";

  StatRecord reference_record = MakeRecord(2, c.locations.size());
  reference::CountFeatureUsers(SplitLines(c.report), c.feature, c.next_feature, layout, 0,
                               c.locations, reference_record);
  EXPECT_EQ(Joined(reference_record, base, cells), c.expected) << "reference";
  EXPECT_EQ(Joined(reference_record, 0, base) + "|" + Joined(reference_record, base + cells, 1),
            "0;0|0")
      << "reference: cells outside the block changed";
}

// Split at single blanks, field 6 is 10 and field 12 is 2; field 5 is "of", which matches only an
// empty location.
constexpr char kHeadA[] =
    "Users of featA:  (Total of 10 licenses issued;  Total of 2 licenses in use)\n";
constexpr char kHeadB[] =
    "Users of featB:  (Total of 5 licenses issued;  Total of 0 licenses in use)\n";
// Four leading blanks put the host muc0815 in field 5.
constexpr char kUserMuc[] =
    "    jdoe muc0815 muc0815 (v1.0) (srv1/7070 101), start Wed 4/30 9:02\n";
constexpr char kUserHam[] =
    "    asmith ham0042 ham0042 (v1.0) (srv1/7070 102), start Wed 4/30 9:10\n";

std::string S(std::initializer_list<const char*> parts) {
  std::string s;
  for (const char* p : parts) s += p;
  return s;
}

// In FirstMatchingLocationOnly, muc0815 stops at "muc" before "muc0", and ham0042 matches only "".
// The stop heading kHeadB is itself examined as a user line, and its field 5 "of" also matches "",
// giving 1;0;2. The blank line after it is too short to count.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountFeatureUsersTest,
    ::testing::Values(
        // "muc0815" matches "muc" first; "ham0042" only the empty location.
        CountCase{"FirstMatchingLocationOnly", S({kHeadA, kUserMuc, kUserHam, kHeadB, "\n"}),
                  "featA", "featB", "featA;10;2;1;0;2"},
        CountCase{"HeadingFoundBySubstring", S({kHeadA, kUserMuc, kHeadB, "\n"}), "feat", "featB",
                  "feat;10;2;1;0;1"},
        CountCase{"NoHeadingLeavesBlockZero", S({kHeadB, kUserMuc}), "featA", "featB",
                  "0;0;0;0;0;0"},
        CountCase{
            "UpperCaseHostDoesNotMatch",
            "Users of f: 3 4 5 T 7 8 9 10 11 U\n    u MUC0815 x\n    u muc1 x\nUsers of g:\n\n",
            "f",
            "g",
            "f;T;U;1",
            {"muc"}},
        CountCase{"ShortAndFewFieldLinesSkipped",
                  S({kHeadA, "\n", "x\n", "  floating license\n", kUserMuc, kHeadB, "\n"}), "featA",
                  "featB", "featA;10;2;1;0;1"},
        // The stop heading and the line right after it are still user lines.
        CountCase{"StopHeadingAndNextLineExamined",
                  "Users of f: 3 4 5 T 7 8 9 10 11 U\n"
                  "    u muc1 x\n"
                  "a b c d e muc2 Users of g: x\n"
                  "    u muc3 x\n"
                  "    u muc4 x\n",
                  "f",
                  "g",
                  "f;T;U;3",
                  {"muc"}},
        CountCase{"HeadingThatHoldsTheStopEndsAfterOneLine",
                  "Users of featAB: 3 4 5 T 7 8 9 10 11 U\n    u muc1 x\n    u muc2 x\n", "featAB",
                  "featA", "featAB;T;U;1;0;0"},
        CountCase{"ReportEndsBeforeStopHeading", S({kHeadA, kUserMuc, kUserHam}), "featA", "featB",
                  "featA;10;2;1;0;1"},
        CountCase{"ReportEndsRightAfterStopHeading", S({kHeadA, kUserMuc, kHeadB}), "featA",
                  "featB", "featA;10;2;1;0;1"},
        CountCase{"HeadingIsLastLine", "Users of featA: 1 2 3 4 5 6 7 8 9 10 11", "featA", "featB",
                  "featA;4;10;0;0;0"},
        CountCase{"HeadingWithoutFieldsSixAndTwelve", "Users of f: a b\n", "f", "g", "f;;;0;0;0"},
        CountCase{"FirstHeadingOnly",
                  "Users of f: 3 4 5 T1 7 8 9 10 11 U1\nUsers of g:\n\n"
                  "Users of f: 3 4 5 T2 7 8 9 10 11 U2\n    u muc x\n",
                  "f", "g", "f;T1;U1;0;0;0"},
        CountCase{"CrLfReport",
                  "Users of f: 3 4 5 T 7 8 9 10 11 U\r\n    u muc0815 x\r\nUsers of g:\r\n\r\n",
                  "f", "g", "f;T;U;1;0;0"},
        CountCase{
            "NoLocations", S({kHeadA, kUserMuc, kHeadB, "\n"}), "featA", "featB", "featA;10;2", {}},
        // The stop is the first line at or after the heading line holding it.
        CountCase{"StopHeadingBeforeTheHeadingIsNotTheStop",
                  "Users of g:\nUsers of f: 3 4 5 T 7 8 9 10 11 U\n    u muc1 x\nUsers of g:\n"
                  "    u muc2 x\n    u muc3 x\n",
                  "f",
                  "g",
                  "f;T;U;2",
                  {"muc"}},
        CountCase{"HeadingInsideALineCountsFieldsOfTheWholeLine",
                  "a b c d e muc0 Users of f: 8 9 10 11 U\n    u muc1 x\n",
                  "f",
                  "g",
                  "f;Users;11;1",
                  {"muc"}},
        CountCase{"EmptyFeatureIsTheFirstLineWithUsersOf",
                  "x\na Users of \n    u muc1 x\nUsers of g\n    u muc2 x\n    u muc3 x\n",
                  "",
                  "g",
                  ";;;2",
                  {"muc"}},
        CountCase{"EmptyStopEndsRightAfterTheHeading",
                  "Users of f: 3 4 5 T 7 8 9 10 11 U\n    u muc1 x\na Users of z\n    u muc2 x\n"
                  "    u muc3 x\n",
                  "f",
                  "",
                  "f;T;U;1",
                  {"muc"}},
        CountCase{"LineWithManyUsersOf",
                  "Users of x Users of f: Users of y Users of g\n    u muc1 x\n    u muc2 x\n",
                  "f",
                  "g",
                  "f;Users;;1",
                  {"muc"}},
        CountCase{"UserLinesBeforeTheHeadingDoNotCount",
                  "    u muc1 x\nUsers of f: 3 4 5 T 7 8 9 10 11 U\n    u muc2 x\n",
                  "f",
                  "g",
                  "f;T;U;1",
                  {"muc"}},
        CountCase{"EmptyLocationMatchesEveryUserLineNotMatchedBefore",
                  "Users of f:\n    u muc1 x\n    u ham1 x\n    u  x\nUsers of g:\n",
                  "f",
                  "g",
                  "f;;;1;2",
                  {"muc", ""}}),
    [](const auto& info) { return info.param.name; });

// The scanner's contract holds for pieces of any size, also larger than the
// longest line it reads, when "Users of " lies across the cut of a line of
// about that length: such a line is its first max_line_bytes bytes, so a
// heading cut there is no heading. One piece holding the whole report once
// threw std::out_of_range. (The limit is lowered: the cut works alike at any
// length.)
TEST(ReportScannerTest, HeadingAcrossTheLineCutGivesTheSameRecordForAnyPieces) {
  const std::vector<std::string> features = {"featA", "featB", "featC"};
  const std::vector<std::string> locations = {"muc"};
  const std::string heading =
      "Users of featA:  (Total of 10 licenses issued;  Total of 2 licenses in use)";
  constexpr std::size_t kMaxLine = 200;
  // Line lengths just under, at and just over the limit.
  for (std::size_t length : {kMaxLine - 1, kMaxLine, kMaxLine + 1}) {
    // The heading starts before_cut bytes before byte kMaxLine. For 1 to 9 the cut falls inside
    // "Users of ". For 10 the line keeps "Users of f", which still is not the featA heading.
    for (std::size_t before_cut = 1; before_cut <= 10; ++before_cut) {
      std::string line = std::string(kMaxLine - before_cut, 'x') + heading;
      line.resize(length, 'y');
      // After the long line comes a user under featA, uncounted because the cut line holds no
      // featA heading, then featB with one user and featC as its stop.
      const std::string tail =
          "\n    jdoe muc1 muc1 (v1)\nUsers of featB:  (Total of 5 licenses issued;  Total of "
          "1 licenses in use)\n    ann muc2 muc2 (v1)\nUsers of featC:\n\n";
      const std::string report = std::string(kTimestampMarker) + " Wed 4/30/2008 11:13\n" +
                                 line + tail;
      // What the reference reads when the long line is cut as the scanner
      // cuts it.
      const std::string cut_report = std::string(kTimestampMarker) +
                                     " Wed 4/30/2008 11:13\n" +
                                     line.substr(0, kMaxLine) + tail;
      // The expected record comes from the reference on the report whose long line is already cut
      // to kMaxLine bytes, so the scanner must read that line as only its prefix.
      const StatRecord expected = reference::DataRecord(cut_report, features, locations);
      // Piece sizes: the whole report at once, sizes around the limit, and small pieces that cut
      // lines anywhere.
      for (std::size_t piece :
           {report.size(), kMaxLine + 1, kMaxLine, kMaxLine - 1, std::size_t{64}, std::size_t{7}}) {
        ReportScanner scanner(features, locations, kMaxLine);
        // substr clips the last piece to what is left, since at stays below the report size.
        for (std::size_t at = 0; at < report.size(); at += piece) {
          ASSERT_NO_THROW(scanner.Add(std::string_view(report).substr(at, piece)))
              << "line " << length << ", heading " << before_cut << " before the cut, pieces "
              << piece;
        }
        EXPECT_EQ(scanner.Finish(), expected)
            << "line " << length << ", heading " << before_cut << " before the cut, pieces "
            << piece;
      }
    }
  }
}

// What a scan notices besides the record: whether the report looks
// finished, headings of unconfigured features among counted user lines, and
// hosts that match a location only without their capitals.
TEST(ReportScannerTest, NotesWhatTheCountingRulesHide) {
  struct Case {
    const char* name;
    std::string report;
    bool complete;
    std::vector<std::string> unconfigured;
    std::vector<std::uint64_t> capital_users;  // per location muc, ham
  };
  const std::string a = "Users of featA:  (Total of 4 licenses issued;  Total of 2 licenses in use)\n";
  const std::string b = "Users of featB:  (Total of 4 licenses issued;  Total of 0 licenses in use)\n";
  const std::string c = "Users of featC:  (Total of 1 licenses issued;  Total of 0 licenses in use)\n";
  const std::string x = "Users of featX:  (Total of 9 licenses issued;  Total of 1 licenses in use)\n";
  const std::string muc = "    u muc1 muc1 (v1)\n";
  // muc1 matches "muc" as written. MUC2 and Ham3 match a location only once lowered, and
  // capital_users counts them per location.
  const std::string capital_muc = "    v MUC2 MUC2 (v1)\n";
  const std::string capital_ham = "    w Ham3 Ham3 (v1)\n";
  // In these cases complete is false when the report ends on the featC heading without a line end,
  // or when featC is absent. featX between featA and featB is noted because its heading lies among
  // counted user lines; after featC it is not.
  const Case cases[] = {
      {"Plain", a + muc + b + c + "\n", true, {}, {0, 0}},
      {"LastHeadingIsTheLastLine", a + muc + b + c, false, {}, {0, 0}},
      {"LastHeadingMissing", a + muc + b + "\n", false, {}, {0, 0}},
      {"UnconfiguredAmongUserLines", a + muc + x + muc + b + c + "\n", true, {"featX"}, {0, 0}},
      // After the last configured feature nothing is counted, so nothing is
      // miscounted either.
      {"UnconfiguredAfterTheEnd", a + b + c + "\n" + x + capital_muc, true, {}, {0, 0}},
      {"CapitalsInCountedUserLines", a + capital_muc + capital_muc + capital_ham + b + c + "\n",
       true, {}, {2, 1}},
      {"CapitalsOutsideAnyFeature", capital_muc + a + b + c + "\n", true, {}, {0, 0}},
  };
  // featC comes last, so it only ends featB's block.
  const std::vector<std::string> features = {"featA", "featB", "featC"};
  const std::vector<std::string> locations = {"muc", "ham"};
  // A fresh scanner per case; the notes are read after Finish.
  for (const Case& t : cases) {
    ReportScanner scanner(features, locations);
    scanner.Add(t.report);
    scanner.Finish();
    const ReportNotes& notes = scanner.Notes();
    EXPECT_EQ(notes.complete, t.complete) << t.name;
    EXPECT_EQ(notes.unconfigured_headings, t.unconfigured) << t.name;
    EXPECT_EQ(notes.capital_users, t.capital_users) << t.name;
  }
}

}  // namespace
}  // namespace keldrun
