// What real installations do to the collector, on the fake platform: report
// writers that write in steps, statistics files moved away or recreated,
// file systems that cannot flush directories, a statistics file held by
// another program, and reports that the counting rules miscount on purpose.
// Every report must end up exactly once in the statistics, behind a header.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "collector/polling_loop.h"
#include "collector/process_report.h"
#include "testsupport/fake_platform.h"
#include "startup/startup.h"
#include "tests/fixtures/worked_example.h"

namespace keldrun {
namespace {

using fixtures::kWorkedExampleHeader;
using fixtures::kWorkedExampleLine;
using fixtures::kWorkedExampleReport;
using T = FakePlatform;

constexpr char kReport[] = "/logs/report.txt";
constexpr char kStat[] = "/stats/statistics.csv";

std::string At(std::string text, const char* time) {
  text.replace(text.find("11:13"), 5, time);
  return text;
}

// The worked example's report up to featB's heading: what a writer in two
// steps has written after its first.
std::string FirstPart() {
  const std::string report = kWorkedExampleReport;
  return report.substr(0, report.find("Users of featB"));
}

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.find(part) != std::string::npos;
  });
}

class CollectionTest : public ::testing::Test {
 public:
  CollectionTest() {
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
    PrepareRun(state_, platform_);
  }

  // Puts `bytes` at the Log path as a writer does: the file's time moves.
  void Write(const std::string& bytes) {
    platform_.files[kReport].bytes = bytes;
    platform_.files[kReport].modified_ns = platform_.now_ms * 1000000 + (++writes_);
  }
  std::string Stat() { return platform_.files.count(kStat) ? platform_.files[kStat].bytes : ""; }
  bool ReportThere() const { return platform_.files.count(kReport) > 0; }

 protected:
  FakePlatform platform_;
  RunState state_;
  int writes_ = 0;
};

// A report is read only once its writer is done with it. Each case lets the
// writer act at the n-th sleep of the cycle (the settling sleeps come first,
// one a second).
TEST_F(CollectionTest, ReportIsCollectedOnlyOnceSettled) {
  struct Case {
    const char* name;
    std::string first;                                    // there when the cycle starts
    std::function<void(CollectionTest&, int sleep)> writer;  // at each sleep
    std::string statistics;
    bool said_unfinished;
    std::int64_t appended_at_ms;  // when the line went in
  };
  const Case cases[] = {
      // Without the settling the first part alone gave a line (featB as no
      // data), and the finished report a second one with the same time.
      {"RestWrittenSecondsLater", FirstPart(),
       [](CollectionTest& t, int sleep) {
         if (sleep == 6) t.Write(kWorkedExampleReport);
       },
       std::string(kWorkedExampleHeader) + kWorkedExampleLine, true, 7000},
      {"GrowingWhileFirstLookedAt", FirstPart(),
       [](CollectionTest& t, int sleep) {
         if (sleep == 1) t.Write(kWorkedExampleReport);
       },
       std::string(kWorkedExampleHeader) + kWorkedExampleLine, false, 2000},
      // A writer stalled longer than a short quiet: the figures it finishes
      // within the round are the ones written, not featB as zeros.
      {"RestWrittenAfterATwelveSecondStall", FirstPart(),
       [](CollectionTest& t, int sleep) {
         if (sleep == 13) t.Write(kWorkedExampleReport);
       },
       std::string(kWorkedExampleHeader) + kWorkedExampleLine, true, 14000},
      {"RestWrittenJustBeforeTheRoundEnds", FirstPart(),
       [](CollectionTest& t, int sleep) {
         if (sleep == 39) t.Write(kWorkedExampleReport);
       },
       std::string(kWorkedExampleHeader) + kWorkedExampleLine, true, 40000},
      // A report whose last configured feature never comes is still taken,
      // as it is at the round's last look, within the minute.
      {"NeverFinishedButQuiet", FirstPart(), [](CollectionTest&, int) {},
       std::string(kWorkedExampleHeader) + "4/30/2008;11:13;featA;10;2;1;1;0;0;0;0;0;0\r\n",
       true, Limits{}.max_settle_ms},
  };
  for (const Case& c : cases) {
    platform_ = FakePlatform();
    state_ = RunState();
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
    PrepareRun(state_, platform_);
    Write(c.first);
    int sleeps = 0;
    platform_.on_sleep = [&](FakePlatform&, std::uint32_t, SleepKind) { c.writer(*this, ++sleeps); };
    ProcessReport(state_, platform_);
    EXPECT_EQ(Stat(), c.statistics) << c.name;
    EXPECT_FALSE(ReportThere()) << c.name;
    EXPECT_EQ(Contains(platform_.statuses, "scheint noch nicht fertig"), c.said_unfinished)
        << c.name;
    EXPECT_EQ(platform_.files[kStat].modified_ns / 1000000, c.appended_at_ms) << c.name;
  }
}

