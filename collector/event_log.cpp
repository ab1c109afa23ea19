/*
 * Keeps the event log free of repeats through two RunState fields, the last problem text and
 * whether a collection was logged; logging a collection clears the problem, so the same problem is
 * logged again if it returns.
 */
#include "collector/event_log.h"

namespace keldrun {

void LogProblem(RunState& state, StatusDisplay& display, EventSeverity severity,
                const std::string& text) {
  if (text == state.logged_problem) return;
  state.logged_problem = text;
  display.LogEvent(severity, text);
}

void LogCollected(RunState& state, StatusDisplay& display, const std::string& text) {
  if (state.collection_logged && state.logged_problem.empty()) return;
  state.collection_logged = true;
  state.logged_problem.clear();
  display.LogEvent(EventSeverity::kInformation, text);
}

}  // namespace keldrun
