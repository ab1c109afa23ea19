#include "platform/win32_platform.h"

#include "platform/win32_api.h"
// After windows.h (win32_api.h), which they need.
#include <aclapi.h>
#include <restartmanager.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/status_window.h"
#include "platform/win32_window.h"

namespace keldrun {
namespace {

// Set from the window procedure and from the console control handler, which
// Windows runs on a thread of its own; the event wakes a stoppable sleep.
std::atomic<bool> g_stop_requested{false};
HANDLE g_stop_event = nullptr;
// The first stop's reason, a literal.
std::atomic<const char*> g_stop_reason{nullptr};

void RequestStop(const char* reason) {
  const char* none = nullptr;
  g_stop_reason.compare_exchange_strong(none, reason);
  g_stop_requested = true;
  if (g_stop_event != nullptr) SetEvent(g_stop_event);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      RequestStop("Strg+C");
      return TRUE;
    case CTRL_BREAK_EVENT:
      RequestStop("Strg+Untbr");
      return TRUE;
    case CTRL_CLOSE_EVENT:
      RequestStop("Konsole geschlossen");
      return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RequestStop("Windows-Sitzung endet");
      return TRUE;
    default:
      return FALSE;
  }
}

Status ErrorStatus(const std::string& path, DWORD error) {
  return Status::Error(std::string(path).append(": ").append(SystemErrorText(error)));
}

Status OwnErrorStatus(const std::string& path, const char* problem) {
  return Status::Error(std::string(path).append(": ").append(problem));
}

constexpr char kIsDirectory[] = "ist ein Verzeichnis";
constexpr char kIsReadOnly[] = "Datei ist schreibgesch\xC3\xBCtzt";

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() { handle_ = INVALID_HANDLE_VALUE; }
  void Close() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// Cuts the file at `path` back to `size` bytes, removing a partly appended
// line. Best effort: the append has failed already and says so.
void TruncateTo(const std::string& path, LARGE_INTEGER size) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid() && SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN)) {
    SetEndOfFile(file.get());
  }
}

constexpr char kIsLink[] =
    "ist ein Link; Keldrun liest hier nur eine gew\xC3\xB6hnliche Datei, keinen Link";
constexpr char kNotOrdinary[] =
    "ist keine gew\xC3\xB6hnliche Datei (Ger\xC3\xA4t oder Pipe)";

// Refuses what the open handle `file` refers to unless it is an ordinary
// file on a disk: a directory, a reparse point (a link or junction, opened
// as itself because links are refused), a device such as NUL or COM1, or a
// pipe.
Status CheckOrdinary(const std::string& path, HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    return Status::Error(std::string(path).append(": ").append(kNotOrdinary),
                         Failure::kNotOrdinary);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return ErrorStatus(path, GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Status::Error(std::string(path).append(": ").append(kIsDirectory),
                         Failure::kNotOrdinary);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return Status::Error(std::string(path).append(": ").append(kIsLink), Failure::kNotOrdinary);
  }
  return Status::Ok();
}

// Opens an existing ordinary file for reading. Sharing everything keeps the
// producer of the report from being locked out; a report rewritten meanwhile
// is caught by comparing its bytes. With LastLink::kRefuse a link at `path`
// is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and then refused.
Status OpenForReading(const std::string& path, LastLink links, FileHandle* file) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorStatus(path, GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Status::Error(std::string(path).append(": ").append(kIsDirectory),
                         Failure::kNotOrdinary);
  }
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                      (links == LastLink::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrorStatus(path, GetLastError());
  file->Reset(handle);
  return CheckOrdinary(path, handle);
}

class HandleLock : public FileLock {
 public:
  explicit HandleLock(HANDLE file) : file_(file) {}
  ~HandleLock() override { CloseHandle(file_); }  // closing it ends the lock
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

 private:
  HANDLE file_;
};

// Frees what the system allocated with LocalAlloc.
struct LocalMemory {
  HLOCAL memory = nullptr;
  ~LocalMemory() { LocalFree(memory); }
};