// Rewritten while it is read: what was read is not taken, the report is read
// again. Without the look after the read the stale line would stay, and the
// rewritten report would get no line of its own (same date and time).
TEST_F(CollectionTest, ReportChangedDuringItsReadIsReadAgain) {
  Write(kWorkedExampleReport);
  std::string rewritten = kWorkedExampleReport;
  rewritten.replace(rewritten.find("Total of 2 licenses in use"), 26, "Total of 3 licenses in use");
  platform_.on_read = [&](FakePlatform& p, const std::string&) {
    Write(rewritten);
    p.on_read = nullptr;
  };
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) +
                        "4/30/2008;11:13;featA;10;3;1;1;featB;5;0;0;0;0\r\n");
  EXPECT_FALSE(ReportThere());
}

// A writer that rewrites the report every half second starves collection
// for good; after three rounds of it a standing warning says why, and it
// goes once the report is collected.
TEST_F(CollectionTest, AWriterThatNeverStopsGetsAStandingWarning) {
  state_.settings.wait_pause_ms = 0;
  platform_.now_ms = T::At(11, 13, 30);
  platform_.stop_at_ms = T::At(11, 18, 30);
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    if (p.now_ms < T::At(11, 16, 50)) Write(kWorkedExampleReport + std::to_string(p.now_ms));
  };
  Write(kWorkedExampleReport);
  RunPollingLoop(state_, platform_);
  ASSERT_EQ(platform_.warnings.size(), 2u);
  EXPECT_EQ(platform_.warnings[0],
            "Der Bericht /logs/report.txt hat sich in 3 Runden nacheinander jeweils 40 s lang "
            "ge\xC3\xA4ndert und wird nicht erfasst, solange das so bleibt: sein Schreiber "
            "h\xC3\xB6rt nicht auf, ihn neu zu schreiben.");
  EXPECT_EQ(platform_.warnings[1], "");
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_FALSE(state_.metrics.warnings[static_cast<std::size_t>(WarningKind::kReportKeepsChanging)]);
}

TEST_F(CollectionTest, ReportThatNeverSettlesIsLeftForTheNextRound) {
  Write(kWorkedExampleReport);
  platform_.on_sleep = [&](FakePlatform&, std::uint32_t, SleepKind) {
    Write(At(kWorkedExampleReport, std::to_string(10 + writes_ % 50).insert(0, "11:").c_str()));
  };
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), "");
  EXPECT_TRUE(ReportThere());
  EXPECT_NE(platform_.statuses.back().find("immer noch geschrieben"), std::string::npos);
  EXPECT_LE(platform_.now_ms, state_.settings.limits.max_settle_ms);
}

