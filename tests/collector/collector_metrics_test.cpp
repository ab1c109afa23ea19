#include "collector/collector_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "collector/polling_loop.h"
#include "collector/process_report.h"
#include "keldrun_version.h"
#include "testsupport/fake_platform.h"
#include "tests/fixtures/worked_example.h"

namespace keldrun {
namespace {

constexpr char kReport[] = "/logs/report.txt";
constexpr char kStat[] = "/stat/s.csv";
constexpr char kMetrics[] = "/node/keldrun.prom";

using T = FakePlatform;

class CollectorMetricsTest : public ::testing::Test {
 protected:
  CollectorMetricsTest() {
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat, 5000, 0);
    state_.settings.Metrics = {kMetrics};
    platform_.now_ms = T::At(11, 13, 30);
    platform_.files[kReport].bytes = fixtures::kWorkedExampleReport;
  }

  // Runs the loop until `until` (ms of the day).
  void RunUntil(std::int64_t until) {
    platform_.stop_at_ms = until;
    RunPollingLoop(state_, platform_);
  }

  std::size_t Count(const std::string& event) const {
    return static_cast<std::size_t>(
        std::count(platform_.trace.begin(), platform_.trace.end(), event));
  }

  bool Has(const std::string& line) const {
    const auto file = platform_.files.find(kMetrics);
    return file != platform_.files.end() &&
           file->second.bytes.find("\n" + line + "\n") != std::string::npos;
  }

  FakePlatform platform_;
  RunState state_;
};

// The whole file of the worked example, against the fixture shared with the
// end-to-end tests; written at the start and after every round.
TEST_F(CollectorMetricsTest, WorkedExampleGivesTheFixtureFileAfterTheCycle) {
  platform_.on_sleep = [](FakePlatform& p, std::uint32_t, SleepKind) {
    // Before the first round ends the file shows a run without any report.
    if (p.now_ms == T::At(11, 14, 0) && p.files.count(kMetrics)) {
      EXPECT_EQ(p.files[kMetrics].bytes.find("keldrun_licenses"), std::string::npos);
      EXPECT_NE(p.files[kMetrics].bytes.find("keldrun_reports_collected_total 0\n"),
                std::string::npos);
    }
  };
  // The round at 11:14:05 takes the report once it has settled for a second.
  RunUntil(T::At(11, 14, 7));

  const std::int64_t start = 1209513600 + T::At(11, 13, 30) / 1000;
  const std::int64_t collected = 1209513600 + (T::At(11, 14, 5) + Limits{}.settle_ms) / 1000;
  EXPECT_EQ(platform_.files[kMetrics].bytes,
            fixtures::WorkedExampleMetrics(KELDRUN_VERSION, start, collected));
  EXPECT_EQ(Count(std::string("replace ") + kMetrics), 2u);
  EXPECT_EQ(platform_.files.count(kReport), 0u);

  // The figures stay until the next report; the counter does not move. The
  // loop, entered again, writes at its start and after each of three rounds.
  RunUntil(T::At(11, 17, 30));
  EXPECT_EQ(Count(std::string("replace ") + kMetrics), 6u);
  EXPECT_TRUE(Has("keldrun_licenses_in_use{feature=\"featA\"} 2"));
  EXPECT_TRUE(Has("keldrun_reports_collected_total 1"));
}

TEST_F(CollectorMetricsTest, WithoutTheSectionNoFileIsWritten) {
  state_.settings.Metrics.clear();
  RunUntil(T::At(11, 16, 6));
  EXPECT_EQ(std::count_if(platform_.trace.begin(), platform_.trace.end(),
                          [](const std::string& e) { return e.rfind("replace ", 0) == 0; }),
            0);
  EXPECT_EQ(platform_.files[kStat].bytes,
            std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine);
}

// A metrics file that cannot be written costs no report, and says so once
// while it lasts and once when it is mended.
TEST_F(CollectorMetricsTest, WriteFailureCostsNoReportAndIsShownOnce) {
  platform_.replace_errors[kMetrics] = "Permission denied";
  RunUntil(T::At(11, 17, 30));
  EXPECT_EQ(platform_.files[kStat].bytes,
            std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine);
  EXPECT_EQ(platform_.files.count(kReport), 0u);
  const auto shown = [&](const std::string& start) {
    return std::count_if(platform_.statuses.begin(), platform_.statuses.end(),
                         [&](const std::string& s) { return s.rfind(start, 0) == 0; });
  };
  EXPECT_EQ(shown("Metrikdatei kann nicht geschrieben werden: /node/keldrun.prom: Permission "
                  "denied."),
            1);

  platform_.replace_errors.clear();
  RunUntil(T::At(11, 19, 30));
  EXPECT_EQ(shown("Metrikdatei wieder geschrieben: /node/keldrun.prom"), 1);
  EXPECT_TRUE(Has("keldrun_failures_total{kind=\"metrics_unwritable\"} 5"));  // start + 4 rounds
  EXPECT_TRUE(Has("keldrun_reports_collected_total 1"));
}

// A link put at the metrics path during the run, to the report: replacing
// the metrics file would rename the report away. It is not written while
// that lasts, which is said once, and the report is collected.
TEST_F(CollectorMetricsTest, AMetricsPathLeadingToTheReportIsNotReplaced) {
  platform_.files.erase(kReport);
  std::size_t replaced_before_link = 0;
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    if (p.now_ms < T::At(11, 14, 30) || p.links.count(kMetrics)) return;
    replaced_before_link = Count(std::string("replace ") + kMetrics);
    p.links[kMetrics] = kReport;
    p.files[kReport].bytes = fixtures::kWorkedExampleReport;
  };
  RunUntil(T::At(11, 17, 30));
  EXPECT_EQ(Count(std::string("replace ") + kMetrics), replaced_before_link);
  EXPECT_EQ(platform_.files[kStat].bytes,
            std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine);
  EXPECT_EQ(std::count_if(platform_.statuses.begin(), platform_.statuses.end(),
                          [](const std::string& s) {
                            return s.starts_with(
                                "Metrikdatei kann nicht geschrieben werden: Metrikdatei "
                                "(Metrics) \"/node/keldrun.prom\" und Bericht (Log) "
                                "\"/logs/report.txt\" sind dieselbe Datei");
                          }),
            1);
}

