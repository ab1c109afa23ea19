#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace keldrun {

// The service control manager's numbers (winsvc.h, winerror.h), so that the
// control logic builds and is tested on every platform.
namespace scm {
constexpr std::uint32_t kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4;
constexpr std::uint32_t kControlStop = 1, kControlPause = 2, kControlContinue = 3,
                        kControlInterrogate = 4, kControlShutdown = 5, kControlPreshutdown = 15;
constexpr std::uint32_t kAcceptStop = 0x1, kAcceptShutdown = 0x4, kAcceptPreshutdown = 0x100;
constexpr std::uint32_t kNoError = 0, kErrorCallNotImplemented = 120,
                        kErrorServiceSpecificError = 1066;
}  // namespace scm

// One status report for SetServiceStatus.
struct ServiceStatusReport {
  std::uint32_t state = scm::kStopped;
  std::uint32_t controls_accepted = 0;
  std::uint32_t win32_exit_code = scm::kNoError;
  std::uint32_t service_exit_code = 0;
  std::uint32_t checkpoint = 0;
  std::uint32_t wait_hint_ms = 0;
  friend bool operator==(const ServiceStatusReport&, const ServiceStatusReport&) = default;
};

// What Keldrun tells the service control manager and what it does with the
// manager's controls. STOP, SHUTDOWN and PRESHUTDOWN request a stop, as
// SIGTERM does on Linux: the running cycle finishes first. While a stop is
// pending the worker calls ReportStillStopping at least every
// kCheckpointIntervalMs, so the manager sees progress through a long Wait
// pause. HandleControl runs on the dispatcher's thread, everything else on
// the worker's; reports are made one at a time, in the order of the calls.
class ServiceControl {
 public:
  // Each report goes to `report` (SetServiceStatus). `wake` is called once,
  // when the stop is requested, to end a stoppable sleep early.
  ServiceControl(std::function<void(const ServiceStatusReport&)> report,
                 std::function<void()> wake);

  static constexpr std::uint32_t kCheckpointIntervalMs = 2000;
  // Far longer than kCheckpointIntervalMs: a machine under load may lag
  // behind, and a missed hint makes the manager give up on the service.
  static constexpr std::uint32_t kWaitHintMs = 30000;

  void ReportStarting();
  // Running, or stop pending when a stop came in during the start.
  void ReportRunning();
  // Answers one control; the result is HandlerEx's return value.
  std::uint32_t HandleControl(std::uint32_t control);
  // The next checkpoint while a stop is pending; nothing otherwise.
  void ReportStillStopping();
  // Stopped with Keldrun's exit status: 0 as success, any other as the
  // service-specific exit code.
  void ReportStopped(int exit_status);

  bool StopRequested() const;
  // Empty until a stop is requested.
  std::string StopReason() const;

 private:
  void Report(std::uint32_t state);

  mutable std::mutex mutex_;
  std::function<void(const ServiceStatusReport&)> report_;
  std::function<void()> wake_;
  ServiceStatusReport current_;
  const char* stop_reason_ = nullptr;
};

}  // namespace keldrun
