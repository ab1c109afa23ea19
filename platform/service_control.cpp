/*
 * Turns Keldrun's start, run and stop into status reports for the report callback, and turns the
 * manager's controls into one stop request. Each public method except the early returns of
 * HandleControl holds the mutex while it reads or changes current_ or stop_reason_. Report builds
 * every report on current_, so fields it does not set, such as the exit codes, carry over from one
 * report to the next. The first stop control sets the reason and calls wake; any later one changes
 * nothing.
 */
#include "platform/service_control.h"

namespace keldrun {

ServiceControl::ServiceControl(std::function<void(const ServiceStatusReport&)> report,
                               std::function<void()> wake)
    : report_(std::move(report)), wake_(std::move(wake)) {}

void ServiceControl::Report(std::uint32_t state) {
  const bool pending = state == scm::kStartPending || state == scm::kStopPending;
  // The checkpoint counts up only over repeated pending reports of the same state: three
  // stop-pending reports in a row give 1, 2 and 3, while start pending followed by stop pending
  // starts again at 1. Any other state gives 0.
  current_.checkpoint = pending && current_.state == state ? current_.checkpoint + 1 : 0;
  if (pending && current_.checkpoint == 0) current_.checkpoint = 1;
  current_.state = state;
  current_.wait_hint_ms = pending ? kWaitHintMs : 0;
  // Once stopping, no further control can change anything.
  current_.controls_accepted = state == scm::kRunning ? scm::kAcceptStop | scm::kAcceptShutdown |
                                                            scm::kAcceptPreshutdown
                                                      : 0;
  report_(current_);
}

void ServiceControl::ReportStarting() {
  std::lock_guard lock(mutex_);
  Report(scm::kStartPending);
}

void ServiceControl::ReportRunning() {
  std::lock_guard lock(mutex_);
  Report(stop_reason_ != nullptr ? scm::kStopPending : scm::kRunning);
}

std::uint32_t ServiceControl::HandleControl(std::uint32_t control) {
  const char* reason = nullptr;
  switch (control) {
    case scm::kControlStop:
      reason = "Dienst angehalten";
      break;
    case scm::kControlShutdown:
    case scm::kControlPreshutdown:
      reason = "Windows f\xC3\xA4hrt herunter";
      break;
    case scm::kControlInterrogate:
      return scm::kNoError;
    default:
      return scm::kErrorCallNotImplemented;
  }
  std::lock_guard lock(mutex_);
  // A repeated stop control still answers with success, but keeps the first reason and does not
  // call wake again.
  if (stop_reason_ != nullptr) return scm::kNoError;
  stop_reason_ = reason;
  // While start pending, nothing is reported here; ReportRunning then reports stop pending instead
  // of running.
  if (current_.state == scm::kRunning) Report(scm::kStopPending);
  if (wake_) wake_();
  return scm::kNoError;
}

void ServiceControl::ReportStillStopping() {
  std::lock_guard lock(mutex_);
  if (current_.state == scm::kStopPending) Report(scm::kStopPending);
}

void ServiceControl::ReportStopped(int exit_status) {
  std::lock_guard lock(mutex_);
  // Exit status 2 gives win32 code 1066 and service code 2; a negative status is converted modulo
  // 2^32.
  current_.win32_exit_code =
      exit_status == 0 ? scm::kNoError : scm::kErrorServiceSpecificError;
  current_.service_exit_code = static_cast<std::uint32_t>(exit_status);
  Report(scm::kStopped);
}

bool ServiceControl::StopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_reason_ != nullptr;
}

std::string ServiceControl::StopReason() const {
  std::lock_guard lock(mutex_);
  return stop_reason_ != nullptr ? stop_reason_ : "";
}

}  // namespace keldrun
