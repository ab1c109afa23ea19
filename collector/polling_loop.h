#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "collector/run_state.h"
#include "collector/standing_warnings.h"
#include "platform/platform.h"

namespace keldrun {

// After this long without a report at the Log path, one status line says so.
inline constexpr std::int64_t kSilenceSeconds = 2 * 3600;

// The main loop. Starts the run (PrepareRun) and checks the setup
// (CheckSetup). Each round then notes StartMinute, checks the minute every
// Time2Check pause (at least kLeastSensiblePollPauseMs) until it differs
// from StartMinute, sleeps one more pause,
// checks the setup again and, when an ordinary file of its own is at Log[0],
// runs ProcessReport unless the setup keeps it from collecting (Log and Stat
// one file, the lock lost); anything else at Log[0] is never read and gives a
// standing warning naming it, as does a report that has kept changing for
// kUnsettledRoundsWarned rounds. At the start and after every round it
// rewrites the metrics file (WriteMetrics). After kSilenceSeconds (on
// Platform::MonotonicMilliseconds) without a report one status line says
// so, and one more when a report comes again. Returns once a stop has been
// requested, never in the middle of a cycle.
void RunPollingLoop(RunState& state, Platform& platform);

// Checks the setup (SetupWarning; whether Log and Stat have become one file
// goes to state.report_is_statistics) and whether the run still holds its
// lock (KeepLock), and with them what the round noted (RoundWarning), into
// state.setup_warning, state.round_warning and the metrics' kinds of those
// checks, and shows the warnings (ShowWarnings). Log and Stat one file, or
// the lock lost, keeps ProcessReport from running.
void CheckSetup(RunState& state, Platform& platform);

// Shows state.setup_warning, state.round_warning and state.report_warning
// together through StatusDisplay::ShowWarning when they differ from what
// was shown last (state.warning); empty ones remove it.
void ShowWarnings(RunState& state, StatusDisplay& display);

}  // namespace keldrun
