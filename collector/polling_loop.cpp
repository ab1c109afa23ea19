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
  // Taken verbatim, a blank at the end is part of the name: such a report
  // never turns up, and nothing else would say why.
  const auto ends_in_blank = [](const std::string& path) {
    return path.back() == ' ' || path.back() == '\t';
  };
  if (ends_in_blank(settings.ReportPath())) {
    add(WarningKind::kPathEndsInBlank, "Der Pfad des Berichts (Log) endet mit einem Leerzeichen: \"" + settings.ReportPath() +
        "\".");
  }
  if (ends_in_blank(settings.StatisticsPath())) {
    add(WarningKind::kPathEndsInBlank, "Der Pfad der Statistikdatei (Stat) endet mit einem Leerzeichen: \"" +
        settings.StatisticsPath() + "\".");
  }
  if (settings.poll_pause_ms < kLeastSensiblePollPauseMs) {
    add(WarningKind::kPollPauseTooShort, "Time2Check ist " + settings.Time2Check.front() +
        " s: Keldrun sieht bis zu " +
        std::to_string(1000 / std::max<std::uint32_t>(settings.poll_pause_ms, 1)) + "-mal in der Sekunde auf die Uhr; 5 s reichen.");
  }
  if (settings.Feature.size() < 2) {
    add(WarningKind::kOneFeature, "Nur ein Feature konfiguriert: es wird nichts gez\xC3\xA4hlt (das letzte Feature markiert "
        "nur das Ende des vorigen).");
  }
  if (Status log = platform.CheckDirectoryOf(settings.ReportPath(), false); !log.ok()) {
    add(WarningKind::kReportDirectoryMissing, "Verzeichnis des Berichts fehlt: " + log.message() + ".");
  }
  if (Status stat = platform.CheckDirectoryOf(settings.StatisticsPath(), true); !stat.ok()) {
    add(WarningKind::kStatisticsDirectoryUnusable,
        (stat.failure() == Failure::kDenied
             ? "Keldrun darf im Verzeichnis der Statistikdatei nicht schreiben: "
             : "Verzeichnis der Statistikdatei fehlt: ") +
            stat.message() + ".");
  }
  if (kinds != nullptr) *kinds = found;
  return warning;
}

void ShowWarnings(RunState& state, Platform& platform) {
  std::string warning = state.setup_warning;
  if (!warning.empty() && !state.report_warning.empty()) warning += ' ';
  warning += state.report_warning;
  if (warning == state.warning) return;
  state.warning = std::move(warning);
  platform.ShowWarning(state.warning);
  if (state.warning.empty()) {
    platform.LogEvent(EventSeverity::kInformation, "Warnung behoben.");
  } else {
    platform.LogEvent(EventSeverity::kWarning, "Warnung: " + state.warning);
  }
}

void CheckSetup(RunState& state, Platform& platform) {
  state.setup_warning = SetupWarning(state.settings, platform, &state.metrics.warnings);
  // Checked every round, not only at start: a link put at either path, or a
  // directory replaced by a link, can make them one file at any time.
  state.report_is_statistics =
      platform.SameFile(state.settings.ReportPath(), state.settings.StatisticsPath());
  if (state.report_is_statistics) {
    if (!state.setup_warning.empty()) state.setup_warning += ' ';
    state.setup_warning += "Bericht (Log) \"" + state.settings.ReportPath() +
                           "\" und Statistikdatei (Stat) \"" + state.settings.StatisticsPath() +
                           "\" sind jetzt dieselbe Datei; bis das behoben ist, wird nichts "
                           "erfasst.";
  }
  state.metrics.warnings[static_cast<std::size_t>(WarningKind::kReportIsStatistics)] =
      state.report_is_statistics;
  ShowWarnings(state, platform);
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
      state.metrics.warnings[static_cast<std::size_t>(WarningKind::kReportMiscounts)] =
          !state.report_warning.empty();
      ShowWarnings(state, platform);
    }
    WriteMetrics(state, platform);
  }
}

}  // namespace keldrun
