#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/read_in_pieces.h"
#include "base/status.h"

namespace keldrun {

// How a sleep reacts to a stop request (SIGTERM, SIGINT, the window closed).
enum class SleepKind {
  kStoppable,      // returns as soon as a stop has been requested
  kUninterrupted,  // always lasts the full time
};

// A moment in local time.
struct LocalTime {
  std::int64_t epoch_seconds = 0;  // seconds since 1970-01-01 UTC, for durations
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// How much a line for the system's log (StatusDisplay::LogEvent) matters.
enum class EventSeverity { kInformation, kWarning, kError };

// What FileSystem::StatFile tells about an ordinary file.
struct FileStat {
  std::uint64_t size = 0;
  // Last modification by the file system's own clock (nanoseconds since
  // some epoch). A share may run a clock of its own: compare this only with
  // other FileStats of the same file, never with Clock::Now.
  std::int64_t modified_ns = 0;
  // Identity of the file itself, whatever its name (POSIX: device and inode;
  // Windows: volume serial number and file index).
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool SameIdentity(const FileStat& other) const {
    return volume == other.volume && index == other.index;
  }
  friend bool operator==(const FileStat&, const FileStat&) = default;
};

// Whether a look at or a read of a file follows a link in the path's last
// component. Links among the directories are always followed.
enum class LastLink {
  // For files only the administrator places, such as Tavimo.ini, which the
  // Debian package installs as a link to its conffile.
  kFollow,
  // For the report: whoever may write its directory could put a link there
  // to the statistics file, to a file only Keldrun may read (whose figures
  // would then go into the statistics everybody reads) or to a device.
  kRefuse,
};

// A lock taken with FileSystem::LockFile. Destroying it releases the lock.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Files and the names of things as this system has them: paths, file
// contents, the executable's directory, host names. All paths and file
// contents are bytes, passed through unchanged (no encoding conversion).
// Every implementation runs FileSystemContractTest
// (tests/platform/platform_contract_test.cpp) on the contract below.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Directory that holds the running executable, without a trailing
  // separator. Empty when it cannot be determined.
  virtual std::string ApplicationDirectory() = 0;

  // Separator placed between a directory and a file name ('/' or '\\').
  virtual char PathSeparator() const = 0;

  // True when an ordinary file (not a directory) exists at `path`. Any error
  // while looking counts as "no file".
  virtual bool FileExists(const std::string& path) = 0;

  // Receives the pieces of a piecewise read; returns false to stop reading.
  using PieceConsumer = std::function<bool(std::string_view piece)>;

  // Reads the existing ordinary file at `path` from its start to its end and
  // hands its bytes, in order and each exactly once, to `consume` in pieces
  // of at most kReadPieceBytes (none empty). A piece is a view into a buffer
  // the platform owns, valid only during that call: a consumer that needs
  // bytes later copies them. When `consume` returns false the read stops and
  // the call succeeds; `consume` runs between any two reads, so a consumer
  // that returns false once a stop has been requested (or once it has seen
  // enough) ends a read of any length promptly. Only an ordinary file is
  // read: a directory, a FIFO, a device, a socket and, with
  // LastLink::kRefuse, a link as the last component are refused with
  // Failure::kNotOrdinary before a byte is read, and nothing at `path` can
  // make the open or a read wait (no FIFO without a writer, no terminal).
  // Fails with a Status naming `path` and the system's error when the file
  // is missing or a read fails; a read can fail after some pieces were
  // handed out, so the consumer must not treat what it got as the whole file
  // unless the call succeeds. Memory is one buffer of kReadPieceBytes,
  // whatever the file's size.
  virtual Status ReadFileInPieces(const std::string& path, LastLink links,
                                  const PieceConsumer& consume) = 0;

  // Size, modification time and identity of the ordinary file at `path`,
  // links followed unless `links` refuses a link as the last component.
  // nullopt when there is none (nothing, a directory, a device or FIFO, a
  // dangling link, a refused link) or it cannot be looked at. Cheap: no file
  // is opened for reading and nothing is changed.
  virtual std::optional<FileStat> StatFile(const std::string& path, LastLink links) = 0;

  // `path` with every link resolved: links among its directories and the
  // last component, also when the last link dangles (the path it points to
  // is returned, whether or not something is there). Absolute. Components
  // that do not exist are kept as written. Never fails: what cannot be
  // resolved (a loop of links, a missing directory) is kept as written.
  // Windows resolves through the existing file or its directory only.
  virtual std::string ResolvePath(const std::string& path) = 0;