// A report that changes after its line was written and keeps its date and
// time gets no second line, whether it changed during the Wait pause or
// comes again later.
TEST_F(CollectionTest, OneDateAndTimeGivesOneLine) {
  Write(kWorkedExampleReport);
  std::string changed = kWorkedExampleReport;
  changed.replace(changed.find("Total of 2 licenses in use"), 26, "Total of 3 licenses in use");
  platform_.on_sleep = [&](FakePlatform&, std::uint32_t milliseconds, SleepKind) {
    if (milliseconds == state_.settings.wait_pause_ms) Write(changed);
  };
  ProcessReport(state_, platform_);
  EXPECT_TRUE(ReportThere()) << "rewritten during the Wait pause: kept";

  platform_.on_sleep = nullptr;
  ProcessReport(state_, platform_);
  EXPECT_FALSE(ReportThere());
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_TRUE(Contains(platform_.statuses, "keine zweite Zeile"));

  Write(At(kWorkedExampleReport, "11:14"));
  ProcessReport(state_, platform_);
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine +
                        At(kWorkedExampleLine, "11:14"));
}

// A report that comes again is said to be where its line is: after a
// rotation that is the rotated file, not the new one at the Stat path.
TEST_F(CollectionTest, RepeatedReportNamesTheFileThatHoldsItsLine) {
  const auto move_to = [](std::string to) {
    return [to](FakePlatform& p) {
      auto file = p.files.extract(kStat);
      file.key() = to;
      p.files.insert(std::move(file));
    };
  };
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> between;  // after the line, before the repeat
    std::string said;
  };
  const Case cases[] = {
      {"StillThere", [](FakePlatform&) {}, "ist schon in /stats/statistics.csv; keine"},
      {"Rotated", move_to("/stats/statistics.csv-2008-04"),
       "ist schon in /stats/statistics.csv-2008-04; keine"},
      {"RotatedAndANewFileStarted",
       [&](FakePlatform& p) {
         move_to("/stats/statistics.csv-2008-04")(p);
         p.files[kStat] = {kWorkedExampleHeader, false, 0, 4711};
       },
       "ist schon in /stats/statistics.csv-2008-04; keine"},
      {"MovedOutOfTheDirectory", move_to("/archive/statistics.csv"),
       "ist schon in einer fr\xC3\xBCheren Statistikdatei (/stats/statistics.csv ist seitdem "
       "eine andere); keine"},
  };
  for (const Case& c : cases) {
    platform_ = FakePlatform();
    state_ = RunState();
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
    PrepareRun(state_, platform_);
    Write(kWorkedExampleReport);
    ProcessReport(state_, platform_);
    c.between(platform_);
    const auto files_before = platform_.files;
    Write(kWorkedExampleReport);
    ProcessReport(state_, platform_);
    EXPECT_TRUE(Contains(platform_.statuses, c.said)) << c.name;
    EXPECT_FALSE(ReportThere()) << c.name;
    for (const auto& [path, file] : files_before) {
      if (path == kReport) continue;
      EXPECT_EQ(platform_.files[path].bytes, file.bytes) << c.name << ": " << path;
    }
  }
}

// A writer falling back to a cached report puts an older one back after
// newer ones: its date and time have their line, whichever came last.
TEST_F(CollectionTest, AStaleReportAfterNewerOnesGetsNoSecondLine) {
  for (const char* time : {"11:13", "11:14", "11:15", "11:13", "11:14", "11:16"}) {
    Write(At(kWorkedExampleReport, time));
    ProcessReport(state_, platform_);
    EXPECT_FALSE(ReportThere()) << time;
  }
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine +
                        At(kWorkedExampleLine, "11:14") + At(kWorkedExampleLine, "11:15") +
                        At(kWorkedExampleLine, "11:16"));
  EXPECT_TRUE(Contains(platform_.statuses, "Bericht vom 4/30/2008 11:13 ist schon in "
                                           "/stats/statistics.csv (vor der Zeile eines "
                                           "neueren Berichts); keine zweite Zeile"));

  // What is kept per line stays the same whatever the reports' date and
  // time hold, and stops growing after a day of lines.
  state_.settings.wait_pause_ms = 0;
  const std::string long_date(1000, '1');
  for (std::size_t i = 0; i < kRememberedLines + 10; ++i) {
    std::string report = kWorkedExampleReport;
    report.replace(report.find("4/30/2008"), 9, long_date + std::to_string(i));
    Write(report);
    ProcessReport(state_, platform_);
  }
  EXPECT_EQ(state_.written_times.size(), kRememberedLines);
}

