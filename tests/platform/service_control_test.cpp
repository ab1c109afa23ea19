/*
 * Tests ServiceControl, which turns lifecycle calls and service-manager control codes into status
 * reports passed to one callback, and calls a second callback to wake a sleeper when a stop is
 * requested. Recorder captures both callbacks. Each test drives start, running, controls and stop
 * in order, then compares the recorded reports with expected tuples; the fifth field counts
 * checkpoints and the sixth is the wait hint.
 */
#include "platform/service_control.h"

#include <gtest/gtest.h>

#include <vector>

namespace keldrun {
namespace {

// Members initialise in declaration order, so reports and wakes exist before control's callbacks,
// which capture this, can be called.
struct Recorder {
  std::vector<ServiceStatusReport> reports;
  int wakes = 0;
  ServiceControl control{[this](const ServiceStatusReport& report) { reports.push_back(report); },
                         [this] { ++wakes; }};
};

// The controls a running service accepts; in the expected reports only the running one carries
// them, and pending and stopped reports accept none.
constexpr std::uint32_t kAccepted =
    scm::kAcceptStop | scm::kAcceptShutdown | scm::kAcceptPreshutdown;
constexpr std::uint32_t kHint = ServiceControl::kWaitHintMs;

TEST(ServiceControlTest, StopShutdownAndPreshutdownRequestAStopOtherControlsDoNot) {
  struct Case {
    const char* name;
    std::uint32_t control;
    std::uint32_t result;
    std::string reason;  // empty: no stop
  };
  const Case cases[] = {
      {"Stop", scm::kControlStop, scm::kNoError, "Dienst angehalten"},
      {"Shutdown", scm::kControlShutdown, scm::kNoError, "Windows f\xC3\xA4hrt herunter"},
      {"Preshutdown", scm::kControlPreshutdown, scm::kNoError, "Windows f\xC3\xA4hrt herunter"},
      {"Interrogate", scm::kControlInterrogate, scm::kNoError, ""},
      {"Pause", scm::kControlPause, scm::kErrorCallNotImplemented, ""},
      {"Continue", scm::kControlContinue, scm::kErrorCallNotImplemented, ""},
      {"UserDefined", 200, scm::kErrorCallNotImplemented, ""},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    // The service is brought to running first, so the count taken next excludes the start reports
    // and measures only the control's own effect.
    recorder.control.ReportStarting();
    recorder.control.ReportRunning();
    const std::size_t before = recorder.reports.size();
    EXPECT_EQ(recorder.control.HandleControl(c.control), c.result) << c.name;
    EXPECT_EQ(recorder.control.StopRequested(), !c.reason.empty()) << c.name;
    EXPECT_EQ(recorder.control.StopReason(), c.reason) << c.name;
    if (c.reason.empty()) {
      EXPECT_EQ(recorder.reports.size(), before) << c.name << ": nothing changed, nothing reported";
      EXPECT_EQ(recorder.wakes, 0) << c.name;
    } else {
      ASSERT_EQ(recorder.reports.size(), before + 1) << c.name;
      // A stop moves the state to stop pending with checkpoint 1 and the wait hint, and wakes the
      // sleeper once.
      EXPECT_EQ(recorder.reports.back(), (ServiceStatusReport{scm::kStopPending, 0, 0, 0, 1, kHint}))
          << c.name;
      EXPECT_EQ(recorder.wakes, 1) << c.name << ": a stoppable sleep ends at once";
    }
  }
}

// The manager gives up on a pending service whose checkpoint stops moving;
// once stopped, a further control must change nothing.
TEST(ServiceControlTest, LifecycleFromStartPendingToStopped) {
  Recorder recorder;
  ServiceControl& control = recorder.control;
  control.ReportStarting();
  control.ReportRunning();
  // Called while running it must report nothing, so the expected list has no entry for it.
  control.ReportStillStopping();  // running: nothing to report
  control.HandleControl(scm::kControlStop);
  // Each further call while stopping raises the checkpoint, to 2 and then 3, so the manager sees
  // it move.
  control.ReportStillStopping();
  control.ReportStillStopping();
  // A second stop-type control while already stopping returns no error, yet adds no report, no
  // wake and no new reason.
  EXPECT_EQ(control.HandleControl(scm::kControlShutdown), scm::kNoError);
  control.ReportStopped(0);
  const std::vector<ServiceStatusReport> expected = {
      {scm::kStartPending, 0, 0, 0, 1, kHint},
      {scm::kRunning, kAccepted, 0, 0, 0, 0},
      {scm::kStopPending, 0, 0, 0, 1, kHint},
      {scm::kStopPending, 0, 0, 0, 2, kHint},
      {scm::kStopPending, 0, 0, 0, 3, kHint},
      {scm::kStopped, 0, scm::kNoError, 0, 0, 0},
  };
  EXPECT_EQ(recorder.reports, expected);
  EXPECT_EQ(control.StopReason(), "Dienst angehalten") << "the first reason counts";
  EXPECT_EQ(recorder.wakes, 1);
}

TEST(ServiceControlTest, AFailedRunStopsWithAServiceSpecificExitCode) {
  Recorder recorder;
  recorder.control.ReportStarting();
  recorder.control.ReportRunning();
  // A nonzero result is carried in the service-specific field, with the generic service-specific
  // error as the exit code.
  recorder.control.ReportStopped(1);
  EXPECT_EQ(recorder.reports.back(),
            (ServiceStatusReport{scm::kStopped, 0, scm::kErrorServiceSpecificError, 1, 0, 0}));
}

}  // namespace
}  // namespace keldrun