  // The path of the ordinary file beside `path` (in the directory that
  // holds it, not below) that is `file` by identity, whatever its name now:
  // where a rotation moved the statistics file. Empty when there is none or
  // the directory cannot be read. Looks at every entry of the directory, so
  // it is for the rare case, not for every round.
  virtual std::string FileBeside(const std::string& path, const FileStat& file) = 0;

  // Replaces `*contents` with every byte of the file at `path` (through
  // ReadFileInPieces, a link as the last component followed). Fails (and
  // leaves `*contents` unspecified) where ReadFileInPieces fails. For small
  // files the administrator places, such as Tavimo.ini.
  Status ReadFile(const std::string& path, std::string* contents);

  // Appends `bytes` to the file at `path`, creating the file when it is
  // missing and never truncating what is there. Only an ordinary file is
  // written (anything else fails with Failure::kNotOrdinary), and nothing at
  // `path` can make the open wait. On success the bytes are on
  // disk (flushed). On failure the file is left as it was before the call, so
  // a reader never sees part of `bytes`; the failure is Failure::kHeld when
  // another program holds the file so that it cannot be written now.
  virtual Status AppendToFile(const std::string& path, std::string_view bytes) = 0;

  // Replaces the file at `path` (created when missing) with exactly `bytes`,
  // atomically for readers: the bytes go to a temporary file beside it
  // ("<path>.tmp", so a crash leaves at most that one file, which the next
  // call reuses), which is then renamed over `path`. A reader opening `path`
  // at any moment gets the old file or the whole new one, never a part; a
  // reader that has the old file open keeps reading the old bytes. The new
  // file gets the permissions a newly created file gets. Not flushed to
  // disk: after a power loss the file may hold older bytes (callers rewrite
  // it regularly). On failure `path` is left as it was, the temporary file is
  // removed, and the Status names the path and the system's error.
  virtual Status WriteFileAtomically(const std::string& path, std::string_view bytes) = 0;

  // True when `a` and `b` name the same file, whatever their spelling. Both
  // are resolved first (ResolvePath), so a link, also a dangling one or one
  // among the directories, is the file it points to. Two existing files are compared by identity (POSIX: device and inode;
  // Windows: volume serial number and file index), so links and other
  // spellings of one file are the same file. When one of them does not
  // exist, they are the same when their directories are the same directory
  // by identity and their last components are equal (on Windows ignoring
  // case). Equal paths are always the same file.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;

  // Makes the directory entry of the file at `path` durable, so that a file
  // created there survives a power loss (POSIX: fsync of the directory that
  // holds it; a no-op where the file system journals directory changes
  // itself). Fails with a Status naming the directory and the system's error;
  // with Failure::kUnsupported when the file system cannot flush
  // directories at all (some network and FUSE file systems).
  virtual Status FlushDirectoryOf(const std::string& path) = 0;

  // Checks the directory that holds, or would hold, the file at `path`. Ok
  // when it exists and, with `writable`, when this process may create files
  // in it. Otherwise fails with a German Status naming the directory and the
  // reason, with Failure::kDenied when it is there but this process is
  // refused it (no right to write or to pass, a read-only file system).
  // Cheap (a look at the directory's attributes); creates nothing.
  virtual Status CheckDirectoryOf(const std::string& path, bool writable) = 0;

  // Deletes the file at `path`. A read-only file is refused, like every
  // other failure, with a Status naming the path.
  virtual Status RemoveFile(const std::string& path) = 0;

