#include "startup/service_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/fake_platform.h"
#include "tests/fixtures/worked_example.h"

namespace keldrun {
namespace {

// The service's waits move the fake clock; events and kept lines are recorded.
class FakeServiceHost : public ServiceHost {
 public:
  explicit FakeServiceHost(FakePlatform& platform) : platform_(platform) {}
  void Wait(std::uint32_t milliseconds, bool until_stop) override {
    platform_.SleepMilliseconds(milliseconds,
                                until_stop ? SleepKind::kStoppable : SleepKind::kUninterrupted);
  }
  void WriteEvent(EventSeverity severity, const std::string& text) override {
    events.emplace_back(severity, text);
  }
  void KeepStatus(const std::string& text) override { kept = text; }

  std::vector<std::pair<EventSeverity, std::string>> events;
  std::string kept;

 private:
  FakePlatform& platform_;
};

struct TimedReport {
  std::int64_t at_ms;
  ServiceStatusReport report;
};

// A stop during the Wait pause finishes the cycle at once: the report's line
// is written, so the report is deleted then, and the service stops well
// within the wait hint it gave, whatever Wait says.
TEST(RunKeldrunAsServiceTest, StopDuringWaitFinishesTheCycleWithCheckpoints) {
  FakePlatform platform;
  platform.files["/app/Tavimo.ini"].bytes =
      fixtures::WorkedExampleIni("/data/r", "/data/s", "5", "600");
  platform.files["/data/r"].bytes = fixtures::kWorkedExampleReport;
  FakeServiceHost host(platform);
  std::vector<TimedReport> reports;
  ServiceControl control(
      [&](const ServiceStatusReport& report) { reports.push_back({platform.now_ms, report}); },
      {});
  // The first sleep after the line is written is in the Wait pause.
  std::int64_t stopped_at = -1;
  platform.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    if (p.files.count("/data/s") && !control.StopRequested()) {
      control.HandleControl(scm::kControlStop);
      stopped_at = p.now_ms;
    }
  };

  EXPECT_EQ(RunKeldrunAsService(platform, control, host), 0);

  EXPECT_EQ(platform.files.count("/data/r"), 0u) << "the collected report is deleted";
  EXPECT_EQ(platform.files["/data/s"].bytes,
            std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine);
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports[0].report.state, scm::kStartPending);
  EXPECT_EQ(reports[1].report.state, scm::kRunning);
  EXPECT_EQ(reports.back().report,
            (ServiceStatusReport{scm::kStopped, 0, scm::kNoError, 0, 0, 0}));
  // From the stop to the end every report comes within the wait hint of
  // the one before; the 600 s pause is not waited out.
  std::uint32_t checkpoint = 0;
  for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
    const ServiceStatusReport& report = reports[i].report;
    EXPECT_EQ(report.state, scm::kStopPending);
    EXPECT_EQ(report.checkpoint, ++checkpoint);
    EXPECT_LE(reports[i + 1].at_ms - reports[i].at_ms, report.wait_hint_ms);
  }
  ASSERT_GE(stopped_at, 0);
  EXPECT_LE(reports.back().at_ms - stopped_at, 1000);

  EXPECT_FALSE(platform.window_shown);
  EXPECT_TRUE(platform.messages.empty());
  ASSERT_GE(host.events.size(), 3u);
  EXPECT_EQ(host.events.front().first, EventSeverity::kInformation);
  EXPECT_NE(host.events.front().second.find("gestartet. Wartet auf den Bericht /data/r"),
            std::string::npos);
  const std::pair<EventSeverity, std::string> stop_line = {
      EventSeverity::kInformation, "Keldrun beendet (Dienst angehalten), Exit-Status 0."};
  EXPECT_EQ(host.events.back(), stop_line);
  EXPECT_EQ(host.kept, stop_line.second) << "what the Start-menu entry shows";
}

// Nobody would see a dialog: the reason goes to the event log, and the
// manager gets the exit status as the service's own exit code.
TEST(RunKeldrunAsServiceTest, ConfigurationProblemEndsTheServiceWithoutADialog) {
  struct Case {
    const char* name;
    const char* ini;  // nullptr: no Tavimo.ini
    bool locked;
    const char* logged;
  };
  const Case cases[] = {
      {"Missing", nullptr, false, "InI - Datei Existiert nicht"},
      {"Invalid", "invalid", false, "Time2Check"},
      {"InUse", "valid", true, "/data/s.lock: wird schon von einem anderen laufenden Programm verwendet"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    if (c.ini != nullptr) {
      platform.files["/app/Tavimo.ini"].bytes = fixtures::WorkedExampleIni(
          "/data/r", "/data/s", std::string(c.ini) == "invalid" ? "soon" : "5", "0");
    }
    if (c.locked) platform.locked_files.insert("/data/s.lock");
    FakeServiceHost host(platform);
    std::vector<ServiceStatusReport> reports;
    ServiceControl control([&](const ServiceStatusReport& report) { reports.push_back(report); },
                           {});

    EXPECT_EQ(RunKeldrunAsService(platform, control, host), 1) << c.name;

    EXPECT_TRUE(platform.messages.empty()) << c.name;
    EXPECT_FALSE(platform.window_shown) << c.name;
    ASSERT_EQ(host.events.size(), 2u) << c.name;
    EXPECT_EQ(host.events[0].first, EventSeverity::kError) << c.name;
    EXPECT_NE(host.events[0].second.find(c.logged), std::string::npos) << host.events[0].second;
    EXPECT_EQ(host.events[1].first, EventSeverity::kError) << c.name;
    EXPECT_NE(host.events[1].second.find("Exit-Status 1."), std::string::npos) << c.name;
    ASSERT_FALSE(reports.empty()) << c.name;
    EXPECT_EQ(reports.back(),
              (ServiceStatusReport{scm::kStopped, 0, scm::kErrorServiceSpecificError, 1, 0, 0}))
        << c.name;
  }
}

}  // namespace
}  // namespace keldrun
