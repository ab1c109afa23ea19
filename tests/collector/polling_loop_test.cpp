/*
 * Runs RunPollingLoop against the fake platform's simulated clock, with each test setting a start
 * time and a stop time and often an on_sleep hook that changes the fake world while the loop runs.
 * The tests cover when the loop looks for the report, collecting a report and deleting it, ending
 * at a stop request, a floor on how often it looks at the clock, warnings about setups that cannot
 * collect, things at the Log path that are no ordinary file, and the silence messages. Lookup
 * times come from trace entries of the form "exists <path>@<ms>", which Lookups parses. Each case
 * that loops resets the platform and, where it changes settings, the run state too.
 */
#include "collector/polling_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "collector/process_report.h"
#include "tests/fixtures/worked_example.h"
#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

constexpr char kReport[] = "/logs/report.txt";

class PollingLoopTest : public ::testing::Test {
 protected:
  PollingLoopTest() {
    // The 5000 here is what puts every expected lookup in the timing test five seconds after the
    // minute turns.
    state_.settings = fixtures::WorkedExampleSettings(kReport, "/s.csv", 5000, 0);
  }

  // Times (ms of the day) at which the loop looked for the report.
  std::vector<std::int64_t> Lookups() const {
    std::vector<std::int64_t> times;
    // rfind(prefix, 0) == 0 is a starts-with test, and the digits after the prefix are the time in
    // milliseconds.
    const std::string prefix = std::string("exists ") + kReport + "@";
    for (const std::string& event : platform_.trace) {
      if (event.rfind(prefix, 0) == 0) times.push_back(std::stoll(event.substr(prefix.size())));
    }
    return times;
  }

  FakePlatform platform_;
  RunState state_;
};

using T = FakePlatform;

// Worked example: a start at 10:17:30 gives a first lookup at 10:18:05, the next minute plus the
// five-second pause. A start exactly at 11:00:00 does not count that minute as turned, so its
// first lookup is at 11:01:05. Hours past 24 show that the fake clock runs on past midnight.
TEST_F(PollingLoopTest, LooksOnePauseAfterEachMinuteTurns) {
  struct TimingCase {
    std::int64_t start;
    std::vector<std::int64_t> lookups;
  };
  const TimingCase cases[] = {
      {T::At(10, 17, 30), {T::At(10, 18, 5), T::At(10, 19, 5), T::At(10, 20, 5)}},
      {T::At(10, 59, 10), {T::At(11, 0, 5), T::At(11, 1, 5), T::At(11, 2, 5)}},
      {T::At(11, 0, 0), {T::At(11, 1, 5), T::At(11, 2, 5), T::At(11, 3, 5)}},
      {T::At(23, 59, 58), {T::At(24, 0, 8), T::At(24, 1, 8), T::At(24, 2, 8)}},
  };
  for (const TimingCase& c : cases) {
    // Only the platform is fresh for each case; state_ carries over from one case to the next.
    platform_ = FakePlatform();
    platform_.now_ms = c.start;
    // Stopping one millisecond after the last expected lookup lets exactly the listed lookups
    // happen.
    platform_.stop_at_ms = c.lookups.back() + 1;
    RunPollingLoop(state_, platform_);
    EXPECT_EQ(Lookups(), c.lookups) << "round started at " << c.start;
  }
}

TEST_F(PollingLoopTest, CollectsAReportAndGoesOn) {
  platform_.now_ms = T::At(11, 13, 30);
  platform_.files[kReport].bytes = fixtures::kWorkedExampleReport;
  platform_.stop_at_ms = T::At(11, 16, 30);
  state_.HeaderWritten = true;  // the loop starts every run without a header
  RunPollingLoop(state_, platform_);

  EXPECT_EQ(platform_.files["/s.csv"].bytes,
            std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine);
  EXPECT_EQ(platform_.files.count(kReport), 0u);
  // From 11:13:30 to 11:16:30 the lookups are at 11:14:05, 11:15:05 and 11:16:05, and the first
  // one collects the report.
  EXPECT_EQ(Lookups().size(), 3u);
}

TEST_F(PollingLoopTest, DirectoryAtTheLogPathIsNoReport) {
  platform_.now_ms = T::At(8, 0, 0);
  // A directory at the report path is neither collected nor mentioned in a status, and no
  // statistics file is created.
  platform_.directories.insert(kReport);
  platform_.stop_at_ms = T::At(8, 3, 0);
  RunPollingLoop(state_, platform_);
  EXPECT_EQ(platform_.files.count("/s.csv"), 0u);
  EXPECT_TRUE(platform_.statuses.empty());
}

