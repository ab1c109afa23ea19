/*
 * Calls ProcessReport directly, one call per round, against the fake platform, and checks the
 * statistics file, whether the report is still there, the run state, the trace of platform calls
 * and the statuses. The fixture fills the settings and calls PrepareRun once; tests that change
 * settings call it again. A successful round looks at the report twice a settling pause apart,
 * reads it, appends the header (first time only) and the line in one append, flushes the directory
 * entry, sleeps the Wait pause, reads again and deletes the report only if it is unchanged. The
 * run state carries HeaderWritten and whether a line was appended without the report being
 * deleted, which several tests show across rounds so that no report is appended twice.
 */
#include "collector/process_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "collector/report_scanner.h"
#include "tests/fixtures/worked_example.h"
#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

using fixtures::kWorkedExampleHeader;
using fixtures::kWorkedExampleLine;
using fixtures::kWorkedExampleReport;

constexpr char kReport[] = "/logs/report.txt";
constexpr char kStat[] = "/stats/statistics.csv";

std::string At1114(std::string text) {
  text.replace(text.find("11:13"), 5, "11:14");
  return text;
}

class ProcessReportTest : public ::testing::Test {
 protected:
  ProcessReportTest() {
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
    // PrepareRun is called after the settings are set; a test that changes the settings must call
    // it again, as LocationsAreLoweredButTitledAsWritten does.
    PrepareRun(state_, platform_);
  }

  void PutReport(const std::string& bytes) { platform_.files[kReport].bytes = bytes; }
  bool ReportThere() const { return platform_.files.count(kReport) > 0; }
  // An absent statistics file reads as empty, so tests can compare against "" without the file
  // existing.
  std::string Stat() { return platform_.files.count(kStat) ? platform_.files[kStat].bytes : ""; }
  std::string LastStatus() const {
    return platform_.statuses.empty() ? "" : platform_.statuses.back();
  }

  FakePlatform platform_;
  RunState state_;
};

// The fake clock starts at 00:00:00 here: the line is written at 00:00:01 after the one-second
// settling pause, and the deletion at 00:00:11 adds the 10 s Wait pause.
TEST_F(ProcessReportTest, WorkedExampleGivesHeaderThenLineThenDeletesAfterWait) {
  PutReport(kWorkedExampleReport);
  ProcessReport(state_, platform_);

  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_FALSE(ReportThere());
  EXPECT_TRUE(state_.HeaderWritten);
  // The directory entry of the statistics file is on disk before the report
  // can go; the report is read again after the pause, not kept in memory.
  // The report is looked at twice a settling interval apart and around its
  // read; header and line go in with one append.
  const std::vector<std::string> expected_trace = {"stat /logs/report.txt",
                                                   "sleep 1000",
                                                   "stat /logs/report.txt",
                                                   "read /logs/report.txt",
                                                   "stat /logs/report.txt",
                                                   "stat /stats/statistics.csv",
                                                   "append /stats/statistics.csv",
                                                   "stat /stats/statistics.csv",
                                                   "flush-directory /stats/statistics.csv",
                                                   "sleep 10000",
                                                   "read /logs/report.txt",
                                                   "remove /logs/report.txt"};
  EXPECT_EQ(platform_.trace, expected_trace);
  const std::vector<std::string> expected_statuses = {
      "Zeile f\xC3\xBCr den Bericht vom 4/30/2008 11:13 steht in /stats/statistics.csv; der "
      "Bericht wird um 00:00:11 gel\xC3\xB6scht.",
      "Bericht vom 4/30/2008 11:13 erfasst in /stats/statistics.csv am 2008-04-30 um 00:00:01"};
  EXPECT_EQ(platform_.statuses, expected_statuses);
}

