#include "startup/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collector/process_report.h"
#include "tests/fixtures/worked_example.h"
#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

// Every refusal to start: exit status 1 after the window was shown, one
// message saying why, never a sleep, nothing written or deleted, and the
// reason in the log's last line.
TEST(RunKeldrunTest, RefusalsToStartShowOneMessageAndTouchNothing) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> setup;
    std::vector<std::string> message_parts;
    const char* reason;  // in the log's last line
    bool whole = false;  // the one part is the whole message
  };
  const auto with_ini = [](std::string ini) {
    return [ini](FakePlatform& p) {
      p.files["/app/Tavimo.ini"].bytes = ini;
      p.files["/r"].bytes = fixtures::kWorkedExampleReport;
    };
  };
  // Stat naming the report (or the same file under another name) would
  // append every line into the report, which then never counts as unchanged.
  const auto stat_is_report = [](std::string stat, std::map<std::string, std::string> links,
                                 bool report_there = true) {
    return [stat, links, report_there](FakePlatform& p) {
      p.files["/app/Tavimo.ini"].bytes =
          fixtures::WorkedExampleIni("/data/report.txt", stat, "5", "0");
      if (report_there) p.files["/data/report.txt"].bytes = fixtures::kWorkedExampleReport;
      p.links = links;
    };
  };
  // A metrics file on the report or the statistics would replace it every
  // round.
  const auto metrics_at = [](std::string metrics, std::map<std::string, std::string> links) {
    return [metrics, links](FakePlatform& p) {
      p.files["/app/Tavimo.ini"].bytes =
          fixtures::WorkedExampleIni("/data/report.txt", "/data/stat.csv", "5", "0") +
          ":Metrics\n" + metrics + "\n:End Metrics\n";
      p.files["/data/report.txt"].bytes = fixtures::kWorkedExampleReport;
      p.files["/data/stat.csv"].bytes = "Date;Time\r\n";
      p.links = links;
    };
  };
  const char* kMetricsOnData = "Metrikdatei ist eine andere Datei von Keldrun";
  const char* kBadConfiguration = "Konfiguration fehlt oder ist fehlerhaft";
  const char* kOneFile = "Bericht und Statistikdatei sind dieselbe Datei";
  const Case cases[] = {
      {"MissingConfiguration",
       [](FakePlatform&) {},
       {"InI - Datei Existiert nicht!!! Administrator verst\xC3\xA4ndigen!\nGesucht: "
        "/app/Tavimo.ini: No such file or directory"},
       kBadConfiguration,
       true},
      {"UnreadableConfiguration",
       [](FakePlatform& p) {
         p.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s");
         p.read_errors["/app/Tavimo.ini"] = "Permission denied";
       },
       {"/app/Tavimo.ini: Permission denied"},
       kBadConfiguration},
      {"InvalidConfiguration",
       with_ini(fixtures::WorkedExampleIni("/r", "/s", "soon")),
       {"Time2Check"},
       kBadConfiguration},
      {"SecondStartOnTheSameStatistics",
       [&](FakePlatform& p) {
         with_ini(fixtures::WorkedExampleIni("/r", "/s", "5", "0"))(p);
         p.files["/s.lock"];
         p.locked_files.insert("/s.lock");  // the first Keldrun, still running
       },
       {"/s.lock: wird schon von", "doppelt"},
       "Statistikdatei schon in Gebrauch"},
      {"LockFileIsNoFile",
       [&](FakePlatform& p) {
         with_ini(fixtures::WorkedExampleIni("/r", "/s", "5", "0"))(p);
         p.devices.insert("/s.lock");
       },
       {"Keldrun wird nicht gestartet: /s.lock: ist keine gew\xC3\xB6hnliche Datei"},
       "Statistikdatei kann nicht gesperrt werden"},
      // Started by hand as a user who may not write there: no right comes by
      // waiting, unlike a directory that is not there yet.
      {"StatisticsDirectoryClosedToThisUser",
       [&](FakePlatform& p) {
         with_ini(fixtures::WorkedExampleIni("/r", "/stats/s", "5", "0"))(p);
         p.unwritable_directories.insert("/stats");
       },
       {"Keldrun wird nicht gestartet: /stats: Permission denied. Wer Keldrun startet, muss "
        "im Verzeichnis der Statistikdatei Dateien anlegen d\xC3\xBCrfen"},
       "Verzeichnis der Statistikdatei nicht beschreibbar"},
      {"StatIsTheReportsPath",
       stat_is_report("/data/report.txt", {}),
       {"\"/data/report.txt\"", "dieselbe Datei"},
       kOneFile},
      {"StatIsAnotherSpellingOfTheReport",
       stat_is_report("/data/./report.txt", {{"/data/./report.txt", "/data/report.txt"}}),
       {"\"/data/report.txt\"", "\"/data/./report.txt\"", "dieselbe Datei"},
       kOneFile},
      {"StatIsALinkToTheReport",
       stat_is_report("/data/link.csv", {{"/data/link.csv", "/data/report.txt"}}),
       {"\"/data/report.txt\"", "\"/data/link.csv\"", "dieselbe Datei"},
       kOneFile},
      // Until the first report arrives a link to it dangles.
      {"StatIsADanglingLinkToTheReport",
       stat_is_report("/data/link.csv", {{"/data/link.csv", "/data/report.txt"}}, false),
       {"\"/data/report.txt\"", "\"/data/link.csv\"", "dieselbe Datei"},
       kOneFile},
      {"StatThroughALinkAmongTheDirectories",
       stat_is_report("/stats/report.txt", {{"/stats", "/data"}}, false),
       {"\"/data/report.txt\"", "\"/stats/report.txt\"", "dieselbe Datei"},
       kOneFile},
      {"MetricsIsTheStatisticsFile",
       metrics_at("/data/stat.csv", {}),
       {"\"/data/stat.csv\"", "Statistikdatei (Stat)", "dieselbe Datei"},
       kMetricsOnData},
      {"MetricsIsALinkToTheReport",
       metrics_at("/data/keldrun.prom", {{"/data/keldrun.prom", "/data/report.txt"}}),
       {"\"/data/keldrun.prom\"", "Bericht (Log)", "dieselbe Datei"},
       kMetricsOnData},
      // Replaced every round, the lock file would no longer be locked.
      {"MetricsIsTheLockFile",
       metrics_at("/data/stat.csv.lock", {}),
       {"Metrikdatei (Metrics) \"/data/stat.csv.lock\"", "Sperrdatei", "dieselbe Datei"},
       kMetricsOnData},
      {"MetricsLinkedToTheLockFile",
       metrics_at("/data/keldrun.prom", {{"/data/keldrun.prom", "/data/stat.csv.lock"}}),
       {"\"/data/keldrun.prom\"", "Sperrdatei", "dieselbe Datei"},
       kMetricsOnData},
      {"MetricsIsTheFileOfWaitingLines",
       metrics_at("/data/stat.csv.wartend", {}),
       {"\"/data/stat.csv.wartend\"", "Datei der wartenden Zeilen"},
       kMetricsOnData},
      // Its temporary file is truncated and renamed away every round.
      {"ReportIsTheMetricsTemporaryFile",
       [&](FakePlatform& p) {
         metrics_at("/data/report", {})(p);
         p.files["/app/Tavimo.ini"].bytes =
             fixtures::WorkedExampleIni("/data/report.tmp", "/data/stat.csv", "5", "0") +
             ":Metrics\n/data/report\n:End Metrics\n";
         p.files["/data/report.tmp"].bytes = fixtures::kWorkedExampleReport;
       },
       {"tempor\xC3\xA4re Metrikdatei \"/data/report.tmp\"", "Bericht (Log)", "dieselbe Datei"},
       kMetricsOnData},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    c.setup(platform);
    const auto files_before = platform.files;
    EXPECT_EQ(RunKeldrun(platform), 1) << c.name;
    EXPECT_TRUE(platform.window_shown) << c.name;
    ASSERT_EQ(platform.messages.size(), 1u) << c.name;
    if (c.whole) {
      EXPECT_EQ(platform.messages[0], c.message_parts[0]) << c.name;
    }
    for (const std::string& part : c.message_parts) {
      EXPECT_NE(platform.messages[0].find(part), std::string::npos)
          << c.name << ": " << platform.messages[0];
    }
    EXPECT_EQ(platform.now_ms, 0) << c.name << ": never slept";
    EXPECT_EQ(platform.files.size(), files_before.size()) << c.name << ": nothing written";
    for (const auto& [path, file] : files_before) {
      EXPECT_EQ(platform.files[path].bytes, file.bytes) << c.name << ": " << path;
    }
    ASSERT_FALSE(platform.statuses.empty()) << c.name;
    EXPECT_EQ(platform.statuses.back(),
              std::string("Keldrun beendet (") + c.reason + "), Exit-Status 1.")
        << c.name;
  }
}

