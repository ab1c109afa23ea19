// FakePlatform held to the contract of the real platforms, so that what the
// collector's tests show on it holds on them; and the service's platform,
// whose files and clock are another platform's (here the fake's) and whose
// display is the service's latest line and the event log.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_platform.h"
#include "platform/status_window.h"
#include "tests/platform/platform_contract_test.h"
#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

class FakeScratch : public PlatformScratch {
 public:
  Platform& platform() override { return platform_; }
  // Every file written is another file, as on a real file system.
  void Write(std::string_view name, const std::string& bytes) override {
    platform_.files[Path(name)] = {bytes, false, 0, ++identity_};
  }
  std::string Contents(std::string_view name) override {
    const auto file = platform_.files.find(Path(name));
    return file == platform_.files.end() ? "<missing>" : file->second.bytes;
  }
  void MakeDirectory(std::string_view name) override { platform_.directories.insert(Path(name)); }
  void SetReadOnly(std::string_view name, bool read_only) override {
    platform_.files.at(Path(name)).read_only = read_only;
  }
  void Replace(std::string_view name, const std::string& bytes) override {
    platform_.files[Path(name)] = {bytes, false, 0, ++identity_};
  }
  void Rename(std::string_view from, std::string_view to) override {
    auto file = platform_.files.extract(Path(from));
    file.key() = Path(to);
    platform_.files.insert(std::move(file));
  }
  void MissingDirectory(std::string_view name) override {
    platform_.missing_directories.insert(Path(name));
  }
  bool MakeLink(std::string_view name, std::string_view target) override {
    platform_.links[Path(name)] = Path(target);
    return true;
  }
  bool MakeUnwritableDirectory(std::string_view name) override {
    MakeDirectory(name);
    platform_.unwritable_directories.insert(Path(name));
    return true;
  }
  std::int64_t ElapsedMs() override { return platform_.now_ms; }
  std::optional<std::string> RequestStop() override {
    platform_.RequestStop();
    return platform_.stop_reason;
  }

  // The fake keeps what it showed by kind; a warning as the window would
  // show it.
  void WatchDisplay() override {}
  std::vector<std::string> Shown() override {
    std::vector<std::string> shown;
    for (const std::string& warning : platform_.warnings) {
      shown.push_back(warning.empty() ? std::string(status_window::kWarningCleared)
                                      : status_window::WarningLine(warning));
    }
    shown.insert(shown.end(), platform_.statuses.begin(), platform_.statuses.end());
    shown.insert(shown.end(), platform_.messages.begin(), platform_.messages.end());
    return shown;
  }

  Reason MissingFile() override { return {"No such file or directory"}; }
  Reason MissingDirectoryOfFile() override { return {"No such file or directory"}; }
  Reason IsDirectory() override { return {"Is a directory"}; }
  Reason NotADirectory() override { return {"Not a directory"}; }
  Reason ReadOnlyAppend() override { return {"Permission denied"}; }

 protected:
  std::string Root() override { return "/scratch"; }

  FakePlatform platform_;
  // Apart from the identities the fake gives the files it creates.
  std::uint64_t identity_ = 1u << 30;
};

std::unique_ptr<PlatformScratch> MakeFakeScratch() { return std::make_unique<FakeScratch>(); }
KELDRUN_PLATFORM_CONTRACT(Fake, (ScratchFactory{"FakePlatform", &MakeFakeScratch}));

// The service's host on the fake's clock, keeping every line and event.
class RecordingServiceHost : public ServiceHost {
 public:
  explicit RecordingServiceHost(FakePlatform& clock) : clock_(clock) {}
  void Wait(std::uint32_t milliseconds, bool until_stop) override {
    clock_.SleepMilliseconds(milliseconds,
                             until_stop ? SleepKind::kStoppable : SleepKind::kUninterrupted);
  }
  void WriteEvent(EventSeverity severity, const std::string& text) override {
    events.push_back(std::to_string(static_cast<int>(severity)) + ": " + text);
  }
  void KeepStatus(const std::string& text) override { kept.push_back(text); }

  std::vector<std::string> kept, events;

 private:
  FakePlatform& clock_;
};

// ServicePlatform over the fake: the files are the fake's, so FakeScratch's
// helpers reach them; stops come from the service control manager.
class ServiceScratch : public FakeScratch {
 public:
  Platform& platform() override { return service_; }
  std::optional<std::string> RequestStop() override {
    control_.HandleControl(scm::kControlStop);
    return control_.StopReason();
  }
  void WatchDisplay() override {}
  std::vector<std::string> Shown() override { return host_.kept; }
  std::optional<std::vector<std::string>> Logged() override { return host_.events; }

 private:
  RecordingServiceHost host_{platform_};
  ServiceControl control_{[](const ServiceStatusReport&) {}, [] {}};
  ServicePlatform service_{platform_, control_, host_};
};

std::unique_ptr<PlatformScratch> MakeServiceScratch() { return std::make_unique<ServiceScratch>(); }
KELDRUN_PLATFORM_CONTRACT(Service, (ScratchFactory{"ServicePlatform", &MakeServiceScratch}));

}  // namespace
}  // namespace keldrun
