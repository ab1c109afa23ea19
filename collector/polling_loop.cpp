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

// The standing warning about what is at the Log path: something that is
// not an ordinary file, or a report whose writer has not stopped for
// kUnsettledRoundsWarned rounds.
void NotePathWarning(RunState& state) {
  std::string& warning = state.path_warning;
  warning.clear();
  if (!state.report_not_ordinary.empty()) {
    warning = "Am Pfad des Berichts (Log) liegt keine gew\xC3\xB6hnliche Datei; Keldrun liest "
              "und l\xC3\xB6scht dort nichts, bis ein Bericht dort liegt: " +
              state.report_not_ordinary + ".";
  }
  const bool keeps_changing = state.unsettled_rounds >= kUnsettledRoundsWarned;
  if (keeps_changing) {
    warning = "Der Bericht " + state.settings.ReportPath() + " hat sich in " +
              std::to_string(kUnsettledRoundsWarned) +
              " Runden nacheinander jeweils " + std::to_string(kMaxSettleMs / 1000) +
              " s lang ge\xC3\xA4ndert und wird nicht erfasst, solange das so bleibt: "
              "sein Schreiber h\xC3\xB6rt nicht auf, ihn neu zu schreiben.";
  }
  state.metrics.warnings[static_cast<std::size_t>(WarningKind::kReportNotOrdinary)] =
      !state.report_not_ordinary.empty();
  state.metrics.warnings[static_cast<std::size_t>(WarningKind::kReportKeepsChanging)] =
      keeps_changing;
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
        " s: Keldrun sieht trotzdem nur alle " + std::to_string(kLeastSensiblePollPauseMs) +
        " ms auf die Uhr; 5 s reichen.");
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
  std::string warning;
  for (const std::string* part : {&state.setup_warning, &state.path_warning,
                                  &state.report_warning}) {
    if (!warning.empty() && !part->empty()) warning += ' ';
    warning += *part;
  }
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
  if (!KeepLock(state, platform)) {
    if (!state.setup_warning.empty()) state.setup_warning += ' ';
    state.setup_warning += state.lock_problem;
  }
  state.metrics.warnings[static_cast<std::size_t>(WarningKind::kLockLost)] =
      !state.lock_problem.empty();
  ShowWarnings(state, platform);
}

void RunPollingLoop(RunState& state, Platform& platform) {
  PrepareRun(state, platform);
  state.last_report_seen_ms = platform.MonotonicMilliseconds();
  state.silence_reported = false;
  state.metrics.start_seconds = platform.Now().epoch_seconds;
  CheckSetup(state, platform);
  WriteMetrics(state, platform);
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
      state.metrics.warnings[static_cast<std::size_t>(WarningKind::kReportMiscounts)] =
          !state.report_warning.empty();
    }
    NotePathWarning(state);
    ShowWarnings(state, platform);
    WriteMetrics(state, platform);
  }
}

}  // namespace keldrun