// Without a window a deliberate stop must not look like a crash in the log.
TEST(RunKeldrunTest, LastLineNamesTheStopAndTheExitStatus) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s", "5", "0");
  platform.stop_at_ms = FakePlatform::At(0, 2, 0);
  platform.stop_reason = "SIGTERM";
  EXPECT_EQ(RunKeldrun(platform), 0);
  EXPECT_EQ(platform.statuses.back(), "Keldrun beendet (SIGTERM), Exit-Status 0.");
}

TEST(RunKeldrunTest, ValidConfigurationRunsTheLoopUntilStoppedAndSucceeds) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s", "5", "0");
  platform.files["/r"].bytes = fixtures::kWorkedExampleReport;
  platform.stop_at_ms = FakePlatform::At(0, 3, 0);
  EXPECT_EQ(RunKeldrun(platform), 0);
  EXPECT_TRUE(platform.messages.empty());
  ASSERT_FALSE(platform.statuses.empty());
  EXPECT_EQ(platform.statuses.front(), "Wartet auf den Bericht /r, Statistik in /s");
  EXPECT_EQ(platform.files["/s"].bytes,
            std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine);
}

// Another configuration whose Stat reaches the running one's statistics
// file through a link (to the file, or among the directories) writes the
// same file.
TEST(RunKeldrunTest, SecondStartOnLinkedStatisticsRefuses) {
  for (const auto& [name, link] : std::map<std::string, std::pair<std::string, std::string>>{
           {"LinkedFile", {"/data/s.csv", "/first/s.csv"}},
           {"LinkedDirectory", {"/data", "/first"}}}) {
    FakePlatform platform;
    platform.files["/app/Tavimo.ini"].bytes =
        fixtures::WorkedExampleIni("/r", "/data/s.csv", "5", "0");
    platform.links[link.first] = link.second;
    platform.locked_files.insert("/first/s.csv.lock");  // the first Keldrun, still running
    EXPECT_EQ(RunKeldrun(platform), 1) << name;
    ASSERT_EQ(platform.messages.size(), 1u) << name;
    EXPECT_NE(platform.messages[0].find("/first/s.csv.lock: wird schon von"), std::string::npos)
        << name << ": " << platform.messages[0];
  }
}