// Reports without a timestamp carry no date and time to tell them apart:
// each gets its line.
TEST_F(CollectionTest, ReportsWithoutTimestampAreNotTakenForOne) {
  const std::string no_timestamp = std::string(kWorkedExampleReport).substr(
      std::string(kWorkedExampleReport).find('\n') + 1);
  for (int i = 0; i < 2; ++i) {
    Write(no_timestamp);
    ProcessReport(state_, platform_);
  }
  const std::string line = ";;featA;10;2;1;1;featB;5;0;0;0;0\r\n";
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + line + line);
}

// Whatever happens to the statistics file between two reports, its first
// line is a header, and the directory of a file that got one is flushed.
TEST_F(CollectionTest, EveryFileWrittenToStartsWithAHeader) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> between;
    std::string statistics_after;  // the file at the Stat path after the second report
    bool flushed_again;
  };
  const std::string first = std::string(kWorkedExampleHeader) + kWorkedExampleLine;
  const std::string second_line = At(kWorkedExampleLine, "11:14");
  const Case cases[] = {
      {"Unchanged", [](FakePlatform&) {}, first + second_line, false},
      {"MovedAway", [](FakePlatform& p) { p.files.erase(kStat); },
       kWorkedExampleHeader + second_line, true},
      {"Emptied", [](FakePlatform& p) { p.files[kStat].bytes.clear(); },
       kWorkedExampleHeader + second_line, true},
      {"AnotherFileInItsPlace",
       [](FakePlatform& p) {
         p.files[kStat] = FakePlatform::File{"archived lines\r\n", false, 0, 4711};
       },
       "archived lines\r\n" + std::string(kWorkedExampleHeader) + second_line, true},
  };
  for (const Case& c : cases) {
    platform_ = FakePlatform();
    state_ = RunState();
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
    PrepareRun(state_, platform_);
    Write(kWorkedExampleReport);
    ProcessReport(state_, platform_);
    ASSERT_EQ(Stat(), first) << c.name;
    c.between(platform_);
    platform_.trace.clear();
    Write(At(kWorkedExampleReport, "11:14"));
    ProcessReport(state_, platform_);
    EXPECT_EQ(Stat(), c.statistics_after) << c.name;
    EXPECT_EQ(std::count(platform_.trace.begin(), platform_.trace.end(),
                         std::string("flush-directory ") + kStat),
              c.flushed_again ? 1 : 0)
        << c.name;
    EXPECT_FALSE(ReportThere()) << c.name;
  }
}