// The SID of the account this process runs as, as text ("S-1-5-...");
// empty when the token cannot be read.
std::wstring OwnAccountSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  std::wstring text;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    LPWSTR sid_text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid_text)) {
      text = sid_text;
      LocalFree(sid_text);
    }
  }
  CloseHandle(token);
  return text;
}

// Whether `owner` is an account that may take the lock anyway: this
// process's own, SYSTEM, the administrators or LocalService (the service's
// account). Whoever else owns a lock file planted it where others may create
// files, and could keep it open to stop Keldrun.
bool TrustedOwner(PSID owner) {
  const std::wstring own = OwnAccountSid();
  LPWSTR owner_text = nullptr;
  if (!ConvertSidToStringSidW(owner, &owner_text)) return false;
  const std::wstring text = owner_text;
  LocalFree(owner_text);
  // SYSTEM, LocalService, the administrators.
  return text == own || text == L"S-1-5-18" || text == L"S-1-5-19" || text == L"S-1-5-32-544";
}

// "DOMAIN\\name" of `sid`, or its "S-1-..." text.
std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return Utf8FromWide(domain_size > 0 ? std::wstring(domain) + L"\\" + name : name);
  }
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  const std::string result = Utf8FromWide(text);
  LocalFree(text);
  return result;
}

// "keldrun.exe (PID 1234)" for the process that has the file at `path`
// open, as the Restart Manager tells it; empty when it does not know.
std::string HolderOf(const std::string& path) {
  std::wstring wide(path.size() + 1, L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  if (length <= 0) return std::string();
  wide.resize(static_cast<std::size_t>(length));
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return std::string();
  std::string holder;
  LPCWSTR files[] = {wide.c_str()};
  RM_PROCESS_INFO processes[4];
  UINT needed = 0, count = 4;
  DWORD reasons = 0;
  if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
      RmGetList(session, &needed, &count, processes, &reasons) == ERROR_SUCCESS && count > 0) {
    holder = Utf8FromWide(processes[0].strAppName) + " (PID " +
             std::to_string(processes[0].Process.dwProcessId) + ")";
  }
  RmEndSession(session);
  return holder;
}

// Local time now, with the UTC seconds since 1970 for durations.
LocalTime LocalNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  ULARGE_INTEGER ticks;  // 100 ns since 1601-01-01
  ticks.LowPart = utc.dwLowDateTime;
  ticks.HighPart = utc.dwHighDateTime;
  return LocalTime{static_cast<std::int64_t>(ticks.QuadPart / 10000000ULL) - 11644473600LL,
                   now.wYear,
                   now.wMonth,
                   now.wDay,
                   now.wHour,
                   now.wMinute,
                   now.wSecond};
}

// Writes all of `bytes` to `file` at its current position; ERROR_SUCCESS or
// the system's error (a short write counts as ERROR_WRITE_FAULT).
DWORD WriteAll(HANDLE file, std::string_view bytes) {
  if (bytes.size() > MAXDWORD) return ERROR_INVALID_PARAMETER;
  DWORD written = 0;
  if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return GetLastError();
  }
  return written == bytes.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

}  // namespace

struct Win32Platform::Native {
  // Where log lines go; INVALID_HANDLE_VALUE when the process has no stderr.
  HANDLE error_output = INVALID_HANDLE_VALUE;
  bool error_is_console = false;
  Win32Window window{RequestStop, [this](const std::wstring& line) { LogWide(line); }};

  void Log(const std::string& text) { LogWide(DisplayText(text)); }

  void LogWide(const std::wstring& text) {
    if (error_output == INVALID_HANDLE_VALUE) return;
    const std::wstring line = DisplayText(DateTimeText(LocalNow()) + " ") + text + L"\r\n";
    DWORD written = 0;
    if (error_is_console) {
      WriteConsoleW(error_output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
      const std::string bytes = Utf8FromWide(line);
      WriteFile(error_output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
  }
};

Win32Platform::Win32Platform() : native_(std::make_unique<Native>()) {
  g_stop_requested = false;
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  // A GUI program has a stderr only when its starter gave it one (a
  // redirection, a pipe, or a console it shares).
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    native_->error_output = error;
    DWORD mode = 0;
    native_->error_is_console = GetConsoleMode(error, &mode) != 0;
  }
}

Win32Platform::~Win32Platform() {
  native_.reset();
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  if (g_stop_event != nullptr) CloseHandle(g_stop_event);
  g_stop_event = nullptr;
  g_stop_requested = false;
}

std::string Win32Platform::ApplicationDirectory() {
  std::string buffer(MAX_PATH, '\0');
  while (true) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 32768) return std::string();  // longest path Windows allows
    buffer.resize(buffer.size() * 2);
  }
  const std::size_t separator = buffer.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : buffer.substr(0, separator);
}