// The Debian package links Tavimo.ini beside the program to
// /etc/keldrun/Tavimo.ini. Messages name that file: an editor run on the link
// would replace it by a file of its own, which the package then no longer
// knows as the configuration.
TEST(RunKeldrunTest, MessagesNameTheFileBehindALinkedConfiguration) {
  const std::string kEtc = "/etc/keldrun/Tavimo.ini";
  struct Case {
    const char* name;
    const char* ini;  // nullptr: the link dangles
    std::string message_part;
  };
  const std::string same_file = fixtures::WorkedExampleIni("/r", "/r", "5", "0");
  const std::string invalid = fixtures::WorkedExampleIni("/r", "/s", "soon");
  const Case cases[] = {
      {"Missing", nullptr, "\nGesucht: " + kEtc + ": No such file or directory"},
      {"Invalid", invalid.c_str(), kEtc},
      {"ReportIsStatistics", same_file.c_str(), "Bitte " + kEtc + " berichtigen."},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.links["/app/Tavimo.ini"] = kEtc;
    if (c.ini != nullptr) platform.files[kEtc].bytes = c.ini;
    EXPECT_EQ(RunKeldrun(platform), 1) << c.name;
    ASSERT_EQ(platform.messages.size(), 1u) << c.name;
    EXPECT_NE(platform.messages[0].find(c.message_part), std::string::npos)
        << c.name << ": " << platform.messages[0];
    EXPECT_EQ(platform.messages[0].find("/app/Tavimo.ini"), std::string::npos)
        << c.name << ": " << platform.messages[0];
  }
}

