#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace keldrun {

// In-memory Platform for tests: a file system in a map, a clock that only
// moves when the program sleeps, and a record of what the program showed and
// did. Failures are injected per path and persist until erased. Keeps the
// Platform contract (tests/platform/platform_contract_test.h runs it here
// as on the real platforms), so what collector tests see on it holds there.
class FakePlatform : public Platform {
 public:
  struct File {
    std::string bytes;
    bool read_only = false;
    // What StatFile gives besides the size. AppendToFile sets the time to
    // now_ms and gives a file it creates an identity of its own; a test that
    // puts another file at a path sets a new identity itself.
    std::int64_t modified_ns = 0;
    std::uint64_t identity = 0;
  };

  // --- state the test sets up and inspects ---
  std::string application_directory = "/app";
  std::map<std::string, File> files;
  std::set<std::string> directories;
  // Error text per path; the operation fails with "<path>: <text>".
  std::map<std::string, std::string> read_errors, append_errors, remove_errors;
  // Paths whose AppendToFile fails with Failure::kHeld, as when another
  // program holds the file.
  std::set<std::string> held_files;
  // FlushDirectoryOf of these paths fails with the text and kind given.
  std::map<std::string, std::pair<std::string, Failure>> flush_errors;
  // Sizes of the pieces ReadFileInPieces hands out, used in turn (the last
  // piece of a file may be shorter). Each is at least 1.
  std::vector<std::size_t> piece_sizes = {kReadPieceBytes};
  // Lock files whose lock is held ("<resolved statistics path>.lock"): by a
  // FileLock this fake handed out (removed again when it is destroyed) or,
  // when a test puts a path here, by some other process. LockFile creates
  // the lock file in `files` and leaves it there. As with flock, a FileLock
  // locks the file it was taken on: once a test removes that file from
  // `files` or puts another in its place, the file at the path is free and
  // the next LockFile takes it.
  std::set<std::string> locked_files;
  // Links: a path or a directory (a prefix ending before a '/') -> what it
  // points to, which need not exist. ResolvePath, SameFile and LockFile
  // follow them, after Normal; ReadFileInPieces and StatFile follow a link
  // at the path itself unless told to refuse it (LastLink::kRefuse); the
  // other operations take paths as they are.
  std::map<std::string, std::string> links;
  // Paths where something other than an ordinary file is (a FIFO, a
  // device): reads and appends refuse them, StatFile and FileExists find no
  // file.
  std::set<std::string> devices;
  // Directories (as the text before a path's last '/') that are missing
  // (CheckDirectoryOf, AppendToFile and LockFile fail there) or that
  // CheckDirectoryOf finds not writable; every other directory is there.
  std::set<std::string> missing_directories, unwritable_directories;

  // Local time in milliseconds since 2008-04-30 00:00 (Now() counts days on
  // past the month's end); advanced only by SleepMilliseconds, or by a test
  // that moves the wall clock.
  std::int64_t now_ms = 0;
  // What MonotonicMilliseconds gives; advanced by SleepMilliseconds along
  // with now_ms, and never by a test that only moves the wall clock.
  std::int64_t monotonic_ms = 0;
  // StopRequested() turns true once now_ms reaches this (or after
  // RequestStop); a stoppable sleep ends there.
  std::int64_t stop_at_ms = INT64_MAX;
  // Called at the end of every ReadFileInPieces that found the file, as if
  // the file changed while it was read.
  std::function<void(FakePlatform&, const std::string& path)> on_read;
  // Called after each piece ReadFileInPieces handed out, as if time passed
  // (a stop requested) during a long read.
  std::function<void(FakePlatform&)> on_piece;
  // Called after every sleep, with the clock already advanced.
  std::function<void(FakePlatform&, std::uint32_t, SleepKind)> on_sleep;

  std::vector<std::string> statuses;  // ShowStatus texts, in order
  std::vector<std::string> warnings;  // ShowWarning texts, in order, each change once
  std::vector<std::string> messages;  // ShowMessage texts, in order
  bool window_shown = false;
  // Every file-system operation and sleep in order, e.g. "exists /r@61000",
  // "read /r", "append /s", "flush-directory /s", "sleep 5000", "remove /r".
  std::vector<std::string> trace;

  // `path` without "." components, "dir/.." pairs and repeated '/'.
  static std::string Normal(const std::string& path);

  static std::int64_t At(int hours, int minutes, int seconds, int millis = 0) {
    return ((hours * 60LL + minutes) * 60 + seconds) * 1000 + millis;
  }
  void RequestStop() { stopped_ = true; }
  // What StopReason gives once a stop has been requested.
  std::string stop_reason = "Test";

  // --- Platform ---
  std::string ApplicationDirectory() override { return application_directory; }
  char PathSeparator() const override { return '/'; }
  bool FileExists(const std::string& path) override;
  // Traced as "stat <path>".
  std::optional<FileStat> StatFile(const std::string& path, LastLink links) override;
  std::string ResolvePath(const std::string& path) override;
  std::string FileBeside(const std::string& path, const FileStat& file) override;
  // Traced as "read <path>".
  Status ReadFileInPieces(const std::string& path, LastLink links,
                          const PieceConsumer& consume) override;
  Status AppendToFile(const std::string& path, std::string_view bytes) override;
  Status RemoveFile(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  Status FlushDirectoryOf(const std::string& path) override;
  Status CheckDirectoryOf(const std::string& path, bool writable) override;
  Status LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) override;
  int CurrentMinute() override;
  LocalTime Now() override;
  void SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) override;
  std::int64_t MonotonicMilliseconds() override { return monotonic_ms; }
  bool StopRequested() override { return stopped_ || now_ms >= stop_at_ms; }
  std::string StopReason() override { return StopRequested() ? stop_reason : std::string(); }
  std::string LowerLocation(std::string_view text) override;
  void ShowWindow() override { window_shown = true; }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  // Kept only when it differs from the warning shown last, as the contract
  // says.
  void ShowWarning(const std::string& text) override {
    if (text != (warnings.empty() ? std::string() : warnings.back())) warnings.push_back(text);
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Traced as "replace <path>"; fails for paths in `replace_errors`, and for
  // a path whose directory is in `missing_directories`.
  Status WriteFileAtomically(const std::string& path, std::string_view bytes) override;
  std::map<std::string, std::string> replace_errors;

 private:
  // The file a read of `path` sees, or the failure it gets.
  Status FindReadable(const std::string& path, LastLink links, const File** file);
  // Where a read or a look at `path` goes: the link at `path` followed, or
  // nullopt when it is a link that `links` refuses.
  std::optional<std::string> Target(const std::string& path, LastLink links);
  // `path` under the name its file is kept by.
  bool DirectoryMissing(const std::string& path) const;

  bool stopped_ = false;
  std::uint64_t last_identity_ = 1000;
  // The FileLocks this fake handed out and not yet destroyed: lock file and
  // the identity of the file each one locks.
  std::multimap<std::string, std::uint64_t> own_locks_;
  friend class FakeFileLock;
};

}  // namespace keldrun
