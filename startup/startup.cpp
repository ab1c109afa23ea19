#include "startup/startup.h"

#include <algorithm>
#include <cstdint>

#include "collector/collector_metrics.h"
#include "collector/polling_loop.h"
#include "collector/process_report.h"
#include "collector/run_state.h"
#include "config/read_configuration.h"
#include "keldrun_version.h"

namespace keldrun {
namespace {

// The log's last line: why Keldrun ends and with which exit status.
// `more`, when not empty, is said after it.
int End(Platform& platform, int exit_status, const std::string& reason,
        const std::string& more = std::string()) {
  const std::string text = "Keldrun beendet (" + reason + "), Exit-Status " +
                           std::to_string(exit_status) + (more.empty() ? "." : "; " + more + ".");
  platform.ShowStatus(text);
  platform.LogEvent(exit_status == 0 ? EventSeverity::kInformation : EventSeverity::kError, text);
  return exit_status;
}

// Shown to whoever started Keldrun, and logged: without a window (as a
// service) nobody else would see why the run ends.
void Refuse(Platform& platform, const std::string& text) {
  platform.ShowMessage(text);
  platform.LogEvent(EventSeverity::kError, text);
}

}  // namespace

int RunKeldrun(Platform& platform) {
  platform.ShowWindow();
  RunState state;
  const std::string configuration_path = ConfigurationPath(platform);
  if (Status read = ReadConfiguration(platform, configuration_path, &state.settings); !read.ok()) {
    Refuse(platform, read.message());
    return End(platform, 1, "Konfiguration fehlt oder ist fehlerhaft");
  }
  const std::string& report_path = state.settings.ReportPath();
  const std::string& stat_path = state.settings.StatisticsPath();
  if (platform.SameFile(report_path, stat_path)) {
    Refuse(platform, "Keldrun wird nicht gestartet: Bericht (Log) \"" + report_path +
                         "\" und Statistikdatei (Stat) \"" + stat_path +
                         "\" sind dieselbe Datei. Jede Zeile landete im Bericht, der dann nie "
                         "gel\xC3\xB6scht w\xC3\xBCrde. Bitte " +
                         configuration_path + " berichtigen.");
    return End(platform, 1, "Bericht und Statistikdatei sind dieselbe Datei");
  }
  // The metrics file is replaced every round: over the report, the
  // statistics or the lock it would destroy what it describes.
  if (std::string conflict = MetricsPathConflict(state.settings, platform); !conflict.empty()) {
    Refuse(platform, "Keldrun wird nicht gestartet: " + conflict +
                         ". Die Metrikdatei wird jede Runde ersetzt und l\xC3\xB6schte sie. "
                         "Bitte " +
                         configuration_path + " berichtigen.");
    return End(platform, 1, "Metrikdatei ist eine andere Datei von Keldrun");
  }
  // The lock is the last check: nothing has been written before it, and
  // everything after it writes.
  std::unique_ptr<FileLock> lock;
  Status locked = platform.LockFile(stat_path, &lock);
  // Why the lock could not be had when it is the directory's fault: missing,
  // or there but closed to this process.
  Status directory = Status::Ok();
  const auto directory_missing = [&] {
    directory = !locked.ok() && locked.failure() != Failure::kHeld
                    ? platform.CheckDirectoryOf(stat_path, true)
                    : Status::Ok();
    return !directory.ok() && directory.failure() != Failure::kDenied;
  };
  if (directory_missing()) {
    // The lock file lives beside the statistics, so without their directory
    // there is neither lock nor collection. That directory may come later (a
    // share mounted after the start), as it may go during the run: Keldrun
    // waits for it with the setup warning, as the polling loop would.
    CheckSetup(state, platform);
    platform.ShowStatus("Keldrun wartet auf das Verzeichnis der Statistikdatei und erfasst "
                        "bis dahin nichts: " + locked.message());
    const std::uint32_t pause =
        std::max(state.settings.poll_pause_ms, kLeastSensiblePollPauseMs);
    do {
      platform.SleepMilliseconds(pause, SleepKind::kStoppable);
      if (platform.StopRequested()) return End(platform, 0, platform.StopReason());
      CheckSetup(state, platform);
      locked = platform.LockFile(stat_path, &lock);
    } while (directory_missing());
  }
  // Rights do not come by waiting: started by hand as the wrong user, this
  // would wait for ever.
  if (!directory.ok()) {
    Refuse(platform, "Keldrun wird nicht gestartet: " + directory.message() +
                         ". Wer Keldrun startet, muss im Verzeichnis der Statistikdatei "
                         "Dateien anlegen d\xC3\xBCrfen (die Statistikdatei und ihre "
                         "Sperrdatei): Keldrun als ein Benutzer starten, der das darf, oder "
                         "ihm das Recht dazu geben.");
    return End(platform, 1, "Verzeichnis der Statistikdatei nicht beschreibbar");
  }
  if (!locked.ok() && locked.failure() == Failure::kHeld) {
    Refuse(platform, "Keldrun wird nicht gestartet: " + locked.message() +
                         ". Zwei Keldrun mit derselben Statistikdatei w\xC3\xBCrden jeden "
                         "Bericht doppelt hineinschreiben.");
    return End(platform, 1, "Statistikdatei schon in Gebrauch");
  }
  if (!locked.ok()) {
    Refuse(platform, "Keldrun wird nicht gestartet: " + locked.message() + ".");
    return End(platform, 1, "Statistikdatei kann nicht gesperrt werden");
  }
  // Kept in the run's state, which checks every round that the lock file
  // is still the one locked.
  state.lock = std::move(lock);
  state.lock_path = platform.ResolvePath(stat_path) + ".lock";
  state.lock_file = platform.StatFile(state.lock_path, LastLink::kRefuse);
  const std::string waiting = std::string("Wartet auf den Bericht ")
                                  .append(report_path)
                                  .append(", Statistik in ")
                                  .append(stat_path);
  platform.ShowStatus(waiting);
  platform.LogEvent(EventSeverity::kInformation,
                    "Keldrun " KELDRUN_VERSION " gestartet. " + waiting + ".");
  RunPollingLoop(state, platform);
  const std::string saved = SaveWaitingLines(state, platform);
  return End(platform, 0, platform.StopReason(), saved);
}

}  // namespace keldrun