  // Takes this run's exclusive lock for the statistics file at `path` and
  // stores it in `*lock`, so that one statistics file is never written by two
  // running programs at once (two configurations naming it, or one started
  // twice). The lock lives in a lock file beside the resolved file
  // (ResolvePath(path) + ".lock"), in the one directory Keldrun must be able
  // to write anyway. Contract, for every implementation:
  //  - Exclusive: while it is held, every other LockFile for the same file
  //    fails at once, from another process and from this one alike. Other
  //    names of the same file (links, also links among the directories, and
  //    other spellings) are the same file.
  //  - Only Keldrun's account can take it: the lock file is created with
  //    rights for the accounts that may run Keldrun on these statistics
  //    alone (POSIX: mode 0600, owned by this account or, when root makes it,
  //    by the directory's owner; Windows: a protected ACL for the creator,
  //    SYSTEM, administrators and LocalService), and an existing one is used
  //    only when it is an ordinary file (no link, FIFO, device or directory)
  //    owned by such an account (POSIX: this one or the directory's owner;
  //    Windows: this one, SYSTEM, administrators, LocalService) and, on
  //    POSIX, opened by nobody else's rights. Another user may only have
  //    planted one where the directory lets him; that is refused with a
  //    message naming the owner.
  //  - Never waits; fails with a Status that starts with the lock file's path
  //    and gives the reason: held by another process (Failure::kHeld, "wird
  //    schon von ... verwendet", naming the holder's program, process id and
  //    user where the system tells them), a missing or unwritable directory,
  //    a refused file (a link or no ordinary file: Failure::kNotOrdinary).
  //  - Held until `*lock` is destroyed or the process ends in any way, a
  //    crash or a kill included: the operating system releases it then, so a
  //    dead holder never blocks the next start. The lock file stays (removing
  //    it would race with a peer that is just opening it); it is empty.
  //  - Keeps nobody from reading, writing or replacing the statistics file.
  //  - Locks the file it was taken on: a lock file removed while held (where
  //    the system lets it go) leaves its name free for the next LockFile.
  //    StatFile sees a held lock file, so its identity tells whether the file
  //    at the name is still the one locked.
  virtual Status LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) = 0;

  // Lower-cases a location prefix the way host names are compared on this
  // platform. Never changes the length.
  virtual std::string LowerLocation(std::string_view text) = 0;
};

// The clock, sleeping, and the request to end the program (SIGTERM, SIGINT,
// the window closed, the service stopped). Held to ClockContractTest.
class Clock {
 public:
  virtual ~Clock() = default;

  // Minute (0 to 59) of the current local time.
  virtual int CurrentMinute() = 0;

  // The current local time.
  virtual LocalTime Now() = 0;

  // Blocks for `milliseconds` while the window (if any) stays responsive.
  // With SleepKind::kStoppable it returns early once StopRequested() is true.
  virtual void SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) = 0;

  // True once the user or the system asked the program to end. Never goes
  // back to false.
  virtual bool StopRequested() = 0;

  // Why the stop was requested, for the log's last line ("SIGTERM",
  // "Fenster geschlossen", ...); the first reason counts. Empty while no
  // stop has been requested.
  virtual std::string StopReason() = 0;

  // Milliseconds on a clock that never goes back and is not moved by a
  // change of the wall clock (Now, CurrentMinute): a time zone change, an
  // administrator setting the time, or NTP stepping it. The clock
  // SleepMilliseconds measures with, so a sleep of n milliseconds moves it by
  // at least n. Its zero is arbitrary (the boot, the process start): compare
  // only readings of one run. For durations within a run: how long no report
  // came, how long a report has been settling.
  virtual std::int64_t MonotonicMilliseconds() = 0;
};

// What the user and the administrator see: the status window (or, without
// one, a line each on stderr), a message that waits for the user, and the log
// administrators read. Held to StatusDisplayContractTest.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;

  // Shows the status window (or announces "Keldrun aktiv" when there is no
  // display) and returns at once.
  virtual void ShowWindow() = 0;

  // Reports the latest event (a collected report, an error) to the user.
  // Returns at once.
  virtual void ShowStatus(const std::string& text) = 0;

  // Shows `text` as the standing warning (about the setup, such as a missing
  // directory, or about the latest report), on a line of its own that later
  // ShowStatus calls do not replace; empty text removes it. Shown (on
  // stderr too) whenever it changes, a removal included, never repeated
  // while unchanged. Returns at once.
  virtual void ShowWarning(const std::string& text) = 0;

  // Shows `text` with a single OK button and returns once the user closed it
  // (without a display: writes it to stderr and returns).
  virtual void ShowMessage(const std::string& text) = 0;

  // Keeps `text` in the log administrators read (the Windows event log when
  // Keldrun runs as a service). The default keeps nothing: with a window or
  // a terminal the text has been shown already. Callers decide what is worth
  // a line; an unchanged problem is not logged again.
  virtual void LogEvent(EventSeverity severity, const std::string& text);
};

// The one seam between Keldrun and the operating system: its files, its
// clock and its display, so that each can be replaced by an in-memory fake
// in tests. A caller that needs only one part takes only that part.
// Implementations are used from one thread only.
class Platform : public FileSystem, public Clock, public StatusDisplay {};

}  // namespace keldrun