// A file system without directory fsync is noted once and otherwise works;
// a real failure keeps the report, names the directory, and heals without
// a second line.
TEST_F(CollectionTest, DirectoryThatCannotBeFlushed) {
  platform_.flush_errors[kStat] = {"Invalid argument", Failure::kUnsupported};
  for (const char* time : {"11:13", "11:14", "11:15"}) {
    Write(At(kWorkedExampleReport, time));
    ProcessReport(state_, platform_);
    EXPECT_FALSE(ReportThere()) << time;
    platform_.files.erase(kStat);  // rotated: every report needs a header
  }
  EXPECT_EQ(std::count_if(platform_.statuses.begin(), platform_.statuses.end(),
                          [](const std::string& s) {
                            return s.find("kann Verzeichnisse nicht sichern") != std::string::npos;
                          }),
            1);
  EXPECT_FALSE(Contains(platform_.statuses, "kann nicht geschrieben werden"));

  platform_ = FakePlatform();
  state_ = RunState();
  state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
  PrepareRun(state_, platform_);
  platform_.flush_errors[kStat] = {"Input/output error", Failure::kOther};
  Write(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  EXPECT_TRUE(ReportThere());
  EXPECT_NE(platform_.statuses.back().find(
                "Verzeichnis der Statistikdatei kann nicht gesichert werden (fsync): /stats: "
                "Input/output error"),
            std::string::npos);
  ProcessReport(state_, platform_);  // still failing: the line is not written again
  platform_.flush_errors.clear();
  ProcessReport(state_, platform_);
  EXPECT_FALSE(ReportThere());
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
}

// While another program holds the statistics file, lines wait in order and
// go in as soon as it is free; the reports are not kept for it.
class HeldStatisticsTest : public CollectionTest {
 protected:
  // Runs the loop from 11:13:30, a new report each minute (11:14, 11:15,
  // ...), the file held until `release_ms`, stopped at `stop_ms`.
  void Run(std::int64_t release_ms, std::int64_t stop_ms) {
    state_.settings.wait_pause_ms = 0;
    platform_.now_ms = T::At(11, 13, 30);
    platform_.stop_at_ms = stop_ms;
    platform_.held_files.insert(kStat);
    platform_.on_sleep = [&, release_ms](FakePlatform& p, std::uint32_t, SleepKind) {
      const int minute = static_cast<int>(p.now_ms / 60000 % 60);
      if (!p.files.count(kReport) && minute != last_minute_) {
        last_minute_ = minute;
        Write(At(kWorkedExampleReport, ("11:" + std::to_string(minute)).c_str()));
      }
      if (p.now_ms >= release_ms) p.held_files.clear();
    };
    RunPollingLoop(state_, platform_);
  }

  int last_minute_ = 13;
};

TEST_F(HeldStatisticsTest, WaitingLinesGoInInOrderOnceTheFileIsFree) {
  Run(T::At(11, 16, 30), T::At(11, 17, 30));
  EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + At(kWorkedExampleLine, "11:14") +
                        At(kWorkedExampleLine, "11:15") + At(kWorkedExampleLine, "11:16") +
                        At(kWorkedExampleLine, "11:17"));
  EXPECT_TRUE(Contains(platform_.statuses, "von einem anderen Programm belegt"));
  EXPECT_TRUE(Contains(platform_.statuses, "Statistikdatei wieder frei: 3 wartende Zeile(n)"));
  // Freed at 11:16:30, written at a look at the clock before the next report.
  EXPECT_EQ(std::count_if(platform_.statuses.begin(), platform_.statuses.end(),
                          [](const std::string& s) {
                            return s.find("wieder frei") != std::string::npos;
                          }),
            1);
  EXPECT_TRUE(Contains(platform_.statuses, "Zeile f\xC3\xBC" "r den Bericht vom 4/30/2008 11:17 steht in"));
}

TEST_F(HeldStatisticsTest, WhatStillWaitsAtTheStopGoesBesideTheStatisticsFile) {
  Run(INT64_MAX, T::At(11, 15, 30));
  const std::string saved = SaveWaitingLines(state_, platform_);
  EXPECT_EQ(Stat(), "");
  EXPECT_EQ(platform_.files[std::string(kStat) + ".wartend"].bytes,
            std::string(kWorkedExampleHeader) + At(kWorkedExampleLine, "11:14") +
                At(kWorkedExampleLine, "11:15"));
  EXPECT_EQ(saved, "2 Zeile(n), die nicht in /stats/statistics.csv geschrieben werden konnten, "
                   "stehen in /stats/statistics.csv.wartend");
  EXPECT_EQ(platform_.files.count(kReport), 0u);
}

