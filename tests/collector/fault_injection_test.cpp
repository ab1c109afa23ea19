// Faults injected through the fake platform while the polling loop runs: each
// must be shown with the path, leave no partial or doubled line, never delete
// a report unread, and heal by itself once the fault is gone.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "collector/polling_loop.h"
#include "tests/fixtures/worked_example.h"
#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

using fixtures::kWorkedExampleHeader;
using fixtures::kWorkedExampleLine;
using fixtures::kWorkedExampleReport;
using T = FakePlatform;

// Paths for the report and the statistics file; each expected fault text starts with one of these
// paths.
constexpr char kReport[] = "/logs/report.txt";
constexpr char kStat[] = "/stats/statistics.csv";

// Returns the text with its first "11:13" turned into "11:14", giving a report or line of a later
// minute; the text must contain "11:13", since std::string::replace throws std::out_of_range when
// find returns npos.
std::string At1114(std::string text) {
  text.replace(text.find("11:13"), 5, "11:14");
  return text;
}

// One fault: inject sets it up before the loop starts, heal removes it, shown must appear in a
// status while it lasts, and statistics is the exact final content of the statistics file, which
// by default is the header plus the one line.
struct FaultCase {
  const char* name;
  std::function<void(FakePlatform&)> inject;
  std::function<void(FakePlatform&)> heal;
  std::string shown;  // expected in some status while the fault lasts
  std::string statistics = std::string(kWorkedExampleHeader) + kWorkedExampleLine;
  // Called at every Wait pause while the fault lasts.
  std::function<void(FakePlatform&)> during_wait = nullptr;
  // Lets gtest print a case by its name instead of its bytes.
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {};

// The loop runs from 10:00:30 to 10:08:00; the fault lasts until the first sleep at or after
// 10:04:00, which leaves several minutes both to show it and to heal.
TEST_P(FaultInjectionTest, ShownWithPathNothingLostAndHealsByItself) {
  const FaultCase& c = GetParam();
  RunState state;
  state.settings = fixtures::WorkedExampleSettings(kReport, kStat);

  FakePlatform platform;
  platform.now_ms = T::At(10, 0, 30);
  platform.stop_at_ms = T::At(10, 8, 0);
  platform.files[kReport].bytes = kWorkedExampleReport;
  c.inject(platform);
  bool healed = false;
  std::size_t statuses_while_faulty = 0;
  platform.on_sleep = [&](FakePlatform& p, std::uint32_t milliseconds, SleepKind) {
    // The Wait pause is recognised only by its length, so any other sleep of the same length would
    // also count as one.
    const bool wait_pause = milliseconds == state.settings.wait_pause_ms;
    if (!healed && wait_pause && c.during_wait) c.during_wait(p);
    if (!healed && p.now_ms >= T::At(10, 4, 0)) {
      c.heal(p);
      healed = true;
      // Only statuses issued before the heal are searched, so a status shown after healing cannot
      // satisfy the check.
      statuses_while_faulty = p.statuses.size();
    }
  };
  RunPollingLoop(state, platform);

  ASSERT_TRUE(healed);
  bool shown = false;
  for (std::size_t i = 0; i < statuses_while_faulty; ++i) {
    shown = shown || platform.statuses[i].find(c.shown) != std::string::npos;
  }
  EXPECT_TRUE(shown) << "no status while the fault lasted contains: " << c.shown;
  // An exact match rules out both a partial line and a line written twice.
  EXPECT_EQ(platform.files[kStat].bytes, c.statistics);
  // The report must be gone by the end, so it was collected once the fault cleared and was not
  // deleted unread while the fault lasted.
  EXPECT_EQ(platform.files.count(kReport), 0u) << "collected once the fault was gone";
}

// The final lambda names each instance after its case, so a failure names the fault.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultInjectionTest,
    ::testing::Values(
        FaultCase{"StatisticsDirectoryMissing",
                  [](T& p) { p.append_errors[kStat] = "No such file or directory"; },
                  [](T& p) { p.append_errors.clear(); },
                  "/stats/statistics.csv: No such file or directory"},
        FaultCase{
            "StatisticsFileReadOnly", [](T& p) { p.append_errors[kStat] = "Permission denied"; },
            [](T& p) { p.append_errors.clear(); }, "/stats/statistics.csv: Permission denied"},
        FaultCase{"DiskFull", [](T& p) { p.append_errors[kStat] = "No space left on device"; },
                  [](T& p) { p.append_errors.clear(); },
                  "/stats/statistics.csv: No space left on device"},
        FaultCase{"ReportVanishesBetweenLookupAndRead",
                  [](T& p) { p.read_errors[kReport] = "No such file or directory"; },
                  [](T& p) { p.read_errors.clear(); },
                  "Bericht kann nicht gelesen werden: /logs/report.txt: No such file"},
        FaultCase{"ReportReadOnlySoTheDeleteIsRefused",
                  [](T& p) { p.files[kReport].read_only = true; },
                  [](T& p) { p.files[kReport].read_only = false; },
                  "/logs/report.txt: Datei ist schreibgesch\xC3\xBCtzt"},
        FaultCase{
            "ReportReplacedDuringTheWait", [](T&) {}, [](T&) {}, "neu geschrieben",
            std::string(kWorkedExampleHeader) + kWorkedExampleLine + At1114(kWorkedExampleLine),
            [](T& p) {
              // The producer writes its next report during the pause;
              // rewriting it with the same bytes is no change.
              p.files[kReport].bytes = At1114(kWorkedExampleReport);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keldrun
