#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace keldrun {

// Platform on Windows. Files go through the ANSI functions, so paths and
// contents are bytes in the system's 8-bit code page, passed through
// unconverted. The window is native: caption "Keldrun", the label "Keldrun
// aktiv" and a status line under it. Closing the window, Ctrl-C / Ctrl-Break
// or closing the console, and the end of the Windows session request a stop.
// Every status and message also goes to stderr when the process has one (a
// redirected handle, or the console of the program that started it), one
// line each, prefixed with the local time, as UTF-8 (UTF-16 on a console).
// <windows.h> stays inside the implementation file. Only one instance may
// exist at a time; it must be created and used on one thread, which then owns
// the window.
class Win32Platform : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  // GetModuleFileNameA of the executable, cut at its last backslash.
  std::string ApplicationDirectory() override;
  char PathSeparator() const override { return '\\'; }
  bool FileExists(const std::string& path) override;
  // Shares reading, writing and deleting with every other program, so the
  // report's producer is never locked out.
  Status ReadFileInPieces(const std::string& path, LastLink links,
                          const PieceConsumer& consume) override;
  // Opens with FILE_APPEND_DATA (created when missing), writes the bytes with
  // one WriteFile and flushes them with FlushFileBuffers; on any failure cuts
  // the file back to its size before the call. A file with the read-only
  // attribute is refused. A sharing or lock violation (another program has
  // the file open without sharing writes) is Failure::kHeld.
  Status AppendToFile(const std::string& path, std::string_view bytes) override;
  // Refuses a file with the read-only attribute, as DeleteFileA does, with a
  // message that says so.
  Status RemoveFile(const std::string& path) override;
  // "<resolved path>.lock" opened with share mode 0, which every account's
  // Keldrun (the service in session 0 and one started by hand) runs into,
  // created with a protected ACL (SYSTEM, administrators, LocalService and
  // this account) so that users who may read the folder cannot hold it. A
  // link at the name and a lock file owned by any other account are refused;
  // the holder is named through the Restart Manager where it knows it.
  // Windows closes the handle, and so ends the lock, when the process ends.
  Status LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) override;
  // GetFileInformationByHandle of the file, links followed.
  std::optional<FileStat> StatFile(const std::string& path, LastLink links) override;
  // GetFinalPathNameByHandleA of the file, or of its directory when the file
  // does not exist (a dangling link is then kept as written), without the
  // "\\?\" prefix.
  std::string ResolvePath(const std::string& path) override;
  std::string FileBeside(const std::string& path, const FileStat& file) override;
  // Two existing files by GetFileInformationByHandle (volume serial number
  // and file index), after ResolvePath.
  bool SameFile(const std::string& a, const std::string& b) override;
  // Nothing to do: NTFS journals its directory changes itself.
  Status FlushDirectoryOf(const std::string& path) override;
  // Only whether the directory exists: its read-only attribute does not
  // keep anyone from creating files in it.
  Status CheckDirectoryOf(const std::string& path, bool writable) override;
  int CurrentMinute() override;
  LocalTime Now() override;
  // Waits in MsgWaitForMultipleObjects and dispatches the thread's window
  // messages meanwhile, so the window repaints, moves and can be closed.
  void SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) override;
  // GetTickCount64, the clock the sleeps measure with.
  std::int64_t MonotonicMilliseconds() override;
  bool StopRequested() override;
  std::string StopReason() override;
  // CharLowerBuffA: lower-cases by the system's 8-bit code page, so
  // "M\xDCNCHEN" becomes "m\xFCnchen" under code page 1252.
  std::string LowerLocation(std::string_view text) override;
  void ShowWindow() override;
  // Puts the text into the status line under the label (and on stderr),
  // drawn as it is and wrapped to the window's width.
  void ShowStatus(const std::string& text) override;
  // Shows the warning on a coloured band of its own above the status line,
  // drawn like it. The status line keeps its first lines; a warning too long
  // for the rest of the area ends in "…" (stderr has it whole).
  void ShowWarning(const std::string& text) override;
  // MessageBoxW with MB_OK in front of the window, the text as UTF-16 (see
  // DisplayText); also on stderr.
  void ShowMessage(const std::string& text) override;
  // CreateFileA(CREATE_ALWAYS) of "<path>.tmp", WriteFile, then MoveFileExA
  // with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH over `path`. A
  // `path` with the read-only attribute is refused.
  Status WriteFileAtomically(const std::string& path, std::string_view bytes) override;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
  // The text of the last ShowWarning.
  std::string warning_;
};

}  // namespace keldrun