// A stop during the Wait pause ends it at once and says so: the report's
// line is written, so the report goes now instead of at the pause's end.
TEST_F(PollingLoopTest, StopEndsTheLoopButNeverACycle) {
  platform_.now_ms = T::At(11, 13, 55);
  platform_.files[kReport].bytes = fixtures::kWorkedExampleReport;
  state_.settings.wait_pause_ms = 30000;
  // The 11:14:36 in the expected status is the lookup at 11:14:05 plus the settling pause plus the
  // 30 s Wait pause; the stop falls 10 s into that pause.
  const std::int64_t stop = T::At(11, 14, 5) + Limits{}.settle_ms + 10000;  // 10 s into the pause
  platform_.stop_at_ms = stop;
  RunPollingLoop(state_, platform_);
  EXPECT_EQ(platform_.files.count(kReport), 0u) << "the cycle finished with the delete";
  // The clock stands at the stop time itself, so the loop did not sleep out the rest of the pause.
  EXPECT_EQ(platform_.now_ms, stop) << "and the loop ended right after it";
  ASSERT_GE(platform_.statuses.size(), 2u);
  // The stop notice is the status before last and the collection notice is the last, so the loop
  // says it is stopping before it finishes the cycle.
  EXPECT_EQ(platform_.statuses[platform_.statuses.size() - 2],
            "Beenden angefordert (Test): der Bericht ist erfasst und wird deshalb jetzt "
            "gel\xC3\xB6scht, wenn er unver\xC3\xA4ndert ist, statt um 11:14:36.");
  EXPECT_NE(platform_.statuses.back().find("erfasst in /s.csv"), std::string::npos);
}

// Looking at the clock more often than ten times a second shows nothing
// new and costs a core's share while idle.
TEST_F(PollingLoopTest, ZeroPauseStillSleepsBetweenLooksAtTheClock) {
  state_.settings.poll_pause_ms = 0;
  // Starting 50 ms before the minute with no poll pause, the lookup comes one 100 ms clock look
  // after the minute turns, at 9:01:00.050. From 9:00:59.950 to 9:01:01 is 1050 ms, which takes
  // eleven 100 ms sleeps, and no 1 ms sleep is ever used.
  platform_.now_ms = T::At(9, 0, 59, 950);
  platform_.stop_at_ms = T::At(9, 1, 1);
  RunPollingLoop(state_, platform_);
  EXPECT_EQ(Lookups(), (std::vector<std::int64_t>{T::At(9, 1, 0, 50)}));
  EXPECT_EQ(std::count(platform_.trace.begin(), platform_.trace.end(), "sleep 1"), 0);
  EXPECT_EQ(std::count(platform_.trace.begin(), platform_.trace.end(), "sleep 100"), 11)
      << "from 9:00:59.950 to the stop at 9:01:01";
}

// Setups that keep Keldrun from collecting without stopping it: warned about
// at start, and the warning goes once the setup is mended (a directory may
// appear later).
TEST_F(PollingLoopTest, SetupProblemsAreWarnedAboutUntilMended) {
  // spoil breaks the setup before the run and mend repairs it during the run; warning is a
  // substring expected in the first warning.
  struct Case {
    const char* name;
    std::function<void(FakePlatform&, RunState&)> spoil, mend;
    const char* warning;
  };
  const Case cases[] = {
      {"OneFeature", [](FakePlatform&, RunState& s) { s.settings.Feature = {"featA"}; },
       [](FakePlatform&, RunState& s) {
         s.settings.Feature = {"featA", "featB"};
       },
       "Nur ein Feature konfiguriert: es wird nichts gez\xC3\xA4hlt"},
      {"LogDirectoryMissing",
       [](FakePlatform& p, RunState&) { p.missing_directories.insert("/logs"); },
       [](FakePlatform& p, RunState&) { p.missing_directories.clear(); },
       "Verzeichnis des Berichts fehlt: /logs: No such file or directory"},
      {"StatDirectoryMissing",
       [](FakePlatform& p, RunState&) { p.missing_directories.insert("/stats"); },
       [](FakePlatform& p, RunState&) { p.missing_directories.clear(); },
       "Verzeichnis der Statistikdatei fehlt: /stats: No such file or directory"},
      {"StatDirectoryReadOnly",
       [](FakePlatform& p, RunState&) { p.unwritable_directories.insert("/stats"); },
       [](FakePlatform& p, RunState&) { p.unwritable_directories.clear(); },
       "Keldrun darf im Verzeichnis der Statistikdatei nicht schreiben: /stats: Permission "
       "denied"},
  };
  for (const Case& c : cases) {
    platform_ = FakePlatform();
    state_ = RunState();
    // Settings are rebuilt for each case because OneFeature changes them in state_.
    state_.settings = fixtures::WorkedExampleSettings(kReport, "/stats/s.csv", 5000, 0);
    c.spoil(platform_, state_);
    platform_.now_ms = T::At(8, 0, 30);
    platform_.stop_at_ms = T::At(8, 10, 0);
    // mend runs at every sleep from 8:05 on, so each case repeats it harmlessly once the setup is
    // whole.
    platform_.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
      if (p.now_ms >= T::At(8, 5, 0)) c.mend(p, state_);
    };
    RunPollingLoop(state_, platform_);
    ASSERT_EQ(platform_.warnings.size(), 2u) << c.name << ": shown once, removed once";
    EXPECT_NE(platform_.warnings[0].find(c.warning), std::string::npos)
        << c.name << ": " << platform_.warnings[0];
    // An empty warning is how a standing warning is removed.
    EXPECT_EQ(platform_.warnings[1], "") << c.name;
  }
}