TEST_F(HeldStatisticsTest, WithNowhereToWriteTheWaitingLinesGoToTheLog) {
  Run(INT64_MAX, T::At(11, 14, 30));
  platform_.append_errors[std::string(kStat) + ".wartend"] = "No space left on device";
  const std::string saved = SaveWaitingLines(state_, platform_);
  EXPECT_TRUE(Contains(platform_.statuses,
                       "Nicht geschriebene Zeile: " +
                           At(kWorkedExampleLine, "11:14").substr(0, 46)));
  EXPECT_NE(saved.find("stehen im Protokoll"), std::string::npos);
}

// The queue takes lines up to its limit; the next report stays where it is.
TEST_F(HeldStatisticsTest, AFullQueueKeepsTheReport) {
  state_.settings.limits.waiting_lines = 3;
  state_.waiting_lines.assign(2, "earlier\r\n");
  platform_.held_files.insert(kStat);
  Write(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  EXPECT_FALSE(ReportThere()) << "the last place in the queue is taken";
  ASSERT_EQ(state_.waiting_lines.size(), 3u);
  EXPECT_EQ(state_.waiting_lines.back(), kWorkedExampleLine);

  Write(At(kWorkedExampleReport, "11:14"));
  ProcessReport(state_, platform_);
  EXPECT_TRUE(ReportThere());
  EXPECT_EQ(state_.waiting_lines.size(), 3u);
  EXPECT_NE(platform_.statuses.back().find("Der Bericht bleibt liegen"), std::string::npos);
}

TEST(StopLineTest, NamesWhereTheWaitingLinesWent) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes =
      fixtures::WorkedExampleIni(kReport, kStat, "5", "0");
  platform.now_ms = T::At(11, 13, 30);
  platform.files[kReport].bytes = kWorkedExampleReport;
  platform.held_files.insert(kStat);
  platform.stop_at_ms = T::At(11, 14, 30);
  EXPECT_EQ(RunKeldrun(platform), 0);
  EXPECT_EQ(platform.statuses.back(),
            "Keldrun beendet (Test), Exit-Status 0; 1 Zeile(n), die nicht in "
            "/stats/statistics.csv geschrieben werden konnten, stehen in "
            "/stats/statistics.csv.wartend.");
}

// Standing warnings about what the counting rules do on purpose but the
// administrator cannot see, and about setups that work for nothing.
TEST(WarningTest, SetupThatWorksForNothingIsNamed) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    std::string warned;  // empty: no warning
  };
  const Case cases[] = {
      {"Sound", [](Settings&) {}, ""},
      {"PollPauseOfZero", [](Settings& s) { s.poll_pause_ms = 0; },
       "Keldrun sieht trotzdem nur alle 100 ms auf die Uhr"},
      {"PollPauseJustBelowATenth", [](Settings& s) { s.poll_pause_ms = 99; }, "Time2Check ist"},
      {"PollPauseOfATenth", [](Settings& s) { s.poll_pause_ms = 100; }, ""},
      {"LogEndsInABlank", [](Settings& s) { s.Log = {"/logs/report.txt "}; },
       "Der Pfad des Berichts (Log) endet mit einem Leerzeichen: \"/logs/report.txt \"."},
      {"StatEndsInABlank", [](Settings& s) { s.Stat = {"/stats/statistics.csv "}; },
       "Der Pfad der Statistikdatei (Stat) endet mit einem Leerzeichen"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    Settings settings = fixtures::WorkedExampleSettings(kReport, kStat);
    c.change(settings);
    const std::string warning = SetupWarning(settings, platform);
    if (c.warned.empty()) {
      EXPECT_EQ(warning, "") << c.name;
    } else {
      EXPECT_NE(warning.find(c.warned), std::string::npos) << c.name << ": " << warning;
    }
  }
}

