#pragma once

#include "platform/platform.h"
#include "platform/service_control.h"
#include "platform/service_platform.h"

namespace keldrun {

// Keldrun's life as a service, between the service main's registration of
// its control handler and its return: start pending, running, RunKeldrun on
// a ServicePlatform over `system`, then stopped with RunKeldrun's exit
// status, which it returns.
int RunKeldrunAsService(Platform& system, ServiceControl& control, ServiceHost& host);

}  // namespace keldrun
