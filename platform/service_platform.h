#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/service_control.h"

namespace keldrun {

// What a service has in place of a window: waiting, the event log, and a
// place where the Start-menu entry finds the service's latest line.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Blocks for `milliseconds`; with `until_stop` returns early once a stop
  // has been requested.
  virtual void Wait(std::uint32_t milliseconds, bool until_stop) = 0;
  virtual void WriteEvent(EventSeverity severity, const std::string& text) = 0;
  // Keeps the latest status line (replacing the one before).
  virtual void KeepStatus(const std::string& text) = 0;
};

// The Platform of Keldrun run as a service: files and clock are `system`'s;
// there is no window and never a dialog (a message only becomes the latest
// status, the caller logs it); stops come from the service control manager
// through `control`, and an uninterrupted sleep reports a checkpoint every
// ServiceControl::kCheckpointIntervalMs once a stop is pending.
class ServicePlatform : public Platform {
 public:
  ServicePlatform(Platform& system, ServiceControl& control, ServiceHost& host)
      : system_(system), control_(control), host_(host) {}

  std::string ApplicationDirectory() override { return system_.ApplicationDirectory(); }
  char PathSeparator() const override { return system_.PathSeparator(); }
  bool FileExists(const std::string& path) override { return system_.FileExists(path); }
  std::optional<FileStat> StatFile(const std::string& path, LastLink links) override {
    return system_.StatFile(path, links);
  }
  std::string FileBeside(const std::string& path, const FileStat& file) override {
    return system_.FileBeside(path, file);
  }
  std::string ResolvePath(const std::string& path) override { return system_.ResolvePath(path); }
  Status ReadFileInPieces(const std::string& path, LastLink links,
                          const PieceConsumer& consume) override {
    return system_.ReadFileInPieces(path, links, consume);
  }
  Status AppendToFile(const std::string& path, std::string_view bytes) override {
    return system_.AppendToFile(path, bytes);
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    return system_.SameFile(a, b);
  }
  Status FlushDirectoryOf(const std::string& path) override {
    return system_.FlushDirectoryOf(path);
  }
  Status CheckDirectoryOf(const std::string& path, bool writable) override {
    return system_.CheckDirectoryOf(path, writable);
  }
  Status RemoveFile(const std::string& path) override { return system_.RemoveFile(path); }
  Status WriteFileAtomically(const std::string& path, std::string_view bytes) override {
    return system_.WriteFileAtomically(path, bytes);
  }
  Status LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    return system_.LockFile(path, lock);
  }
  int CurrentMinute() override { return system_.CurrentMinute(); }
  std::int64_t MonotonicMilliseconds() override { return system_.MonotonicMilliseconds(); }
  LocalTime Now() override { return system_.Now(); }
  std::string LowerLocation(std::string_view text) override {
    return system_.LowerLocation(text);
  }

  void SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) override;
  bool StopRequested() override { return control_.StopRequested(); }
  std::string StopReason() override { return control_.StopReason(); }
  void ShowWindow() override {}
  void ShowStatus(const std::string& text) override { host_.KeepStatus(text); }
  // The warning, or its removal, becomes the latest line when it changes.
  void ShowWarning(const std::string& text) override;
  void ShowMessage(const std::string& text) override { host_.KeepStatus(text); }
  void LogEvent(EventSeverity severity, const std::string& text) override {
    host_.WriteEvent(severity, text);
  }

 private:
  Platform& system_;
  ServiceControl& control_;
  ServiceHost& host_;
  std::string warning_;  // the text of the last ShowWarning
};

}  // namespace keldrun