bool Win32Platform::FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Status Win32Platform::ReadFileInPieces(const std::string& path, LastLink links,
                                       const PieceConsumer& consume) {
  FileHandle file(INVALID_HANDLE_VALUE);
  if (Status opened = OpenForReading(path, links, &file); !opened.ok()) return opened;
  const auto read_some = [&](char* buffer, std::size_t capacity, std::size_t* got) {
    DWORD count = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &count, nullptr)) {
      return ErrorStatus(path, GetLastError());
    }
    *got = count;
    return Status::Ok();
  };
  return ReadInPieces(read_some, consume);
}

Status Win32Platform::AppendToFile(const std::string& path, std::string_view bytes) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OwnErrorStatus(path, kIsDirectory);
    // Windows refuses this itself, but a process with backup rights or Wine
    // run as root would not; the attribute is the user's word either way.
    if (attributes & FILE_ATTRIBUTE_READONLY) return OwnErrorStatus(path, kIsReadOnly);
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end
  // of the file, whatever else has the file open.
  FileHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // A spreadsheet that has the file open denies writing until it closes it.
    return Status::Error(ErrorStatus(path, error).message(),
                         error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                             ? Failure::kHeld
                             : Failure::kOther);
  }
  // A device (NUL, COM1) or a pipe named as Stat would swallow the lines.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Status::Error(std::string(path).append(": ").append(kNotOrdinary),
                         Failure::kNotOrdinary);
  }
  LARGE_INTEGER size_before{};
  if (!GetFileSizeEx(file.get(), &size_before)) return ErrorStatus(path, GetLastError());

  DWORD error = WriteAll(file.get(), bytes);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file.get())) error = GetLastError();
  if (error == ERROR_SUCCESS) return Status::Ok();
  file.Close();
  TruncateTo(path, size_before);
  return ErrorStatus(path, error);
}

Status Win32Platform::RemoveFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorStatus(path, GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OwnErrorStatus(path, kIsDirectory);
  if (attributes & FILE_ATTRIBUTE_READONLY) return OwnErrorStatus(path, kIsReadOnly);
  if (!DeleteFileA(path.c_str())) return ErrorStatus(path, GetLastError());
  return Status::Ok();
}

namespace {

// The directory that holds the file at `path`, with its trailing separator
// (so that "C:\\x" gives "C:\\", the drive's root).
std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
}

// Volume serial number and file index of the file or directory at `path`.
bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  FileHandle handle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.valid() && GetFileInformationByHandle(handle.get(), info);
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The last component of `path`.
std::string NameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The final path of the file or directory at `path` (links followed), without
// the "\\?\" prefix; empty when it cannot be opened.
std::string FinalPathOf(const std::string& path) {
  FileHandle handle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::string();
  std::string final(MAX_PATH, '\0');
  while (true) {
    const DWORD length = GetFinalPathNameByHandleA(
        handle.get(), final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return std::string();
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length + 1);
  }
  if (final.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + final.substr(8);
  if (final.rfind("\\\\?\\", 0) == 0) return final.substr(4);
  return final;
}

}  // namespace

