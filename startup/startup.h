#pragma once

#include "platform/platform.h"

namespace keldrun {

// The program's life: shows the window, reads Tavimo.ini (a problem is shown
// with Platform::ShowMessage and ends the run), refuses a Log, Stat or
// Metrics path that is another of them, locks the statistics file for this
// run (held by another running Keldrun, or a lock file that is not Keldrun's:
// shown, and the run ends; its directory missing: waits for it, stoppable,
// with the setup warning), tells which report it waits for with
// Platform::ShowStatus and runs the polling loop until a stop is requested.
// Returns the process exit status: 0 after a requested stop, 1 when the
// configuration is missing or invalid or the statistics file is in use.
int RunKeldrun(Platform& platform);

}  // namespace keldrun
