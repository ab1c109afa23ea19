#include "startup/startup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/fake_platform.h"
#include "tests/fixtures/worked_example.h"

namespace keldrun {
namespace {

TEST(RunKeldrunTest, MissingConfigurationShowsMessageAfterWindowAndFails) {
  FakePlatform platform;
  EXPECT_EQ(RunKeldrun(platform), 1);
  EXPECT_TRUE(platform.window_shown);
  EXPECT_EQ(platform.messages,
            std::vector<std::string>{
                "InI - Datei Existiert nicht!!! Administrator verst\xC3\xA4ndigen!\nGesucht: "
                "/app/Tavimo.ini: No such file or directory"});
  EXPECT_EQ(platform.files.size(), 0u) << "nothing written";
  EXPECT_EQ(platform.statuses.back(),
            "Keldrun beendet (Konfiguration fehlt oder ist fehlerhaft), Exit-Status 1.");
}

// Stat naming the report (or the same file under another name) would append
// every line into the report, which then never counts as unchanged.
TEST(RunKeldrunTest, ReportAndStatisticsFileBeingOneFileIsRefused) {
  struct Case {
    const char* name;
    std::string stat;
    std::map<std::string, std::string> links;
    bool report_there = true;
  };
  const Case cases[] = {
      {"SamePath", "/data/report.txt", {}},
      {"OtherSpelling", "/data/./report.txt", {{"/data/./report.txt", "/data/report.txt"}}},
      {"Link", "/data/link.csv", {{"/data/link.csv", "/data/report.txt"}}},
      // Until the first report arrives a link to it dangles.
      {"DanglingLink", "/data/link.csv", {{"/data/link.csv", "/data/report.txt"}}, false},
      {"LinkAmongTheDirectories", "/stats/report.txt", {{"/stats", "/data"}}, false},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.files["/app/Tavimo.ini"].bytes =
        fixtures::WorkedExampleIni("/data/report.txt", c.stat, "5", "0");
    if (c.report_there) platform.files["/data/report.txt"].bytes = fixtures::kWorkedExampleReport;
    platform.links = c.links;
    EXPECT_EQ(RunKeldrun(platform), 1) << c.name;
    ASSERT_EQ(platform.messages.size(), 1u) << c.name;
    EXPECT_NE(platform.messages[0].find("\"/data/report.txt\""), std::string::npos) << c.name;
    EXPECT_NE(platform.messages[0].find("\"" + c.stat + "\""), std::string::npos) << c.name;
    EXPECT_NE(platform.messages[0].find("dieselbe Datei"), std::string::npos) << c.name;
    EXPECT_EQ(platform.files.count("/data/report.txt"), c.report_there ? 1u : 0u) << c.name;
    if (c.report_there) {
      EXPECT_EQ(platform.files["/data/report.txt"].bytes, fixtures::kWorkedExampleReport)
          << c.name;
    }
    EXPECT_EQ(platform.now_ms, 0) << c.name << ": never slept";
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

TEST(RunKeldrunTest, InvalidConfigurationFailsBeforeTheLoop) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s", "soon");
  EXPECT_EQ(RunKeldrun(platform), 1);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_NE(platform.messages[0].find("Time2Check"), std::string::npos);
  EXPECT_EQ(platform.now_ms, 0) << "never slept";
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

TEST(RunKeldrunTest, UnreadableConfigurationIsShownWithItsPath) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s");
  platform.read_errors["/app/Tavimo.ini"] = "Permission denied";
  EXPECT_EQ(RunKeldrun(platform), 1);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_NE(platform.messages[0].find("/app/Tavimo.ini: Permission denied"), std::string::npos);
  EXPECT_EQ(platform.now_ms, 0) << "never slept";
}

TEST(RunKeldrunTest, SecondStartWithTheSameConfigurationRefuses) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s", "5", "0");
  platform.files["/r"].bytes = fixtures::kWorkedExampleReport;
  platform.locked_files.insert("/app/Tavimo.ini");  // the first Keldrun, still running
  EXPECT_EQ(RunKeldrun(platform), 1);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_NE(platform.messages[0].find("/app/Tavimo.ini"), std::string::npos);
  EXPECT_NE(platform.messages[0].find("doppelt"), std::string::npos);
  EXPECT_EQ(platform.files.count("/s"), 0u) << "nothing appended";
  EXPECT_TRUE(platform.files.count("/r")) << "report left to the first Keldrun";
}

// A second copy whose Tavimo.ini is a link to the first one's (or lies in a
// directory that links to the first one's) is the same configuration.
TEST(RunKeldrunTest, SecondStartThroughALinkRefuses) {
  for (const auto& [name, link] : std::map<std::string, std::pair<std::string, std::string>>{
           {"LinkedFile", {"/app/Tavimo.ini", "/first/Tavimo.ini"}},
           {"LinkedDirectory", {"/app", "/first"}}}) {
    FakePlatform platform;
    platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s", "5", "0");
    platform.links[link.first] = link.second;
    platform.locked_files.insert("/first/Tavimo.ini");  // the first Keldrun, still running
    EXPECT_EQ(RunKeldrun(platform), 1) << name;
    ASSERT_EQ(platform.messages.size(), 1u) << name;
    EXPECT_NE(platform.messages[0].find("/app/Tavimo.ini"), std::string::npos) << name;
  }
}

TEST(RunKeldrunTest, HoldsTheLockWhileCollectingAndReleasesItAtTheEnd) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni("/r", "/s", "5", "0");
  platform.stop_at_ms = FakePlatform::At(0, 2, 0);
  bool held_while_sleeping = true;
  platform.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    held_while_sleeping = held_while_sleeping && p.locked_files.count("/app/Tavimo.ini") == 1;
  };
  EXPECT_EQ(RunKeldrun(platform), 0);
  EXPECT_TRUE(held_while_sleeping);
  EXPECT_TRUE(platform.locked_files.empty());
}

}  // namespace
}  // namespace keldrun
