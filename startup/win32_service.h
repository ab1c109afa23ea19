#pragma once

#include <string>

namespace keldrun {

// Runs this process as the Windows service "Keldrun" (started by the service
// control manager with the argument --service): no window, no dialog; its
// lines go to the event log (Application, source "Keldrun") and its latest
// line to %ProgramData%\Keldrun\Keldrun-Dienst.txt. Returns the process exit
// status: 0 once the service has stopped (Keldrun's own exit status is the
// service's exit code), 2 when no service control manager started it.
int RunAsWindowsService();

// When the service "Keldrun" is running, starting or stopping: what the
// Start-menu entry says instead of starting a second Keldrun (the service's
// state, since when it runs, its latest line). Empty when the service is not
// installed, is stopped, or cannot be asked.
std::string RunningServiceText();

}  // namespace keldrun
