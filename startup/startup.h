#pragma once

#include "platform/platform.h"

namespace keldrun {

// The program's life: shows the window, reads Tavimo.ini (a problem is shown
// with Platform::ShowMessage and ends the run), locks it for this run (held
// by another running Keldrun: shown, and the run ends), tells which report it
// waits for with Platform::ShowStatus and runs the polling loop until a stop
// is requested. Returns the process exit status: 0 after a requested stop,
// 1 when the configuration is missing, invalid or in use.
int RunKeldrun(Platform& platform);

}  // namespace keldrun
