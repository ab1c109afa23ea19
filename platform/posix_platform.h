#pragma once

#include "platform/platform.h"

namespace keldrun {

// Platform on POSIX systems without a window: the "window" and every status
// and message go to stderr, one line each. SIGTERM, SIGINT and SIGHUP (unless
// it was ignored when Keldrun started) request a stop.
// Only one instance may exist at a time (it owns the signal handlers).
class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  std::string ApplicationDirectory() override;
  char PathSeparator() const override { return '/'; }
  bool FileExists(const std::string& path) override;
  Status ReadFileInPieces(const std::string& path, LastLink links,
                          const PieceConsumer& consume) override;
  // Opens with O_APPEND | O_CREAT, writes the bytes, fsyncs; on any failure
  // truncates the file back to its size before the call.
  Status AppendToFile(const std::string& path, std::string_view bytes) override;
  // Refuses a file without any write permission bit, the POSIX counterpart of
  // a read-only file, even for root.
  Status RemoveFile(const std::string& path) override;
  std::optional<FileStat> StatFile(const std::string& path, LastLink links) override;
  // realpath for the directories, readlink for a last link that dangles.
  std::string ResolvePath(const std::string& path) override;
  std::string FileBeside(const std::string& path, const FileStat& file) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  Status FlushDirectoryOf(const std::string& path) override;
  // access(W_OK | X_OK) for `writable`: root may write anywhere.
  Status CheckDirectoryOf(const std::string& path, bool writable) override;
  // flock(LOCK_EX | LOCK_NB) on "<resolved path>.lock", opened read-only
  // (created with mode 0600): the flock belongs to the open file, vanishes
  // with the process, and is not lost when the statistics file is opened and
  // closed (fcntl locks would be). A held lock names its holder from
  // /proc/locks and /proc/<pid>.
  Status LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) override;
  int CurrentMinute() override;
  LocalTime Now() override;
  void SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) override;
  // std::chrono::steady_clock, the clock the sleeps measure with.
  std::int64_t MonotonicMilliseconds() override;
  bool StopRequested() override;
  std::string StopReason() override;
  // ASCII letters only; every other byte is kept.
  std::string LowerLocation(std::string_view text) override;
  void ShowWindow() override;
  void ShowStatus(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  // open(O_CREAT | O_TRUNC, 0666 less the umask) of "<path>.tmp", write,
  // rename(2) over `path`.
  Status WriteFileAtomically(const std::string& path, std::string_view bytes) override;

 protected:
  // Read end of the pipe that becomes readable when a stop is requested;
  // lets a subclass wait for window events and the stop together.
  int StopFd() const;
  // Marks the stop as requested (e.g. when the window is closed), with the
  // reason StopReason gives unless a stop was requested before. `reason`
  // must be a literal (it is kept as a pointer).
  void RequestStop(const char* reason);
  // Writes one line to stderr, prefixed with the local time, and returns the
  // line as written (without its newline).
  static std::string WriteLog(const std::string& text);
  // The text of the last ShowWarning.
  const std::string& warning() const { return warning_; }

 private:
  std::string warning_;
};

}  // namespace keldrun
