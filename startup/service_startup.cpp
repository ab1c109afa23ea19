#include "startup/service_startup.h"

#include "startup/startup.h"

namespace keldrun {

int RunKeldrunAsService(Platform& system, ServiceControl& control, ServiceHost& host) {
  control.ReportStarting();
  ServicePlatform platform(system, control, host);
  // Reading Tavimo.ini takes no time worth a start-pending phase; a problem
  // with it ends the running service with its exit code.
  control.ReportRunning();
  const int exit_status = RunKeldrun(platform);
  control.ReportStopped(exit_status);
  return exit_status;
}

}  // namespace keldrun