TEST_F(PollingLoopTest, SoundSetupGivesNoWarning) {
  platform_.now_ms = T::At(8, 0, 0);
  platform_.stop_at_ms = T::At(8, 3, 0);
  RunPollingLoop(state_, platform_);
  EXPECT_TRUE(platform_.warnings.empty());
}

// Whatever sits at the Log path and is no ordinary file of its own is never
// read; a standing warning names it from the first round until a report
// takes its place, and the silence message does not call it nothing.
TEST_F(PollingLoopTest, WhatIsNoOrdinaryFileAtTheLogPathIsNamedFromTheFirstRound) {
  // Each case puts something other than an ordinary file at the report path, and named is the part
  // of the warning that says what it is.
  const struct {
    const char* name;
    std::function<void(FakePlatform&)> put;
    const char* named;
  } cases[] = {
      {"Directory", [](FakePlatform& p) { p.directories.insert(kReport); },
       "/logs/report.txt: Is a directory"},
      {"FifoOrDevice", [](FakePlatform& p) { p.devices.insert(kReport); },
       "/logs/report.txt: ist keine gew\xC3\xB6hnliche Datei"},
      {"LinkToAReport",
       [](FakePlatform& p) {
         // The link's target is a readable report; the test later checks that this target is never
         // read.
         p.files["/private/r.txt"].bytes = fixtures::kWorkedExampleReport;
         p.links[kReport] = "/private/r.txt";
       },
       "/logs/report.txt: ist ein Link"},
      {"LinkToADevice",
       [](FakePlatform& p) {
         p.devices.insert("/dev/zero");
         p.links[kReport] = "/dev/zero";
       },
       "/logs/report.txt: ist ein Link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_ = FakePlatform();
    state_ = RunState();
    state_.settings = fixtures::WorkedExampleSettings(kReport, "/s.csv", 5000, 0);
    c.put(platform_);
    platform_.now_ms = T::At(8, 0, 30);
    // The run lasts past the two-hour silence from 8:00:30 and past 10:30, when a real report
    // replaces the odd object.
    platform_.stop_at_ms = T::At(10, 40, 0);
    std::size_t warnings_after_first_round = 0;
    platform_.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
      // This keeps checking until the count is non-zero, so it records the warnings standing at
      // the first sleep at or after 8:01:30 that has any.
      if (p.now_ms >= T::At(8, 1, 30) && warnings_after_first_round == 0) {
        warnings_after_first_round = p.warnings.size();
      }
      // Everything at the path is cleared and a report is put in its place, once only, because the
      // report is put back only while it is absent.
      if (p.now_ms >= T::At(10, 30, 0) && !p.files.count(kReport)) {
        p.directories.clear();
        p.devices.clear();
        p.links.clear();
        p.files[kReport].bytes = fixtures::kWorkedExampleReport;
      }
    };
    RunPollingLoop(state_, platform_);
    EXPECT_EQ(warnings_after_first_round, 1u);
    ASSERT_EQ(platform_.warnings.size(), 2u);
    // Position 0 means the warning begins with this sentence.
    EXPECT_EQ(platform_.warnings[0].find("Am Pfad des Berichts (Log) liegt keine "
                                         "gew\xC3\xB6hnliche Datei"),
              0u)
        << platform_.warnings[0];
    EXPECT_NE(platform_.warnings[0].find(c.named), std::string::npos) << platform_.warnings[0];
    EXPECT_EQ(platform_.warnings[1], "") << "gone once a report is there";
    EXPECT_EQ(std::count_if(platform_.trace.begin(), platform_.trace.end(),
                            [](const std::string& e) { return e == "read /private/r.txt"; }),
              0);
    // Only the report put there at 10:30 gives a line, so the linked report was never collected.
    EXPECT_EQ(platform_.files["/s.csv"].bytes,
              std::string(fixtures::kWorkedExampleHeader) + fixtures::kWorkedExampleLine)
        << "only the report that came later";
    const auto silence =
        std::find_if(platform_.statuses.begin(), platform_.statuses.end(),
                     [](const std::string& s) { return s.starts_with("Seit 2 Stunden"); });
    ASSERT_NE(silence, platform_.statuses.end());
    // The silence message names what lies at the path instead of saying that there is no report.
    EXPECT_NE(silence->find("kein Bericht, den Keldrun lesen darf; dort liegt keine "
                            "gew\xC3\xB6hnliche Datei: " + std::string(c.named)),
              std::string::npos)
        << *silence;
  }
}

