#include "collector/polling_loop.h"

#include <algorithm>

#include "collector/process_report.h"

namespace keldrun {

void RunPollingLoop(RunState& state, Platform& platform) {
  PrepareRun(state, platform);
  // A pause of 0 would spin on the clock for a whole minute; 1 ms between
  // looks at the minute changes nothing a user can see.
  const std::uint32_t clock_pause = std::max<std::uint32_t>(state.settings.pollPauseMs, 1);
  while (!platform.StopRequested()) {
    const int StartMinute = platform.CurrentMinute();
    while (platform.CurrentMinute() == StartMinute) {
      platform.SleepMilliseconds(clock_pause, SleepKind::kStoppable);
      if (platform.StopRequested()) return;
    }
    platform.SleepMilliseconds(state.settings.pollPauseMs, SleepKind::kStoppable);
    if (platform.StopRequested()) return;
    if (platform.FileExists(state.settings.Log.front())) ProcessReport(state, platform);
  }
}

}  // namespace keldrun
