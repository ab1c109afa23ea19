#include "startup/startup.h"

#include "collector/polling_loop.h"
#include "collector/process_report.h"
#include "collector/run_state.h"
#include "config/read_configuration.h"

namespace keldrun {
namespace {

// The log's last line: why Keldrun ends and with which exit status.
// `more`, when not empty, is said after it.
int End(Platform& platform, int exit_status, const std::string& reason,
        const std::string& more = std::string()) {
  platform.ShowStatus("Keldrun beendet (" + reason + "), Exit-Status " +
                      std::to_string(exit_status) + (more.empty() ? "." : "; " + more + "."));
  return exit_status;
}

}  // namespace

int RunKeldrun(Platform& platform) {
  platform.ShowWindow();
  RunState state;
  const std::string configuration_path = ConfigurationPath(platform);
  if (Status read = ReadConfiguration(platform, configuration_path, &state.settings); !read.ok()) {
    platform.ShowMessage(read.message());
    return End(platform, 1, "Konfiguration fehlt oder ist fehlerhaft");
  }
  std::unique_ptr<FileLock> lock;
  if (Status locked = platform.LockFile(configuration_path, &lock); !locked.ok()) {
    platform.ShowMessage("Keldrun wird nicht gestartet: " + locked.message() +
                         ". Zwei Keldrun mit derselben Tavimo.ini w\xC3\xBCrden jeden Bericht "
                         "doppelt in die Statistik schreiben.");
    return End(platform, 1, "Tavimo.ini schon in Gebrauch");
  }
  const std::string& report_path = state.settings.Log.front();
  const std::string& stat_path = state.settings.Stat.front();
  if (platform.SameFile(report_path, stat_path)) {
    platform.ShowMessage("Keldrun wird nicht gestartet: Bericht (Log) \"" + report_path +
                         "\" und Statistikdatei (Stat) \"" + stat_path +
                         "\" sind dieselbe Datei. Jede Zeile landete im Bericht, der dann nie "
                         "gel\xC3\xB6scht w\xC3\xBCrde. Bitte " +
                         configuration_path + " berichtigen.");
    return End(platform, 1, "Bericht und Statistikdatei sind dieselbe Datei");
  }
  platform.ShowStatus(std::string("Wartet auf den Bericht ")
                          .append(report_path)
                          .append(", Statistik in ")
                          .append(stat_path));
  RunPollingLoop(state, platform);
  const std::string saved = SaveWaitingLines(state, platform);
  return End(platform, 0, platform.StopReason(), saved);
}

}  // namespace keldrun