Status Win32Platform::LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) {
  const std::string lock_path = ResolvePath(path) + ".lock";
  // Share mode 0 is the lock, so whoever may open the file could hold it:
  // it is made for the accounts that may run Keldrun on these statistics,
  // not inheriting the folder's rights (users may read there).
  const std::wstring rights = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;LS)(A;;FA;;;" +
                              OwnAccountSid() + L")";
  LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          rights.c_str(), SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.memory),
          nullptr)) {
    return ErrorStatus(lock_path, GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.memory, FALSE};
  // A first look without access to the contents, which no other opener's
  // sharing refuses: a planted file's owner is seen even while its planter
  // keeps it open. A link at the name is opened as itself and refused.
  FileHandle look(CreateFileA(lock_path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
  if (!look.valid()) return ErrorStatus(lock_path, GetLastError());
  if (Status ordinary = CheckOrdinary(lock_path, look.get()); !ordinary.ok()) return ordinary;
  PSID owner = nullptr;
  LocalMemory owner_descriptor;
  if (GetSecurityInfo(look.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr,
                      reinterpret_cast<PSECURITY_DESCRIPTOR*>(&owner_descriptor.memory)) ==
          ERROR_SUCCESS &&
      owner != nullptr && !TrustedOwner(owner)) {
    return Status::Error(lock_path + ": Sperrdatei geh\xC3\xB6rt " + AccountName(owner) +
                         "; wer den Ordner " + DirectoryOf(lock_path) +
                         " beschreiben darf, kann Keldrun damit aufhalten. Den Ordner der "
                         "Statistikdatei sollten nur Administratoren, SYSTEM und Keldruns "
                         "Dienstkonto beschreiben d\xC3\xBCrfen");
  }
  FileHandle held(CreateFileA(lock_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) {
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return ErrorStatus(lock_path, error);
    const std::string holder = HolderOf(lock_path);
    return Status::Error(lock_path + ": wird schon von " +
                             (holder.empty() ? "einem anderen laufenden Programm" : holder) +
                             " verwendet",
                         Failure::kHeld);
  }
  // The name may have been given to another file between the two opens.
  BY_HANDLE_FILE_INFORMATION looked{}, locked{};
  if (!GetFileInformationByHandle(look.get(), &looked) ||
      !GetFileInformationByHandle(held.get(), &locked) || !SameIdentity(looked, locked)) {
    return Status::Error(lock_path + ": wurde beim Sperren ersetzt");
  }
  *lock = std::make_unique<HandleLock>(held.get());
  held.Release();
  return Status::Ok();
}

std::optional<FileStat> Win32Platform::StatFile(const std::string& path, LastLink links) {
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == LastLink::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  FileHandle handle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || GetFileType(handle.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  FileStat stat;
  stat.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime;
  stat.modified_ns = static_cast<std::int64_t>(ticks) * 100;
  stat.volume = info.dwVolumeSerialNumber;
  stat.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return stat;
}

std::string Win32Platform::ResolvePath(const std::string& path) {
  if (std::string final = FinalPathOf(path); !final.empty()) return final;
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return path;
  const std::string directory = FinalPathOf(path.substr(0, separator + 1));
  if (directory.empty()) return path;
  const bool has_separator = directory.back() == '\\' || directory.back() == '/';
  return directory + (has_separator ? "" : "\\") + path.substr(separator + 1);
}

bool Win32Platform::SameFile(const std::string& a_as_given, const std::string& b_as_given) {
  if (a_as_given == b_as_given) return true;
  const std::string a = ResolvePath(a_as_given);
  const std::string b = ResolvePath(b_as_given);
  if (a == b) return true;
  BY_HANDLE_FILE_INFORMATION info_a{}, info_b{};
  const bool has_a = IdentityOf(a, &info_a);
  const bool has_b = IdentityOf(b, &info_b);
  if (has_a && has_b) return SameIdentity(info_a, info_b);
  const std::string name_a = NameOf(a), name_b = NameOf(b);
  if (name_a.size() != name_b.size() ||
      CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name_a.data(),
                     static_cast<int>(name_a.size()), name_b.data(),
                     static_cast<int>(name_b.size())) != CSTR_EQUAL) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION directory_a{}, directory_b{};
  return IdentityOf(DirectoryOf(a), &directory_a) && IdentityOf(DirectoryOf(b), &directory_b) &&
         SameIdentity(directory_a, directory_b);
}

std::string Win32Platform::FileBeside(const std::string& path, const FileStat& file) {
  std::string directory = DirectoryOf(path);
  if (directory == ".") directory = ".\\";
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((directory + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return std::string();
  std::string found;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const std::string candidate = directory + entry.cFileName;
    BY_HANDLE_FILE_INFORMATION info{};
    if (IdentityOf(candidate, &info) && info.dwVolumeSerialNumber == file.volume &&
        ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) ==
            file.index) {
      found = candidate;
      break;
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

Status Win32Platform::FlushDirectoryOf(const std::string&) { return Status::Ok(); }

Status Win32Platform::CheckDirectoryOf(const std::string& path, bool) {
  const std::string directory = DirectoryOf(path);
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    const Status failed = ErrorStatus(directory, error);
    return error == ERROR_ACCESS_DENIED ? Status::Error(failed.message(), Failure::kDenied)
                                        : failed;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return OwnErrorStatus(directory, "ist kein Verzeichnis");
  }
  return Status::Ok();
}

LocalTime Win32Platform::Now() { return LocalNow(); }

std::string Win32Platform::StopReason() {
  if (!g_stop_requested) return std::string();
  const char* reason = g_stop_reason;
  return reason != nullptr ? reason : "Beenden angefordert";
}

int Win32Platform::CurrentMinute() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now.wMinute;
}

void Win32Platform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  // The stop event stays set once signalled, so only a stoppable sleep may
  // wait for it.
  const DWORD handle_count = kind == SleepKind::kStoppable && g_stop_event != nullptr ? 1 : 0;
  while (true) {
    Win32Window::PumpMessages(RequestStop);
    if (kind == SleepKind::kStoppable && g_stop_requested) return;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    const DWORD remaining = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    MsgWaitForMultipleObjectsEx(handle_count, &g_stop_event, remaining, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

std::int64_t Win32Platform::MonotonicMilliseconds() {
  return static_cast<std::int64_t>(GetTickCount64());
}

bool Win32Platform::StopRequested() {
  Win32Window::PumpMessages(RequestStop);
  return g_stop_requested;
}

std::string Win32Platform::LowerLocation(std::string_view text) {
  std::string lowered(text);
  if (!lowered.empty()) CharLowerBuffA(lowered.data(), static_cast<DWORD>(lowered.size()));
  return lowered;
}

void Win32Platform::ShowWindow() {
  native_->Log(status_window::kLabelText);
  if (!native_->window.created() && !native_->window.Create()) {
    native_->Log("Das Fenster kann nicht angezeigt werden: " + SystemErrorText(GetLastError()));
  }
  Win32Window::PumpMessages(RequestStop);
}

void Win32Platform::ShowStatus(const std::string& text) {
  native_->Log(text);
  native_->window.SetStatus(DisplayText(text));
  Win32Window::PumpMessages(RequestStop);
}

void Win32Platform::ShowWarning(const std::string& text) {
  if (text == warning_) return;
  warning_ = text;
  const std::string line = status_window::WarningLine(text);
  native_->Log(text.empty() ? std::string(status_window::kWarningCleared) : line);
  native_->window.SetWarningLine(DisplayText(line));
  Win32Window::PumpMessages(RequestStop);
}

void Win32Platform::ShowMessage(const std::string& text) {
  native_->Log(text);
  MessageBoxW(native_->window.handle(), DisplayText(text).c_str(),
              DisplayText(status_window::kCaption).c_str(), MB_OK);
}

Status Win32Platform::WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OwnErrorStatus(path, kIsDirectory);
    // MoveFileEx would replace it under Wine; the attribute is the user's word.
    if (attributes & FILE_ATTRIBUTE_READONLY) return OwnErrorStatus(path, kIsReadOnly);
  }
  const std::string temporary = path + ".tmp";
  FileHandle file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return ErrorStatus(temporary, GetLastError());
  DWORD error = WriteAll(file.get(), bytes);
  file.Close();
  std::string failed_name = temporary;
  if (error == ERROR_SUCCESS &&
      !MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    failed_name = path;
  }
  if (error == ERROR_SUCCESS) return Status::Ok();
  DeleteFileA(temporary.c_str());
  return ErrorStatus(failed_name, error);
}

}  // namespace keldrun
