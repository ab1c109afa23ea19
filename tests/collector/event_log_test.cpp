#include "collector/event_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/fake_platform.h"
#include "startup/startup.h"
#include "tests/fixtures/worked_example.h"

namespace keldrun {
namespace {

class EventRecordingPlatform : public FakePlatform {
 public:
  void LogEvent(EventSeverity severity, const std::string& text) override {
    events.emplace_back(severity, text);
  }
  // The events of `severity` whose text contains `part`.
  std::size_t Count(EventSeverity severity, const std::string& part) const {
    std::size_t count = 0;
    for (const auto& [logged, text] : events) {
      if (logged == severity && text.find(part) != std::string::npos) ++count;
    }
    return count;
  }
  std::vector<std::pair<EventSeverity, std::string>> events;
};

// The worked example's report with its time set to the fake clock's minute,
// so that every minute's report is a report of its own.
std::string ReportOfTheMinute(const FakePlatform& fake) {
  std::string report = fixtures::kWorkedExampleReport;
  const std::string stamp = "4/30/2008 11:13";
  const std::int64_t minute = fake.now_ms / 60000;
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(minute / 60 % 24),
                static_cast<int>(minute % 60));
  report.replace(report.find(stamp) + stamp.size() - 5, 5, time);
  return report;
}

// A producer that writes a fresh report whenever the last one is gone, so a
// report is collected every minute the statistics file can be written.
void WriteReportsEveryMinute(EventRecordingPlatform& platform) {
  platform.files["/app/Tavimo.ini"].bytes =
      fixtures::WorkedExampleIni("/data/r", "/data/s", "5", "0");
  platform.files["/data/r"].bytes = ReportOfTheMinute(platform);
  platform.on_sleep = [](FakePlatform& fake, std::uint32_t, SleepKind) {
    if (!fake.files.count("/data/r")) fake.files["/data/r"].bytes = ReportOfTheMinute(fake);
  };
}

// A full disk for five minutes, then collection each minute: one error line,
// one line when it works again, not one a minute.
TEST(EventLogTest, AFaultIsLoggedOnceAndItsEndOnce) {
  EventRecordingPlatform platform;
  WriteReportsEveryMinute(platform);
  platform.append_errors["/data/s"] = "No space left on device";
  const auto producer = platform.on_sleep;
  platform.on_sleep = [producer](FakePlatform& fake, std::uint32_t milliseconds, SleepKind kind) {
    if (fake.now_ms >= FakePlatform::At(0, 6, 0)) fake.append_errors.clear();
    producer(fake, milliseconds, kind);
  };
  platform.stop_at_ms = FakePlatform::At(0, 12, 0);

  EXPECT_EQ(RunKeldrun(platform), 0);

  EXPECT_EQ(platform.Count(EventSeverity::kError, "No space left on device"), 1u);
  const std::size_t collected = platform.Count(EventSeverity::kInformation, "erfasst in /data/s");
  EXPECT_EQ(collected, 1u);
  std::size_t lines = 0;
  for (char c : platform.files["/data/s"].bytes) lines += c == '\n';
  EXPECT_GE(lines, 4u) << "several reports were collected after the fault";
  EXPECT_EQ(platform.events.back(),
            std::make_pair(EventSeverity::kInformation,
                           std::string("Keldrun beendet (Test), Exit-Status 0.")));
}

TEST(EventLogTest, SetupWarningIsLoggedWhenItChanges) {
  EventRecordingPlatform platform;
  WriteReportsEveryMinute(platform);
  platform.missing_directories.insert("/data");
  const auto producer = platform.on_sleep;
  platform.on_sleep = [producer](FakePlatform& fake, std::uint32_t milliseconds, SleepKind kind) {
    if (fake.now_ms >= FakePlatform::At(0, 5, 0)) fake.missing_directories.clear();
    producer(fake, milliseconds, kind);
  };
  platform.stop_at_ms = FakePlatform::At(0, 8, 0);

  EXPECT_EQ(RunKeldrun(platform), 0);

  EXPECT_EQ(platform.Count(EventSeverity::kWarning, "Warnung: Verzeichnis des Berichts fehlt"),
            1u);
  EXPECT_EQ(platform.Count(EventSeverity::kInformation, "Warnung behoben."), 1u);
}

// Five hours without a report: the two-hour rule gives one warning.
TEST(EventLogTest, LongSilenceIsOneWarning) {
  EventRecordingPlatform platform;
  platform.files["/app/Tavimo.ini"].bytes =
      fixtures::WorkedExampleIni("/data/r", "/data/s", "5", "0");
  platform.stop_at_ms = FakePlatform::At(5, 0, 0);

  EXPECT_EQ(RunKeldrun(platform), 0);

  EXPECT_EQ(platform.Count(EventSeverity::kWarning, "Seit 2 Stunden kein Bericht"), 1u);
  EXPECT_EQ(platform.events.size(), 3u) << "start, silence, stop";
}

}  // namespace
}  // namespace keldrun