// The lock file lives beside the statistics: while their directory is
// missing Keldrun waits for it, with the warning, and writes nothing (also
// no metrics), then takes the lock and collects; a stop ends the wait. A
// directory that comes closed to this user ends the start.
TEST(RunKeldrunTest, WaitsForAMissingStatisticsDirectoryBeforeLocking) {
  struct Case {
    const char* name;
    std::int64_t directory_comes_ms;  // INT64_MAX: never
    std::int64_t stop_ms;
    std::string statistics;  // what /stats/s holds at the end
    bool comes_closed = false;
  };
  const Case cases[] = {
      {"DirectoryComes", FakePlatform::At(0, 5, 0), FakePlatform::At(0, 8, 0),
       std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine},
      {"StoppedWhileWaiting", INT64_MAX, FakePlatform::At(0, 3, 0), "<none>"},
      {"DirectoryComesClosed", FakePlatform::At(0, 5, 0), FakePlatform::At(0, 8, 0), "<none>",
       true},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.files["/app/Tavimo.ini"].bytes =
        fixtures::WorkedExampleIni("/r", "/stats/s", "5", "0") +
        ":Metrics\n/m/keldrun.prom\n:End Metrics\n";
    platform.files["/r"].bytes = fixtures::kWorkedExampleReport;
    platform.missing_directories.insert("/stats");
    platform.stop_at_ms = c.stop_ms;
    bool wrote_without_lock = false;
    platform.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
      if (p.locked_files.empty() && p.files.size() > 2) wrote_without_lock = true;
      if (p.now_ms >= c.directory_comes_ms && !p.missing_directories.empty()) {
        p.missing_directories.clear();
        if (c.comes_closed) p.unwritable_directories.insert("/stats");
      }
    };
    EXPECT_EQ(RunKeldrun(platform), c.comes_closed ? 1 : 0) << c.name;
    EXPECT_EQ(platform.messages.size(), c.comes_closed ? 1u : 0u) << c.name;
    if (c.comes_closed) {
      EXPECT_LT(platform.now_ms, c.stop_ms) << c.name << ": ended without waiting for the stop";
    }
    EXPECT_FALSE(wrote_without_lock) << c.name;
    const auto statistics = platform.files.find("/stats/s");
    EXPECT_EQ(statistics == platform.files.end() ? "<none>" : statistics->second.bytes,
              c.statistics)
        << c.name;
    ASSERT_GE(platform.statuses.size(), 2u) << c.name;
    EXPECT_EQ(platform.statuses[0],
              "Keldrun wartet auf das Verzeichnis der Statistikdatei und erfasst bis dahin "
              "nichts: /stats/s.lock: No such file or directory")
        << c.name;
    ASSERT_FALSE(platform.warnings.empty()) << c.name;
    EXPECT_NE(platform.warnings[0].find("Verzeichnis der Statistikdatei fehlt"), std::string::npos)
        << platform.warnings[0];
    EXPECT_TRUE(platform.locked_files.empty()) << c.name;
  }
}

// The worked example's report and line stamped `time` instead of 11:13.
std::string At(std::string text, const char* time) {
  text.replace(text.find("11:13"), 5, time);
  return text;
}