// The wall clock set forward (by hand, by NTP after a long drift) is no
// silence: hours without a report are hours that passed.
TEST_F(PollingLoopTest, SilenceIsMeasuredOnTheMonotonicClock) {
  platform_.now_ms = T::At(6, 0, 0);
  platform_.stop_at_ms = T::At(12, 0, 0);
  bool jumped = false;
  // The value -1 means the silence message has not been seen yet.
  std::int64_t silence_said_ms = -1;  // on the monotonic clock, from the start
  platform_.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    if (!jumped && p.now_ms >= T::At(6, 10, 0)) {
      jumped = true;
      // Only now_ms moves while monotonic_ms does not, so a wall-clock jump of three hours must
      // not count as silence.
      p.now_ms += 3 * 3600 * 1000;  // the wall clock only
    }
    // Records the monotonic time of the first silence message.
    if (silence_said_ms < 0 && !p.statuses.empty() && p.statuses.back().starts_with("Seit 2")) {
      silence_said_ms = p.monotonic_ms;
    }
  };
  RunPollingLoop(state_, platform_);
  ASSERT_TRUE(jumped);
  EXPECT_GE(silence_said_ms, kSilenceSeconds * 1000) << "not at the jump";
  // Up to two minutes late is allowed because the loop looks only once a minute.
  EXPECT_LE(silence_said_ms, kSilenceSeconds * 1000 + 2 * 60 * 1000);
}

// Hours without a report give one line, not one a minute, and one more when
// reports come again.
TEST_F(PollingLoopTest, LongSilenceIsToldOnceAndItsEndOnce) {
  // No report arrives from 6:00 until 9:00:30, so the silence message is due about 8:00 and the
  // end message speaks of three hours.
  platform_.now_ms = T::At(6, 0, 0);
  platform_.stop_at_ms = T::At(10, 0, 0);
  platform_.on_sleep = [](FakePlatform& p, std::uint32_t, SleepKind) {
    // The one-minute window lets a single lookup find the report.
    if (p.now_ms >= T::At(9, 0, 30) && p.now_ms < T::At(9, 1, 30)) {
      p.files[kReport].bytes = fixtures::kWorkedExampleReport;
    }
  };
  RunPollingLoop(state_, platform_);
  std::vector<std::string> silence;
  for (const std::string& status : platform_.statuses) {
    if (status.find("Stunden") != std::string::npos) silence.push_back(status);
  }
  // Exactly two silence statuses: one when the silence begins and one when it ends, with none
  // repeated each minute.
  ASSERT_EQ(silence.size(), 2u);
  EXPECT_EQ(silence[0],
            "Seit 2 Stunden kein Bericht: /logs/report.txt; seit dem Start keiner erfasst. "
            "Keldrun wartet weiter.");
  EXPECT_EQ(silence[1], "Wieder ein Bericht nach 3 Stunden ohne Bericht: /logs/report.txt");
  EXPECT_TRUE(std::any_of(platform_.statuses.begin(), platform_.statuses.end(),
                          [](const std::string& status) {
                            return status.find("Bericht vom 4/30/2008 11:13 erfasst") !=
                                   std::string::npos;
                          }));
}

}  // namespace
}  // namespace keldrun