// A feature heading that is not configured but lies among a counted
// feature's user lines, and hosts that would match a location but for their
// capitals: counted as the rules say, and named once until they change.
TEST_F(CollectionTest, MiscountingByTheRulesIsWarnedAboutOnce) {
  const std::string report =
      "Flexible License Manager status on Wed 4/30/2008 11:13\n"
      "Users of featA:  (Total of 10 licenses issued;  Total of 3 licenses in use)\n"
      "    jdoe muc0815 muc0815 (v1.0) (srv1/7070 101), start Wed 4/30 9:02\n"
      "Users of featX:  (Total of 4 licenses issued;  Total of 2 licenses in use)\n"
      "    kmay MUC0816 MUC0816 (v1.0) (srv1/7070 104), start Wed 4/30 9:05\n"
      "    lors HAM0001 HAM0001 (v1.0) (srv1/7070 105), start Wed 4/30 9:06\n"
      "    mull MUC0817 MUC0817 (v1.0) (srv1/7070 106), start Wed 4/30 9:07\n"
      "Users of featB:  (Total of 5 licenses issued;  Total of 0 licenses in use)\n"
      "Users of featC:  (Total of 3 licenses issued;  Total of 0 licenses in use)\n"
      "\n";
  state_.settings.wait_pause_ms = 0;
  platform_.now_ms = T::At(11, 13, 30);
  platform_.stop_at_ms = T::At(11, 16, 30);
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    const int minute = static_cast<int>(p.now_ms / 60000 % 60);
    if (!p.files.count(kReport) && minute < 16) {
      // The next minute's report: one more user in capitals, same findings.
      std::string next = At(report, ("11:" + std::to_string(minute + 1)).c_str());
      if (minute == 15) next.insert(next.find("Users of featB"), "    nn MUC1 MUC1 x\n");
      Write(next);
    }
  };
  Write(report);
  RunPollingLoop(state_, platform_);

  // The rules are kept: featX's users count for featA, capitals for none.
  EXPECT_NE(Stat().find("4/30/2008;11:13;featA;10;3;1;0;featB;5;0;0;0;0"), std::string::npos);
  ASSERT_EQ(platform_.warnings.size(), 1u) << "shown once while the findings stay the same";
  const std::string& warning = platform_.warnings[0];
  EXPECT_NE(warning.find("\"featX\""), std::string::npos) << warning;
  EXPECT_NE(warning.find("2 Benutzer auf Rechnern wie \"MUC0816\" werden nicht f\xC3\xBCr den "
                         "Standort \"muc\""),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("1 Benutzer auf Rechnern wie \"HAM0001\""), std::string::npos)
      << warning;
}

// Log and Stat becoming one file during the run (a directory replaced by a
// link) stops collecting with a warning instead of appending into the report.
TEST_F(CollectionTest, LogAndStatBecomingOneFileStopsCollecting) {
  state_.settings.Stat = {"/stats/report.txt"};
  state_.settings.wait_pause_ms = 0;
  platform_.now_ms = T::At(11, 13, 30);
  platform_.stop_at_ms = T::At(11, 16, 30);
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    if (p.now_ms >= T::At(11, 14, 30) && p.links.empty()) {
      p.links["/stats"] = "/logs";
      Write(At(kWorkedExampleReport, "11:15"));
    }
  };
  Write(kWorkedExampleReport);
  RunPollingLoop(state_, platform_);
  EXPECT_EQ(platform_.files["/stats/report.txt"].bytes,
            std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  EXPECT_EQ(platform_.files[kReport].bytes, At(kWorkedExampleReport, "11:15"));
  EXPECT_TRUE(Contains(platform_.warnings, "sind jetzt dieselbe Datei"));
}

