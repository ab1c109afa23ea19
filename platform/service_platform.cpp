#include "platform/service_platform.h"

#include <algorithm>

#include "platform/status_window.h"

namespace keldrun {

void ServicePlatform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  if (kind == SleepKind::kStoppable) {
    if (!control_.StopRequested()) host_.Wait(milliseconds, true);
    return;
  }
  // In slices, so that a stop arriving during a long Wait pause is answered
  // with checkpoints until the pause is over.
  while (milliseconds > 0) {
    const std::uint32_t slice =
        std::min(milliseconds, ServiceControl::kCheckpointIntervalMs);
    host_.Wait(slice, false);
    milliseconds -= slice;
    control_.ReportStillStopping();
  }
}

void ServicePlatform::ShowWarning(const std::string& text) {
  if (text == warning_) return;
  warning_ = text;
  host_.KeepStatus(text.empty() ? std::string(status_window::kWarningCleared)
                                : status_window::WarningLine(text));
}

}  // namespace keldrun
