#include "collector/event_log.h"

namespace keldrun {

void LogProblem(RunState& state, Platform& platform, EventSeverity severity,
                const std::string& text) {
  if (text == state.logged_problem) return;
  state.logged_problem = text;
  platform.LogEvent(severity, text);
}

void LogCollected(RunState& state, Platform& platform, const std::string& text) {
  if (state.collection_logged && state.logged_problem.empty()) return;
  state.collection_logged = true;
  state.logged_problem.clear();
  platform.LogEvent(EventSeverity::kInformation, text);
}

}  // namespace keldrun