TEST_F(CollectorMetricsTest, FailuresAndWarningsAreCountedByKind) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> fault;
    std::string line;
  };
  const Case cases[] = {
      {"statistics unwritable",
       [](FakePlatform& p) { p.append_errors[kStat] = "No space left on device"; },
       "keldrun_failures_total{kind=\"statistics_unwritable\"} 3"},
      {"report unreadable", [](FakePlatform& p) { p.read_errors[kReport] = "Input/output error"; },
       "keldrun_failures_total{kind=\"report_unreadable\"} 3"},
      {"report not deleted", [](FakePlatform& p) { p.files[kReport].read_only = true; },
       "keldrun_failures_total{kind=\"report_not_deleted\"} 3"},
      {"statistics directory missing", [](FakePlatform& p) { p.missing_directories = {"/stat"}; },
       "keldrun_setup_warning{kind=\"statistics_directory_unusable\"} 1"},
      {"no ordinary file at the Log path",
       [](FakePlatform& p) {
         p.files.erase(kReport);
         p.devices.insert(kReport);
       },
       "keldrun_setup_warning{kind=\"report_not_ordinary\"} 1"},
  };
  for (const Case& c : cases) {
    platform_ = FakePlatform();
    platform_.now_ms = T::At(11, 13, 30);
    platform_.files[kReport].bytes = fixtures::kWorkedExampleReport;
    state_ = RunState();
    state_.settings = fixtures::WorkedExampleSettings(kReport, kStat, 5000, 0);
    state_.settings.Metrics = {kMetrics};
    c.fault(platform_);
    // Three rounds; each one that finds the report waits a second for it to
    // settle, which moves the next round by a second.
    RunUntil(T::At(11, 16, 30));
    EXPECT_TRUE(Has(c.line)) << c.name << ":\n" << platform_.files[kMetrics].bytes;
  }
}

