#include "startup/startup.h"

#include "collector/polling_loop.h"
#include "collector/run_state.h"
#include "config/read_configuration.h"

namespace keldrun {

int RunKeldrun(Platform& platform) {
  platform.ShowWindow();
  RunState state;
  const std::string configuration_path = ConfigurationPath(platform);
  if (Status read = ReadConfiguration(platform, configuration_path, &state.settings); !read.ok()) {
    platform.ShowMessage(read.message());
    return 1;
  }
  std::unique_ptr<FileLock> lock;
  if (Status locked = platform.LockFile(configuration_path, &lock); !locked.ok()) {
    platform.ShowMessage("Keldrun wird nicht gestartet: " + locked.message() +
                         ". Zwei Keldrun mit derselben Tavimo.ini w\xC3\xBCrden jeden Bericht "
                         "doppelt in die Statistik schreiben.");
    return 1;
  }
  platform.ShowStatus(std::string("Wartet auf den Bericht ")
                          .append(state.settings.Log.front())
                          .append(", Statistik in ")
                          .append(state.settings.Stat.front()));
  RunPollingLoop(state, platform);
  return 0;
}

}  // namespace keldrun