TEST_F(ProcessReportTest, SecondReportOfTheRunGetsNoSecondHeader) {
  // The file already holds a line from an earlier run, yet the header is still written once in
  // this run and not a second time for the next report.
  platform_.files[kStat].bytes = "earlier run\r\n";
  PutReport(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  std::string second = kWorkedExampleReport;
  second.replace(second.find("11:13"), 5, "11:14");
  PutReport(second);
  ProcessReport(state_, platform_);

  std::string second_line = kWorkedExampleLine;
  second_line.replace(second_line.find("11:13"), 5, "11:14");
  EXPECT_EQ(Stat(), "earlier run\r\n" + std::string(kWorkedExampleHeader) + kWorkedExampleLine +
                        second_line);
}

TEST_F(ProcessReportTest, LocationsAreLoweredButTitledAsWritten) {
  // The locations appear in the header as written; the expected data line is the same as for the
  // worked example.
  state_.settings.Location = {"MUC", "Ham"};
  PrepareRun(state_, platform_);
  PutReport(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), "Date;Time;featA;Total;In-Use;MUC;Ham;featB;Total;In-Use;MUC;Ham;0\r\n" +
                        std::string(kWorkedExampleLine));
}

TEST_F(ProcessReportTest, ReportWithoutTimestampGetsEmptyDateAndTimeNotThePreviousOnes) {
  PutReport(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  std::string untimed = kWorkedExampleReport;
  // Dropping the first line removes the report's timestamp, so the date and time columns must come
  // out empty rather than repeat 4/30/2008 and 11:13.
  untimed.erase(0, untimed.find('\n') + 1);
  PutReport(untimed);
  ProcessReport(state_, platform_);

  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine +
                        ";;featA;10;2;1;1;featB;5;0;0;0;0\r\n");
}

TEST_F(ProcessReportTest, UnreadableReportIsReportedAndKept) {
  PutReport(kWorkedExampleReport);
  platform_.read_errors[kReport] = "Permission denied";
  ProcessReport(state_, platform_);

  // A read failure leaves the statistics file untouched, keeps the report and leaves HeaderWritten
  // false.
  EXPECT_EQ(Stat(), "");
  EXPECT_TRUE(ReportThere());
  EXPECT_FALSE(state_.HeaderWritten);
  EXPECT_NE(LastStatus().find("/logs/report.txt: Permission denied"), std::string::npos);
}

TEST_F(ProcessReportTest, HeaderCountsAsWrittenOnlyOnceAppended) {
  PutReport(kWorkedExampleReport);
  platform_.append_errors[kStat] = "No such file or directory";
  ProcessReport(state_, platform_);
  // HeaderWritten stays false after a failed append, so the retry writes the header again together
  // with the line.
  EXPECT_FALSE(state_.HeaderWritten);
  EXPECT_TRUE(ReportThere());
  EXPECT_NE(LastStatus().find("/stats/statistics.csv: No such file or directory"),
            std::string::npos);

  platform_.append_errors.clear();
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_FALSE(ReportThere());
}

TEST_F(ProcessReportTest, FailedDataLineKeepsReportAndIsWrittenNextRound) {
  PutReport(kWorkedExampleReport);
  ProcessReport(state_, platform_);  // header and first line written
  PutReport(At1114(kWorkedExampleReport));
  platform_.append_errors[kStat] = "Disk quota exceeded";
  ProcessReport(state_, platform_);
  EXPECT_TRUE(ReportThere());
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  // The append was the last platform call, so a failed append is followed by neither the Wait
  // pause nor a delete.
  EXPECT_EQ(platform_.trace.back(), "append /stats/statistics.csv") << "no sleep, no delete";

  platform_.append_errors.clear();
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine +
                        At1114(kWorkedExampleLine));
  EXPECT_FALSE(ReportThere());
}

