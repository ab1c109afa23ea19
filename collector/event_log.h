#pragma once

#include <string>

#include "collector/run_state.h"
#include "platform/platform.h"

namespace keldrun {

// Lines for the log administrators read (StatusDisplay::LogEvent), written so
// that a fault lasting for days gives one line and its end another, instead
// of one a minute.

// Logs a problem unless it is the one logged last with no collected report
// in between.
void LogProblem(RunState& state, StatusDisplay& display, EventSeverity severity,
                const std::string& text);

// Logs a collected report when it is the run's first or the first after a
// logged problem; the reports in between are in the statistics file.
void LogCollected(RunState& state, StatusDisplay& display, const std::string& text);

}  // namespace keldrun