// Whoever may write the report's directory can put something else at its
// path during the Wait pause. It is neither read nor deleted, and the
// report's line stays the one line.
TEST_F(CollectionTest, WhatIsPlantedAtTheReportDuringWaitIsNeitherReadNorDeleted) {
  const struct {
    const char* name;
    std::function<void(FakePlatform&)> plant;
  } cases[] = {
      {"link to a file only Keldrun may read",
       [](FakePlatform& p) {
         p.files["/private/figures.txt"] = {At(kWorkedExampleReport, "11:14")};
         p.files.erase(kReport);
         p.links[kReport] = "/private/figures.txt";
       }},
      {"link to the statistics file",
       [](FakePlatform& p) {
         p.files.erase(kReport);
         p.links[kReport] = kStat;
       }},
      {"device",
       [](FakePlatform& p) {
         p.files.erase(kReport);
         p.devices.insert(kReport);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_ = FakePlatform();
    state_ = RunState();
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
    PrepareRun(state_, platform_);
    platform_.on_sleep = [&](FakePlatform& p, std::uint32_t milliseconds, SleepKind) {
      if (milliseconds == state_.settings.wait_pause_ms) c.plant(p);
    };
    Write(kWorkedExampleReport);
    ProcessReport(state_, platform_);
    EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
    EXPECT_EQ(std::count(platform_.trace.begin(), platform_.trace.end(),
                         "remove " + std::string(kReport)),
              0);
    EXPECT_TRUE(Contains(platform_.statuses, "nichts gel\xC3\xB6scht"))
        << platform_.statuses.back();
    EXPECT_FALSE(Contains(platform_.statuses, "schon entfernt"));

    // In the next round the planted thing is refused as the report, not read.
    platform_.on_sleep = nullptr;
    ProcessReport(state_, platform_);
    EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
  }
}

// A stop during the read after the Wait pause: a report that takes longer
// to read than kReadAfterStopMs (many gigabytes) is read no further, and
// its size, time and identity, the same as when it was read, decide. Each
// piece here takes 100 ms.
TEST_F(CollectionTest, AStopDuringTheReadAfterWaitEndsItWithinItsBound) {
  const struct {
    const char* name;
    std::size_t piece_bytes;
    bool rewritten;  // during the Wait pause, same size, a later time
    bool deleted;
  } cases[] = {
      {"LongReadUnchanged", 16, false, true},
      {"LongReadRewritten", 16, true, false},
      {"ShortReadFinishedAndCompared", 1 << 20, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_ = FakePlatform();
    state_ = RunState();
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat);
    PrepareRun(state_, platform_);
    Write(kWorkedExampleReport);
    bool waited = false;
    platform_.on_sleep = [&](FakePlatform& p, std::uint32_t milliseconds, SleepKind) {
      if (milliseconds != state_.settings.wait_pause_ms) return;
      waited = true;
      p.piece_sizes = {c.piece_bytes};
      if (c.rewritten) Write(At(kWorkedExampleReport, "11:19"));
    };
    std::size_t pieces_after_stop = 0;
    platform_.on_piece = [&](FakePlatform& p) {
      if (!waited) return;
      p.monotonic_ms += 100;
      if (p.StopRequested()) ++pieces_after_stop;
      p.RequestStop();
    };
    ProcessReport(state_, platform_);
    EXPECT_EQ(Stat(), std::string(kWorkedExampleHeader) + kWorkedExampleLine);
    EXPECT_EQ(ReportThere(), !c.deleted);
    EXPECT_LE(pieces_after_stop * 100, kReadAfterStopMs);
  }
}

// A report of any size (a sparse file of a terabyte is an ordinary file) is
// read no further once a stop is requested, and nothing of it is appended.
TEST_F(CollectionTest, AStopDuringTheReadOfALongReportEndsItWithoutALine) {
  platform_.piece_sizes = {16};
  int pieces = 0;
  platform_.on_piece = [&](FakePlatform& p) {
    if (++pieces == 3) p.RequestStop();
  };
  Write(kWorkedExampleReport);
  ProcessReport(state_, platform_);
  EXPECT_EQ(pieces, 3) << "the read goes on after the stop";
  EXPECT_EQ(Stat(), "");
  EXPECT_TRUE(ReportThere());
  EXPECT_FALSE(Contains(platform_.statuses, "kann nicht gelesen"));
}

}  // namespace
}  // namespace keldrun