TEST_F(ProcessReportTest, ReportRewrittenDuringWaitIsKeptAndCollectedNextRound) {
  PutReport(kWorkedExampleReport);
  std::string newer = kWorkedExampleReport;
  newer.replace(newer.find("11:13"), 5, "11:14");
  // Only the Wait pause rewrites the report, and the hook clears itself so the second call runs
  // undisturbed.
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t milliseconds, SleepKind) {
    if (milliseconds != state_.settings.wait_pause_ms) return;
    p.files[kReport].bytes = newer;
    p.on_sleep = nullptr;
  };
  ProcessReport(state_, platform_);
  EXPECT_EQ(platform_.files[kReport].bytes, newer);
  // The rewritten report is kept and the status says so; the next call collects the 11:14 report.
  EXPECT_NE(LastStatus().find("neu geschrieben"), std::string::npos);

  ProcessReport(state_, platform_);
  EXPECT_FALSE(ReportThere());
  EXPECT_NE(Stat().find("4/30/2008;11:14;"), std::string::npos);
}

TEST_F(ProcessReportTest, ReportGoneAfterWaitIsNotAnError) {
  PutReport(kWorkedExampleReport);
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t milliseconds, SleepKind) {
    if (milliseconds == state_.settings.wait_pause_ms) p.files.erase(kReport);
  };
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_EQ(std::count(platform_.trace.begin(), platform_.trace.end(), "remove /logs/report.txt"),
            0)
      << "nothing left to delete";
  EXPECT_NE(LastStatus().find("erfasst in /stats/statistics.csv"), std::string::npos);
  // A report gone after the pause leaves nothing pending, so the next round has no deletion to
  // retry.
  EXPECT_FALSE(state_.appended_not_deleted);
}

TEST_F(ProcessReportTest, ReportVanishedBeforeTheReadIsSaidToBeGone) {
  // No report was put, so the read finds nothing and the round ends with that status and no line.
  ProcessReport(state_, platform_);  // FileExists saw it; it went before the read
  EXPECT_EQ(Stat(), "");
  EXPECT_EQ(LastStatus(),
            "Bericht ist vor dem Lesen verschwunden, nichts erfasst: /logs/report.txt: No such "
            "file or directory");
}

// A report that cannot be read for a moment after the pause (a backup or a
// virus scanner holds it) keeps its line in the statistics and is deleted,
// not appended again, once it can be read.
TEST_F(ProcessReportTest, ReportUnreadableOnceAfterWaitIsNotAppendedAgain) {
  PutReport(kWorkedExampleReport);
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t milliseconds, SleepKind) {
    // Only the read after the Wait pause fails, so the line is already appended when the report
    // turns out unreadable.
    if (milliseconds == state_.settings.wait_pause_ms) p.read_errors[kReport] = "Sharing violation";
  };
  ProcessReport(state_, platform_);
  EXPECT_TRUE(ReportThere());
  EXPECT_NE(LastStatus().find("/logs/report.txt: Sharing violation"), std::string::npos);
  // The status promises that the line will not be written again.
  EXPECT_NE(LastStatus().find("nicht noch einmal geschrieben"), std::string::npos);

  platform_.on_sleep = nullptr;
  platform_.read_errors.clear();
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_FALSE(ReportThere());
  // On the next round the report is deleted without appending, and the status says it was already
  // collected.
  EXPECT_EQ(LastStatus(), "Bereits erfasster Bericht gel\xC3\xB6scht: /logs/report.txt");
}

TEST_F(ProcessReportTest, UndeletableReportIsNotAppendedAgainWhileUnchanged) {
  PutReport(kWorkedExampleReport);
  // A read-only report makes the delete fail after the line is appended.
  platform_.files[kReport].read_only = true;
  ProcessReport(state_, platform_);
  EXPECT_TRUE(ReportThere());
  EXPECT_NE(LastStatus().find("/logs/report.txt: Datei ist schreibgesch\xC3\xBCtzt"),
            std::string::npos);

  ProcessReport(state_, platform_);  // still read-only and unchanged
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);

  platform_.files[kReport].read_only = false;
  ProcessReport(state_, platform_);  // deletion retried without appending
  EXPECT_FALSE(ReportThere());
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);

  // The same report once more after the delete: its date and time have
  // their line already.
  PutReport(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_FALSE(ReportThere());
}

