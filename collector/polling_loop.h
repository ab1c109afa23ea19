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
// Time2Check pause until it differs from StartMinute, sleeps one more pause,
// checks the setup again and, when an ordinary file is at Log[0], runs
// ProcessReport; at the start and after every round it rewrites the metrics
// file (WriteMetrics). After kSilenceSeconds without a report one status line says
// so, and one more when a report comes again. Returns once a stop has been
// requested, never in the middle of a cycle.
void RunPollingLoop(RunState& state, Platform& platform);

// What is wrong with the setup that does not stop Keldrun but keeps it from
// collecting: fewer than two features (nothing is counted), the report's
// directory missing, the statistics file's directory missing or not
// writable. Empty when nothing is. A directory may appear later, so this is a
// warning, checked again every round. With `kinds`, also says which of the
// warnings stand.
std::string SetupWarning(const Settings& settings, Platform& platform,
                         std::array<bool, kWarningKindCount>* kinds = nullptr);

// Shows SetupWarning through Platform::ShowWarning when it differs from the
// one shown last (state.warning); an empty one removes it.
void CheckSetup(RunState& state, Platform& platform);

}  // namespace keldrun