// A lock file removed or replaced during the run (an administrator clearing
// "stale" lock files, a cleaner) is taken again at the next look, and the
// run collects on.
TEST(RunKeldrunTest, ALockFileRemovedOrReplacedIsTakenAgain) {
  const struct {
    const char* name;
    std::function<void(FakePlatform&)> spoil;
  } cases[] = {
      {"Removed", [](FakePlatform& p) { p.files.erase("/data/s.lock"); }},
      {"ReplacedByAnotherFile",
       [](FakePlatform& p) { p.files["/data/s.lock"] = FakePlatform::File{"", false, 0, 4711}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.files["/app/Tavimo.ini"].bytes =
        fixtures::WorkedExampleIni("/data/r", "/data/s", "5", "0");
    platform.files["/data/r"].bytes = fixtures::kWorkedExampleReport;
    platform.now_ms = FakePlatform::At(11, 13, 30);
    platform.stop_at_ms = FakePlatform::At(11, 15, 40);
    bool spoiled = false;
    platform.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
      if (spoiled || p.now_ms < FakePlatform::At(11, 14, 30)) return;
      spoiled = true;
      c.spoil(p);
      p.files["/data/r"].bytes = At(fixtures::kWorkedExampleReport, "11:15");
    };
    bool second_refused = false;
    platform.on_read = [&](FakePlatform& p, const std::string&) {
      std::unique_ptr<FileLock> second;
      second_refused = spoiled && p.LockFile("/data/s", &second).failure() == Failure::kHeld;
    };
    EXPECT_EQ(RunKeldrun(platform), 0);
    EXPECT_EQ(platform.files["/data/s"].bytes,
              std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine +
                  At(fixtures::kWorkedExampleLine, "11:15"));
    EXPECT_TRUE(second_refused) << "a second Keldrun is refused again";
    EXPECT_TRUE(std::any_of(platform.statuses.begin(), platform.statuses.end(),
                            [](const std::string& s) {
                              return s == "Die Sperrdatei /data/s.lock wurde entfernt oder "
                                          "ersetzt; Keldrun hat sie neu angelegt und gesperrt.";
                            }));
  }
}

// Once a second Keldrun has taken a removed lock file, the first collects
// nothing beside it, whenever it notices: between two rounds, while the
// report settles, or during the Wait pause (the report, whose line it has
// written, then goes at once, before the second can collect it too). When
// the second ends, the first takes the lock and collects again.
TEST(RunKeldrunTest, ASecondKeldrunOnARemovedLockFileStopsTheFirstFromCollecting) {
  const std::string header_and_first =
      std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine;
  const std::string second_line = At(fixtures::kWorkedExampleLine, "11:15");
  const struct {
    const char* name;
    // When the second Keldrun starts, at the end of a sleep of the first.
    std::function<bool(FakePlatform&, std::uint32_t sleep_ms)> take_over;
    const char* wait;
    bool line_before_release;  // 11:15's line written while the second holds the lock
  } cases[] = {
      {"BetweenRounds",
       [](FakePlatform& p, std::uint32_t) { return p.now_ms >= FakePlatform::At(11, 14, 30); },
       "0", false},
      {"WhileTheReportSettles",
       [](FakePlatform& p, std::uint32_t sleep_ms) {
         return sleep_ms == Limits{}.settle_ms && p.now_ms >= FakePlatform::At(11, 15, 0);
       },
       "0", false},
      {"DuringTheWaitPause",
       [&](FakePlatform& p, std::uint32_t) {
         return p.files["/data/s"].bytes == header_and_first + second_line;
       },
       "10", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.files["/app/Tavimo.ini"].bytes =
        fixtures::WorkedExampleIni("/data/r", "/data/s", "5", c.wait);
    platform.files["/data/r"].bytes = fixtures::kWorkedExampleReport;
    platform.now_ms = FakePlatform::At(11, 13, 30);
    platform.stop_at_ms = FakePlatform::At(11, 17, 40);
    std::unique_ptr<FileLock> second;
    std::string statistics_at_release;
    bool report_at_release = false;
    platform.on_sleep = [&](FakePlatform& p, std::uint32_t sleep_ms, SleepKind) {
      if (p.now_ms >= FakePlatform::At(11, 14, 20) && p.now_ms < FakePlatform::At(11, 14, 40) &&
          !p.files.count("/data/r")) {
        p.files["/data/r"].bytes = At(fixtures::kWorkedExampleReport, "11:15");
      }
      if (!second && statistics_at_release.empty() && c.take_over(p, sleep_ms)) {
        p.files.erase("/data/s.lock");
        ASSERT_TRUE(p.LockFile("/data/s", &second).ok());
      }
      if (second && p.now_ms >= FakePlatform::At(11, 16, 30)) {
        statistics_at_release = p.files["/data/s"].bytes;
        report_at_release = p.files.count("/data/r") > 0;
        second.reset();
      }
    };
    EXPECT_EQ(RunKeldrun(platform), 0);
    EXPECT_EQ(statistics_at_release,
              header_and_first + (c.line_before_release ? second_line : ""));
    EXPECT_EQ(report_at_release, !c.line_before_release)
        << "the report is left to the second Keldrun, or gone once its line is written";
    EXPECT_EQ(platform.files["/data/s"].bytes, header_and_first + second_line)
        << "collected by the first once the second has ended, never twice";
    ASSERT_GE(platform.warnings.size(), 2u);
    EXPECT_NE(platform.warnings[0].find("Die Sperrdatei /data/s.lock wurde entfernt oder ersetzt "
                                        "und kann nicht wieder gesperrt werden: /data/s.lock: "
                                        "wird schon von"),
              std::string::npos)
        << platform.warnings[0];
    EXPECT_EQ(platform.warnings.back(), "");
    EXPECT_TRUE(std::any_of(platform.statuses.begin(), platform.statuses.end(),
                            [](const std::string& s) {
                              return s.starts_with("Die Statistikdatei ist wieder gesperrt");
                            }));
  }
}

TEST(RunKeldrunTest, HoldsTheLockWhileCollectingAndReleasesItAtTheEnd) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s", "5", "0");
  platform.stop_at_ms = FakePlatform::At(0, 2, 0);
  bool held_while_sleeping = true;
  platform.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    held_while_sleeping = held_while_sleeping && p.locked_files.count("/s.lock") == 1;
  };
  EXPECT_EQ(RunKeldrun(platform), 0);
  EXPECT_TRUE(held_while_sleeping);
  EXPECT_TRUE(platform.locked_files.empty());
}

}  // namespace
}  // namespace keldrun
