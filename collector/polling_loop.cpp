#include "collector/polling_loop.h"

#include <algorithm>

#include "collector/process_report.h"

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
      platform.ShowStatus("Wieder ein Bericht nach " + std::to_string(hours) +
                          " Stunden ohne Bericht: " + report_path);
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
  platform.ShowStatus(
      "Seit " + std::to_string(kSilenceSeconds / 3600) + " Stunden kein Bericht: " + report_path +
      (state.last_collected
           ? "; zuletzt erfasst am " + DateTimeText(*state.last_collected).replace(10, 1, " um ")
           : std::string("; seit dem Start keiner erfasst")) +
      ". Keldrun wartet weiter.");
}

}  // namespace

std::string SetupWarning(const Settings& settings, Platform& platform) {
  std::string warning;
  const auto add = [&](const std::string& problem) {
    if (!warning.empty()) warning += ' ';
    warning += problem;
  };
  if (settings.Feature.size() < 2) {
    add("Nur ein Feature konfiguriert: es wird nichts gez\xC3\xA4hlt (das letzte Feature markiert "
        "nur das Ende des vorigen).");
  }
  if (Status log = platform.CheckDirectoryOf(settings.ReportPath(), false); !log.ok()) {
    add("Verzeichnis des Berichts fehlt: " + log.message() + ".");
  }
  if (Status stat = platform.CheckDirectoryOf(settings.StatisticsPath(), true); !stat.ok()) {
    add("Verzeichnis der Statistikdatei fehlt oder ist nicht beschreibbar: " + stat.message() +
        ".");
  }
  return warning;
}

void CheckSetup(RunState& state, Platform& platform) {
  std::string warning = SetupWarning(state.settings, platform);
  if (warning == state.warning) return;
  state.warning = std::move(warning);
  platform.ShowWarning(state.warning);
}

void RunPollingLoop(RunState& state, Platform& platform) {
  PrepareRun(state, platform);
  state.last_report_seen_seconds = platform.Now().epoch_seconds;
  state.silence_reported = false;
  CheckSetup(state, platform);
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
  }
}

}  // namespace keldrun