// A warning about what the latest report showed stands until a report
// without the finding comes, and so does its gauge: rounds without a report
// and a setup warning coming and going leave it as it is.
TEST_F(CollectorMetricsTest, AReportFindingKeepsItsGaugeWhileItStands) {
  const std::string capitals = [] {
    std::string report = fixtures::kWorkedExampleReport;
    const std::size_t host = report.find("muc0815");
    report.replace(host, 7, "MUC0815");
    return report;
  }();
  platform_.files[kReport].bytes = capitals;
  RunUntil(T::At(11, 14, 7));
  ASSERT_EQ(platform_.warnings.size(), 1u);
  EXPECT_TRUE(Has("keldrun_setup_warning{kind=\"report_miscounts\"} 1"));

  // Two rounds without a report, the second (at 11:16:07, the loop started
  // anew at 11:14:07) with the report's directory gone.
  platform_.on_sleep = [](FakePlatform& p, std::uint32_t, SleepKind) {
    if (p.now_ms >= T::At(11, 15, 30)) p.missing_directories = {"/logs"};
  };
  RunUntil(T::At(11, 16, 10));
  EXPECT_TRUE(Has("keldrun_setup_warning{kind=\"report_directory_missing\"} 1"));
  EXPECT_TRUE(Has("keldrun_setup_warning{kind=\"report_miscounts\"} 1"))
      << platform_.files[kMetrics].bytes;
  EXPECT_NE(platform_.warnings.back().find("MUC0815"), std::string::npos)
      << "the finding still stands";

  // The directory is back and a report without the finding comes.
  platform_.on_sleep = nullptr;
  platform_.missing_directories.clear();
  std::string clean = fixtures::kWorkedExampleReport;
  clean.replace(clean.find("11:13"), 5, "11:16");
  platform_.files[kReport].bytes = clean;
  RunUntil(T::At(11, 17, 30));
  EXPECT_TRUE(Has("keldrun_setup_warning{kind=\"report_miscounts\"} 0"));
  EXPECT_TRUE(Has("keldrun_setup_warning{kind=\"report_directory_missing\"} 0"));
  EXPECT_EQ(platform_.warnings.back(), "");
}

TEST(NoteCollectedTest, ReadsTheReportTimeWithTheLocalOffsetAndSkipsUnknownFigures) {
  RunState state;
  state.settings = fixtures::WorkedExampleSettings("/r", "/s");
  StatRecord record = MakeRecord(3, 2);
  record[RecordLayout::kDate] = std::string("4/30/2008");
  record[RecordLayout::kTime] = std::string("11:13");
  const RecordLayout layout(3, 2);
  record[layout.Block(0) + RecordLayout::kName] = std::string("featA");
  record[layout.Block(0) + RecordLayout::kTotal] = std::string("1O");  // letter O
  record[layout.Block(0) + RecordLayout::kInUse] = std::string("4");
  record[layout.Users(0, 1)] = std::uint64_t{4};
  // featB: no heading, the block keeps its counts.
  LocalTime collected{1209557580 - 7200, 2008, 4, 30, 12, 13, 0};  // local 12:13, UTC 10:13

  NoteCollected(state, record, collected);
  const MetricsFigures& m = state.metrics;
  EXPECT_EQ(m.reports_collected, 1u);
  EXPECT_EQ(m.collected_seconds, 1209557580 - 7200);
  EXPECT_EQ(m.report_timestamp_seconds, 1209553980 - 7200);  // 11:13 local
  ASSERT_EQ(m.features.size(), 2u);
  EXPECT_TRUE(m.features[0].reported);
  EXPECT_EQ(m.features[0].issued, std::nullopt);
  EXPECT_EQ(m.features[0].in_use, 4u);
  EXPECT_EQ(m.features[0].users, (std::vector<std::uint64_t>{0, 4}));
  EXPECT_FALSE(m.features[1].reported);
  EXPECT_EQ(m.features[1].name, "featB");
}

}  // namespace
}  // namespace keldrun
