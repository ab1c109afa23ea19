#include "collector/polling_loop.h"

#include <algorithm>

#include "collector/collector_metrics.h"
#include "collector/event_log.h"
#include "collector/process_report.h"
#include "platform/status_window.h"

namespace keldrun {
namespace {

// What the round finds at the Log path.
enum class AtReportPath { kNothing, kReport, kNotOrdinary };

// Looks at the Log path: an ordinary file of its own is a report; anything
// else there (a link, a FIFO, a directory, a device) is never read, and
// state.report_not_ordinary gets the platform's words for what it is.
AtReportPath LookAtReportPath(RunState& state, Platform& platform) {
  const std::string& path = state.settings.ReportPath();
  state.report_not_ordinary.clear();
  if (platform.FileExists(path) && platform.StatFile(path, LastLink::kRefuse)) {
    return AtReportPath::kReport;
  }
  // The refused read opens nothing that is not an ordinary file, and one
  // that has come since is read no further than its first piece.
  const Status look = platform.ReadFileInPieces(path, LastLink::kRefuse,
                                                [](std::string_view) { return false; });
  if (look.ok()) return AtReportPath::kReport;
  if (look.failure() != Failure::kNotOrdinary) return AtReportPath::kNothing;
  state.report_not_ordinary = look.message();
  return AtReportPath::kNotOrdinary;
}

// Notes whether a report is at the Log path this round; says once when none
// has come for kSilenceSeconds (on the monotonic clock: setting the wall
// clock forward is no silence), and once when one comes again.
void NoteReport(RunState& state, Platform& platform, bool found) {
  const std::int64_t now_ms = platform.MonotonicMilliseconds();
  const std::string& report_path = state.settings.ReportPath();
  if (found) {
    if (state.silence_reported) {
      const std::int64_t hours = (now_ms - state.last_report_seen_ms) / 3600000;
      const std::string text = "Wieder ein Bericht nach " + std::to_string(hours) +
                               " Stunden ohne Bericht: " + report_path;
      platform.ShowStatus(text);
      platform.LogEvent(EventSeverity::kInformation, text);
      state.silence_reported = false;
    }
    state.last_report_seen_ms = now_ms;
    return;
  }
  if (state.silence_reported || now_ms - state.last_report_seen_ms < kSilenceSeconds * 1000) {
    return;
  }
  state.silence_reported = true;
  // Something that is no ordinary file may sit there: never "nothing".
  const std::string what =
      state.report_not_ordinary.empty()
          ? "kein Bericht: " + report_path
          : "kein Bericht, den Keldrun lesen darf; dort liegt keine gew\xC3\xB6hnliche Datei: " +
                state.report_not_ordinary;
  const std::string text =
      "Seit " + std::to_string(kSilenceSeconds / 3600) + " Stunden " + what +
      (state.last_collected
           ? "; zuletzt erfasst am " + DateTimeText(*state.last_collected).replace(10, 1, " um ")
           : std::string("; seit dem Start keiner erfasst")) +
      ". Keldrun wartet weiter.";
  platform.ShowStatus(text);
  LogProblem(state, platform, EventSeverity::kWarning, text);
}

}  // namespace

void ShowWarnings(RunState& state, StatusDisplay& display) {
  std::string warning;
  for (const std::string* part :
       {&state.setup_warning, &state.round_warning, &state.report_warning}) {
    if (!warning.empty() && !part->empty()) warning += ' ';
    warning += *part;
  }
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
  KeepLock(state, platform);
  state.round_warning = RoundWarning(state, state.metrics.warnings);
  ShowWarnings(state, platform);
}

void RunPollingLoop(RunState& state, Platform& platform) {
  PrepareRun(state, platform);
  state.last_report_seen_ms = platform.MonotonicMilliseconds();
  state.silence_reported = false;
  state.metrics.start_seconds = platform.Now().epoch_seconds;
  CheckSetup(state, platform);
  WriteMetrics(state, platform, platform);
  // A shorter pause changes nothing a user can see and costs a core's
  // share for nothing (a pause of 0 would spin on the clock for a minute).
  const std::uint32_t clock_pause =
      std::max(state.settings.poll_pause_ms, kLeastSensiblePollPauseMs);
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
    const AtReportPath at = LookAtReportPath(state, platform);
    NoteReport(state, platform, at == AtReportPath::kReport);
    if (at != AtReportPath::kReport) state.unsettled_rounds = 0;
    if (at == AtReportPath::kReport && !state.report_is_statistics &&
        state.lock_problem.empty()) {
      ProcessReport(state, platform);
    }
    state.round_warning = RoundWarning(state, state.metrics.warnings);
    ShowWarnings(state, platform);
    WriteMetrics(state, platform, platform);
  }
}

}  // namespace keldrun
