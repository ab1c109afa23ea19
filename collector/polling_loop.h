#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "collector/run_state.h"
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

// Below this Time2Check pause the clock is looked at more often than makes
// sense; a warning says so, and the clock is looked at this often only.
inline constexpr std::uint32_t kLeastSensiblePollPauseMs = 100;

// What is wrong with the setup that does not stop Keldrun but keeps it from
// collecting or makes it work for nothing: a Log or Stat path ending in a
// blank, a Time2Check pause below kLeastSensiblePollPauseMs, fewer than two
// features (nothing is counted), the report's directory missing, the
// statistics file's directory missing or not writable. Empty when nothing
// is. A directory may appear later, so this is a warning, checked again
// every round. With `kinds`, also says which of the warnings stand.
std::string SetupWarning(const Settings& settings, Platform& platform,
                         std::array<bool, kWarningKindCount>* kinds = nullptr);

// Checks the setup (SetupWarning, whether Log and Stat have become one
// file: state.report_is_statistics, and whether the run still holds its
// lock: KeepLock; either keeps ProcessReport from running) into
// state.setup_warning, and shows the warnings (ShowWarnings).
void CheckSetup(RunState& state, Platform& platform);

// Shows state.setup_warning, state.path_warning and state.report_warning
// together through Platform::ShowWarning when they differ from what was
// shown last (state.warning); empty ones remove it.
void ShowWarnings(RunState& state, Platform& platform);

}  // namespace keldrun