TEST_F(ProcessReportTest, UndeletableReportUnreadableForARoundIsStillNotAppendedAgain) {
  PutReport(kWorkedExampleReport);
  // The remove fails in the first round and the read fails in the second; the knowledge that the
  // line is written must survive both.
  platform_.remove_errors[kReport] = "Permission denied";
  ProcessReport(state_, platform_);
  platform_.read_errors[kReport] = "Input/output error";
  ProcessReport(state_, platform_);
  EXPECT_NE(LastStatus().find("/logs/report.txt: Input/output error"), std::string::npos);

  platform_.read_errors.clear();
  platform_.remove_errors.clear();
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_FALSE(ReportThere());
}

// Once the report's contents change, the refused delete from the earlier round no longer stops a
// new line, and the 11:14 line is appended.
TEST_F(ProcessReportTest, ChangedReportAfterRefusedDeleteIsAppended) {
  PutReport(kWorkedExampleReport);
  platform_.remove_errors[kReport] = "Permission denied";
  ProcessReport(state_, platform_);
  std::string newer = kWorkedExampleReport;
  newer.replace(newer.find("11:13"), 5, "11:14");
  PutReport(newer);
  platform_.remove_errors.clear();
  ProcessReport(state_, platform_);
  EXPECT_NE(Stat().find("4/30/2008;11:14;"), std::string::npos);
  EXPECT_FALSE(ReportThere());
}

TEST_F(ProcessReportTest, SingleFeatureGivesDateTimeAndZero) {
  state_.settings.Feature = {"featA"};
  PutReport(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  // With one feature there is nothing to count, so the header and the line hold only date, time
  // and a 0.
  EXPECT_EQ(Stat(), "Date;Time;0\r\n4/30/2008;11:13;0\r\n");
}

TEST_F(ProcessReportTest, ReportBytesNeverBreakTheLineOrShiftItsColumns) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string report;
    std::string line;
  };
  // The marker followed by a weekday forms a timestamp line, so the date and time fields come from
  // the bytes that follow.
  const std::string timestamp = std::string(kTimestampMarker) + " Wed ";
  const Case cases[] = {
      {"SemicolonsInTotalAndInUse",
       "Users of featA:  (Total of 1;0 licenses issued;  Total of ;; licenses in use)\n",
       ";;featA;1_0;__;0;0;0;0;0;0;0;0\r\n"},
      {"NulAndLoneCrInTheTimestamp", timestamp + "4/30\0/2008 11:1\r3\n"s,
       "4/30\0/2008;11:1_3;0;0;0;0;0;0;0;0;0;0;0\r\n"s},
      {"BinaryGarbage", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe;\n"s, ";;0;0;0;0;0;0;0;0;0;0;0\r\n"},
      {"OnlyNulBytes", std::string(4096, '\0'), ";;0;0;0;0;0;0;0;0;0;0;0\r\n"},
      {"Empty", "", ";;0;0;0;0;0;0;0;0;0;0;0\r\n"},
  };
  for (const Case& c : cases) {
    platform_ = FakePlatform();
    platform_.piece_sizes = {1, 2, 3, 4096};  // pieces cut lines, CR LF and the byte-order mark
    // The platform is fresh and its statistics file empty, so each case expects the header again.
    state_.HeaderWritten = false;
    PutReport(c.report);
    ProcessReport(state_, platform_);
    // In the expected lines each ';' from the report becomes '_', and so does a lone CR, while a
    // NUL byte stays; binary, NUL-only and empty reports give empty date and time and zero counts.
    EXPECT_EQ(Stat(), kWorkedExampleHeader + c.line) << c.name;
    EXPECT_FALSE(ReportThere()) << c.name;
  }
}

}  // namespace
}  // namespace keldrun
