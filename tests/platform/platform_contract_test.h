#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace keldrun {

// What every part of the Platform promises (FileSystem, Clock,
// StatusDisplay), run against each implementation: the POSIX and Win32
// platforms on real files, the service's platform, and FakePlatform, which
// the collector's tests take for the real thing. Each implementation's test
// file provides a PlatformScratch and runs the suite with it
// (KELDRUN_PLATFORM_CONTRACT).

// The tail of a failure's message after "<path>: ", which differs per system.
struct Reason {
  std::string text;
  // True: the message is exactly "<path>: <text>". False: it starts with
  // "<path>: " and contains `text` somewhere (the system's own wording).
  bool whole = true;
};

// The platform under test with a fresh, empty directory of its own. The
// helpers act on the files without the platform under test.
class PlatformScratch {
 public:
  virtual ~PlatformScratch() = default;

  virtual Platform& platform() = 0;

  // The path of `name` ('/'-separated, relative to the scratch directory)
  // spelt for the platform.
  std::string Path(std::string_view name);
  // How the platform names the directory `name` in a failure's message.
  virtual std::string DirectoryName(std::string_view name) { return Path(name); }

  virtual void Write(std::string_view name, const std::string& bytes) = 0;
  // The file's bytes, or "<missing>".
  virtual std::string Contents(std::string_view name) = 0;
  virtual void MakeDirectory(std::string_view name) = 0;
  virtual void SetReadOnly(std::string_view name, bool read_only) = 0;
  // Writes a new file under another name and renames it to `name`, the way
  // an editor saves.
  virtual void Replace(std::string_view name, const std::string& bytes) = 0;
  // Gives the file `from` the name `to`, as a rotation does.
  virtual void Rename(std::string_view from, std::string_view to) = 0;
  // Declares that the directory `name` is not there. Only the fake needs to
  // be told; on real file systems it simply was never made.
  virtual void MissingDirectory(std::string_view) {}
  // Makes `name` a symbolic link to `target` (both relative to the scratch
  // directory); false where the file system or the platform has none.
  virtual bool MakeLink(std::string_view name, std::string_view target) = 0;
  // Makes `name` a directory this process may not create files in; false
  // where the system cannot refuse it (root, or no such check).
  virtual bool MakeUnwritableDirectory(std::string_view name) = 0;
  // False where the read-only mark does not keep this process from writing
  // (root on POSIX).
  virtual bool ReadOnlyStopsWrites() { return true; }

  // Milliseconds on the clock the platform's sleeps move.
  virtual std::int64_t ElapsedMs() = 0;
  // How much shorter than asked a sleep may measure (the clock's steps).
  virtual std::int64_t SleepSlackMs() { return 0; }
  // Requests a stop the way the system does and returns the reason
  // StopReason must then give; nullopt where that needs more than the
  // platform (a window on a display), tested with the system's own tests.
  virtual std::optional<std::string> RequestStop() = 0;

  // Starts keeping what the platform's display shows where people read it
  // (stderr, the service's latest line, the fake's record). Called before
  // platform() is taken.
  virtual void WatchDisplay() = 0;
  // What the display showed since WatchDisplay, in order, one entry per line
  // as people read it: a status or message as it is, a warning as
  // status_window::WarningLine makes it, its removal as
  // status_window::kWarningCleared. The order between statuses and warnings
  // may be lost.
  virtual std::vector<std::string> Shown() = 0;
  // Lines the log administrators read received since WatchDisplay, as
  // "<severity>: <text>" (severity 0, 1 or 2 as EventSeverity counts);
  // nullopt where the implementation keeps none.
  virtual std::optional<std::vector<std::string>> Logged() { return std::nullopt; }
  // True where ShowMessage waits for a user (a message box on a display).
  virtual bool MessageWaitsForAUser() { return false; }

  // The system's wording of the failures.
  virtual Reason MissingFile() = 0;
  virtual Reason MissingDirectoryOfFile() = 0;
  virtual Reason IsDirectory() = 0;
  virtual Reason NotADirectory() = 0;
  virtual Reason ReadOnlyAppend() = 0;
  virtual Reason UnwritableDirectory() { return {"Permission denied"}; }

 protected:
  // The scratch directory in the platform's spelling.
  virtual std::string Root() = 0;
};

// Names the implementation in the tests' names.
struct ScratchFactory {
  const char* name;
  std::unique_ptr<PlatformScratch> (*make)();
};
inline void PrintTo(const ScratchFactory& factory, std::ostream* out) { *out << factory.name; }

// One fixture per part, each seeing the implementation as that part only.
class FileSystemContractTest : public ::testing::TestWithParam<ScratchFactory> {
 protected:
  FileSystemContractTest() : scratch_(GetParam().make()), files_(scratch_->platform()) {}

  std::unique_ptr<PlatformScratch> scratch_;
  FileSystem& files_;
};

class ClockContractTest : public ::testing::TestWithParam<ScratchFactory> {
 protected:
  ClockContractTest() : scratch_(GetParam().make()), clock_(scratch_->platform()) {}

  std::unique_ptr<PlatformScratch> scratch_;
  Clock& clock_;
};

class StatusDisplayContractTest : public ::testing::TestWithParam<ScratchFactory> {
 protected:
  StatusDisplayContractTest()
      : scratch_(GetParam().make()), display_((scratch_->WatchDisplay(), scratch_->platform())) {}

  std::unique_ptr<PlatformScratch> scratch_;
  StatusDisplay& display_;
};

// Runs the contract of every part on the implementation `factory` makes,
// its tests named after `prefix`.
#define KELDRUN_PLATFORM_CONTRACT(prefix, factory)                                      \
  INSTANTIATE_TEST_SUITE_P(prefix, FileSystemContractTest, ::testing::Values(factory)); \
  INSTANTIATE_TEST_SUITE_P(prefix, ClockContractTest, ::testing::Values(factory));      \
  INSTANTIATE_TEST_SUITE_P(prefix, StatusDisplayContractTest, ::testing::Values(factory))

}  // namespace keldrun
