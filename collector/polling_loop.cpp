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

std::string SetupWarning(const Settings& settings, Platform& platform,
                         std::array<bool, kWarningKindCount>* kinds) {
  std::string warning;
  std::array<bool, kWarningKindCount> found{};
  const auto add = [&](WarningKind kind, const std::string& problem) {
    found[static_cast<std::size_t>(kind)] = true;
    if (!warning.empty()) warning += ' ';
    warning += problem;
  };
  if (settings.Feature.size() < 2) {
    add(WarningKind::kOneFeature, "Nur ein Feature konfiguriert: es wird nichts gez\xC3\xA4hlt (das letzte Feature markiert "
        "nur das Ende des vorigen).");
  }
  if (Status log = platform.CheckDirectoryOf(settings.ReportPath(), false); !log.ok()) {
    add(WarningKind::kReportDirectoryMissing, "Verzeichnis des Berichts fehlt: " + log.message() + ".");
  }
  if (Status stat = platform.CheckDirectoryOf(settings.StatisticsPath(), true); !stat.ok()) {
    add(WarningKind::kStatisticsDirectoryUnusable,
        "Verzeichnis der Statistikdatei fehlt oder ist nicht beschreibbar: " + stat.message() +
            ".");
  }
  if (kinds != nullptr) *kinds = found;
  return warning;
}

void CheckSetup(RunState& state, Platform& platform) {
  std::string warning = SetupWarning(state.settings, platform, &state.metrics.warnings);
  if (warning == state.warning) return;
  state.warning = std::move(warning);
  platform.ShowWarning(state.warning);
  if (state.warning.empty()) {
    platform.LogEvent(EventSeverity::kInformation, "Warnung behoben.");
  } else {
    platform.LogEvent(EventSeverity::kWarning, "Warnung: " + state.warning);
  }
}

void RunPollingLoop(RunState& state, Platform& platform) {
  PrepareRun(state, platform);
  state.last_report_seen_seconds = platform.Now().epoch_seconds;
  state.silence_reported = false;
  state.metrics.start_seconds = platform.Now().epoch_seconds;
  CheckSetup(state, platform);
  WriteMetrics(state, platform);
  // A pause of 0 would spin on the clock for a whole minute; 1 ms between
  // looks at the minute changes nothing a user can see.
  const std::uint32_t clock_pause = std::max<std::uint32_t>(state.settings.poll_pause_ms, 1);
  while (!platform.StopRequested()) {
    const int StartMinute = platform.CurrentMinute();
    while (platform.CurrentMinute() == StartMinute) {
      platform.SleepMilliseconds(clock_pause, SleepKind::kStoppable);
      if (platform.StopRequested()) return;
    }
    platform.SleepMilliseconds(state.settings.poll_pause_ms, SleepKind::kStoppable);
    if (platform.StopRequested()) return;
    CheckSetup(state, platform);
    const bool found = platform.FileExists(state.settings.ReportPath());
    NoteReport(state, platform, found);
    if (found) ProcessReport(state, platform);
    WriteMetrics(state, platform);
  }
}

}  // namespace keldrun
