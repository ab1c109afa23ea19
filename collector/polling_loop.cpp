#include "collector/polling_loop.h"

#include <algorithm>

#include "collector/collector_metrics.h"
#include "collector/event_log.h"
#include "collector/process_report.h"
#include "platform/status_window.h"

namespace keldrun {
namespace {

// Notes whether a report is at the Log path this round; says once when none
// has come for kSilenceSeconds, and once when one comes again.
void NoteReport(RunState& state, Platform& platform, bool found) {
  const LocalTime now = platform.Now();
  const std::string& report_path = state.settings.ReportPath();
  if (found) {
    if (state.silence_reported) {
      const std::int64_t hours = (now.epoch_seconds - state.last_report_seen_seconds) / 3600;
      const std::string text = "Wieder ein Bericht nach " + std::to_string(hours) +
                               " Stunden ohne Bericht: " + report_path;
      platform.ShowStatus(text);
      platform.LogEvent(EventSeverity::kInformation, text);
      state.silence_reported = false;
    }
    state.last_report_seen_seconds = now.epoch_seconds;
    return;
  }
  if (state.silence_reported ||
      now.epoch_seconds - state.last_report_seen_seconds < kSilenceSeconds) {
    return;
  }
  state.silence_reported = true;
  const std::string text =
      "Seit " + std::to_string(kSilenceSeconds / 3600) + " Stunden kein Bericht: " + report_path +
      (state.last_collected
           ? "; zuletzt erfasst am " + DateTimeText(*state.last_collected).replace(10, 1, " um ")
           : std::string("; seit dem Start keiner erfasst")) +
      ". Keldrun wartet weiter.";
  platform.ShowStatus(text);
  LogProblem(state, platform, EventSeverity::kWarning, text);
}

}  // namespace

void ShowWarnings(RunState& state, StatusDisplay& display) {
  std::string warning = state.setup_warning;
  if (!warning.empty() && !state.report_warning.empty()) warning += ' ';
  warning += state.report_warning;
  if (warning == state.warning) return;
  state.warning = std::move(warning);
  display.ShowWarning(state.warning);
  if (state.warning.empty()) {
    display.LogEvent(EventSeverity::kInformation, "Warnung behoben.");
  } else {
    display.LogEvent(EventSeverity::kWarning, "Warnung: " + state.warning);
  }
}

void CheckSetup(RunState& state, Platform& platform) {
  state.setup_warning = SetupWarning(state.settings, platform, &state.metrics.warnings);
  state.report_is_statistics = state.metrics.warnings[Index(WarningKind::kReportIsStatistics)];
  ShowWarnings(state, platform);
}

void RunPollingLoop(RunState& state, Platform& platform) {
  PrepareRun(state, platform);
  state.last_report_seen_seconds = platform.Now().epoch_seconds;
  state.silence_reported = false;
  state.metrics.start_seconds = platform.Now().epoch_seconds;
  CheckSetup(state, platform);
  WriteMetrics(state, platform, platform);
  // A pause of 0 would spin on the clock for a whole minute; 1 ms between
  // looks at the minute changes nothing a user can see.
  const std::uint32_t clock_pause = std::max<std::uint32_t>(state.settings.poll_pause_ms, 1);
  while (!platform.StopRequested()) {
    const int StartMinute = platform.CurrentMinute();
    while (platform.CurrentMinute() == StartMinute) {
      platform.SleepMilliseconds(clock_pause, SleepKind::kStoppable);
      if (platform.StopRequested()) return;
      // Lines waiting for a held statistics file go in as soon as it is free.
      RetryWaitingLines(state, platform);
    }
    platform.SleepMilliseconds(state.settings.poll_pause_ms, SleepKind::kStoppable);
    if (platform.StopRequested()) return;
    CheckSetup(state, platform);
    const bool found = platform.FileExists(state.settings.ReportPath());
    NoteReport(state, platform, found);
    if (found && !state.report_is_statistics) {
      ProcessReport(state, platform);
      ShowWarnings(state, platform);
    }
    WriteMetrics(state, platform, platform);
  }
}

}  // namespace keldrun
