// keldrun-install-helper.exe: what the installer (keldrun.nsi) needs of the
// Windows API beyond NSIS's own commands. It runs from the installer's
// temporary plug-in folder, as the installer's (administrator's) account.
//
//   close DIR INSTALLER_PID    stops the service "Keldrun" if its program is
//                              DIR\keldrun.exe, asks every other Keldrun
//                              running DIR\keldrun.exe to end (WM_CLOSE to its
//                              window, as closing the window does) and waits
//                              until all have ended. Prints, separated by
//                              blanks, a handle of each closed Keldrun's user
//                              token, kept in the installer's process, for
//                              restart.
//   restart DIR INSTALLER_PID TOKEN...
//                              starts DIR\keldrun.exe once for each token, as
//                              that user in that user's session, unless the
//                              service "Keldrun" runs now.
//   sid [ACCOUNT]              prints the account's SID (without ACCOUNT: the
//                              installer's user).
//   check PATH                 refuses an existing PATH that is not a folder
//                              of Keldrun's own (below); a missing one is fine.
//   folder PATH SDDL           creates the folder PATH owned by Administrators
//                              with the protected access list of SDDL, or,
//                              when it is a folder of Keldrun's own, gives it
//                              that owner and list.
//
// Exit status 0 on success, 1 on a usage error, 2 when something failed (the
// reason on stderr), 3 when a Keldrun of DIR still runs that this helper
// cannot end (another user's, or one that did not end in time): the
// installer offers to try again once it is closed.
//
// A folder of Keldrun's own is a folder itself, not a junction or another
// reparse point (whose protected rights would land on whatever it points
// to), owned by Administrators or SYSTEM, as the installer leaves it, or by
// the administrator who runs the installer. A
// folder an ordinary user made beforehand (users may create folders in
// C:\ProgramData and on a volume root) is refused: its owner can always give
// himself full control again, whatever access list it gets.
//
// Other copies of keldrun.exe, in other directories with their own
// Tavimo.ini, are left alone: a process counts as Keldrun of DIR only when
// its program file is the very file DIR\keldrun.exe (same volume and file
// index), however the path was spelt.
#include "platform/win32_api.h"
#include <aclapi.h>
#include <psapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <userenv.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kServiceName[] = L"Keldrun";
constexpr wchar_t kWindowClass[] = L"KeldrunStatusWindow";
// A Keldrun ends after its running cycle, which the Wait pause can stretch;
// the service gets the three minutes it has at shutdown.
constexpr DWORD kCloseTimeoutMs = 180000;
constexpr int kStillRunning = 3;

// ASCII only: the installer shows these texts after reading them in its own
// code page.
void Complain(const wchar_t* what, DWORD error) {
  std::fwprintf(stderr, L"keldrun-install-helper: %ls (Fehler %lu)\n", what,
                static_cast<unsigned long>(error));
}

struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::wstring ProgramOf(const std::wstring& dir) {
  std::wstring program = dir;
  if (!program.empty() && program.back() != L'\\') program += L'\\';
  return program + L"keldrun.exe";
}

// The program path of a service's command line: quoted, or up to the first
// blank.
std::wstring ServiceProgram(const wchar_t* command_line) {
  std::wstring line(command_line);
  if (!line.empty() && line.front() == L'"') {
    const std::size_t end = line.find(L'"', 1);
    return line.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
  }
  return line.substr(0, line.find(L' '));
}

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

std::optional<SERVICE_STATUS_PROCESS> ServiceStatus(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof status, &needed)) {
    return std::nullopt;
  }
  return status;
}

bool ServiceRuns() {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) return false;
  const ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  if (service.get() == nullptr) return false;
  const auto status = ServiceStatus(service.get());
  return status && status->dwCurrentState != SERVICE_STOPPED;
}

// The process of the service "Keldrun" when the service runs `program`, else
// 0. With `stop`, also stops it and waits until that process has ended;
// false when it would not stop.
bool ServiceOf(const FileIdentity& program, bool stop, DWORD* service_pid) {
  *service_pid = 0;
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) return true;
  const ServiceHandle service(
      OpenServiceW(manager.get(), kServiceName,
                   SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | (stop ? SERVICE_STOP : 0)));
  if (service.get() == nullptr) return true;
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed == 0 || !QueryServiceConfigW(service.get(), config, needed, &needed)) return true;
  if (IdentityOf(ServiceProgram(config->lpBinaryPathName)) != program) return true;

  auto status = ServiceStatus(service.get());
  if (!status || status->dwCurrentState == SERVICE_STOPPED) return true;
  *service_pid = status->dwProcessId;
  if (!stop) return true;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, status->dwProcessId);
  SERVICE_STATUS ignored;
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored) &&
      GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    Complain(L"Der Dienst Keldrun laesst sich nicht anhalten", GetLastError());
    if (process != nullptr) CloseHandle(process);
    return false;
  }
  bool ended = true;
  if (process != nullptr) {
    ended = WaitForSingleObject(process, kCloseTimeoutMs) == WAIT_OBJECT_0;
    CloseHandle(process);
  }
  if (!ended) Complain(L"Der Dienst Keldrun endet nicht", WAIT_TIMEOUT);
  return ended;
}

struct RunningKeldrun {
  DWORD pid;
  HANDLE process;
  HANDLE token;
};

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64];
  if (owner == static_cast<DWORD>(pid) && GetClassNameW(window, name, 64) > 0 &&
      std::wcscmp(name, kWindowClass) == 0) {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

// The running processes whose program file is `program`, but `skip_pid`.
std::vector<RunningKeldrun> FindKeldruns(const FileIdentity& program, DWORD skip_pid) {
  std::vector<DWORD> pids(4096);
  DWORD bytes = 0;
  if (!EnumProcesses(pids.data(), static_cast<DWORD>(pids.size() * sizeof(DWORD)), &bytes)) {
    return {};
  }
  pids.resize(bytes / sizeof(DWORD));
  std::vector<RunningKeldrun> found;
  for (const DWORD pid : pids) {
    if (pid == 0 || pid == skip_pid || pid == GetCurrentProcessId()) continue;
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (!QueryFullProcessImageNameW(process, 0, image, &size) || IdentityOf(image) != program) {
      CloseHandle(process);
      continue;
    }
    HANDLE token = nullptr;
    OpenProcessToken(process, TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &token);
    found.push_back({pid, process, token});
  }
  return found;
}

// The account of a token, as DOMAIN\name.
std::wstring AccountOf(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return L"?";
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, name,
                         &name_size, domain, &domain_size, &use)) {
    return L"?";
  }
  return std::wstring(domain) + L"\\" + name;
}

// Administrators hold privileges that are off until asked for: to open
// another user's process and token (a Keldrun started by the autostart for
// another user), to give a folder any owner and to take one over.
void EnablePrivilege(const wchar_t* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

int Close(const std::wstring& dir, DWORD installer_pid) {
  const auto program = IdentityOf(ProgramOf(dir));
  if (!program) return 0;
  EnablePrivilege(L"SeDebugPrivilege");
  DWORD service_pid = 0;
  ServiceOf(*program, false, &service_pid);
  std::vector<RunningKeldrun> running = FindKeldruns(*program, service_pid);
  // WM_CLOSE reaches only the windows of this session: a Keldrun of another
  // session is named at once, before anything has been closed.
  DWORD own_session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &own_session);
  bool elsewhere = false;
  for (const RunningKeldrun& keldrun : running) {
    DWORD session = own_session;
    if (ProcessIdToSessionId(keldrun.pid, &session) && session != own_session) {
      std::fwprintf(stderr,
                    L"Keldrun (Prozess %lu) laeuft in Sitzung %lu von %ls und ist nur dort zu "
                    L"schliessen, oder von einem Administrator zu beenden (Task-Manager, "
                    L"Details, oder taskkill /PID %lu /F): %ls\n",
                    static_cast<unsigned long>(keldrun.pid), static_cast<unsigned long>(session),
                    keldrun.token != nullptr ? AccountOf(keldrun.token).c_str() : L"?",
                    static_cast<unsigned long>(keldrun.pid), ProgramOf(dir).c_str());
      elsewhere = true;
    }
  }
  if (elsewhere || !ServiceOf(*program, true, &service_pid)) {
    for (const RunningKeldrun& keldrun : running) {
      CloseHandle(keldrun.process);
      if (keldrun.token != nullptr) CloseHandle(keldrun.token);
    }
    return kStillRunning;
  }

  const HANDLE installer = OpenProcess(PROCESS_DUP_HANDLE, FALSE, installer_pid);
  if (installer == nullptr) {
    Complain(L"Das Installationsprogramm ist nicht zu finden", GetLastError());
    return 2;
  }
  std::vector<HANDLE> processes;
  std::vector<ULONG_PTR> parked_tokens;
  for (RunningKeldrun& keldrun : running) {
    EnumWindows(CloseWindowOf, static_cast<LPARAM>(keldrun.pid));
    processes.push_back(keldrun.process);
    // The token is kept in the installer's process, which lives until the
    // restart: this helper ends in between. A primary token, so that the
    // restart can start a process with it.
    HANDLE primary = nullptr;
    HANDLE parked = nullptr;
    if (keldrun.token != nullptr &&
        DuplicateTokenEx(keldrun.token, 0, nullptr, SecurityImpersonation,
                         TokenPrimary, &primary) &&
        DuplicateHandle(GetCurrentProcess(), primary, installer, &parked, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      // A Keldrun whose user cannot be kept is closed all the same, and
      // not restarted.
      parked_tokens.push_back(reinterpret_cast<ULONG_PTR>(parked));
    }
    if (primary != nullptr) CloseHandle(primary);
    if (keldrun.token != nullptr) CloseHandle(keldrun.token);
  }
  CloseHandle(installer);
  bool ended = true;
  // At most MAXIMUM_WAIT_OBJECTS at a time; a handful is usual.
  for (std::size_t first = 0; first < processes.size(); first += MAXIMUM_WAIT_OBJECTS) {
    const DWORD count =
        static_cast<DWORD>(std::min<std::size_t>(processes.size() - first, MAXIMUM_WAIT_OBJECTS));
    if (WaitForMultipleObjects(count, processes.data() + first, TRUE, kCloseTimeoutMs) ==
        WAIT_TIMEOUT) {
      ended = false;
    }
  }
  for (const RunningKeldrun& keldrun : running) {
    if (WaitForSingleObject(keldrun.process, 0) == WAIT_TIMEOUT) {
      std::fwprintf(stderr,
                    L"Keldrun (Prozess %lu) endet nicht (angehalten oder haengt) und ist von "
                    L"einem Administrator zu beenden (Task-Manager, Details, oder taskkill "
                    L"/PID %lu /F): %ls\n",
                    static_cast<unsigned long>(keldrun.pid),
                    static_cast<unsigned long>(keldrun.pid), ProgramOf(dir).c_str());
    }
    CloseHandle(keldrun.process);
  }
  if (!ended) return kStillRunning;
  // The installer reads stdout and stderr as one text: on success it holds
  // nothing but these numbers. After a failure the installer asks again; the
  // Keldruns closed meanwhile are then not started again by it.
  for (std::size_t i = 0; i < parked_tokens.size(); ++i) {
    std::printf("%s%llu", i == 0 ? "" : " ", static_cast<unsigned long long>(parked_tokens[i]));
  }
  return 0;
}

bool StartAs(HANDLE token, const std::wstring& dir) {
  const std::wstring program = ProgramOf(dir);
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The user's interactive desktop, also in another session than the
  // installer's.
  wchar_t desktop[] = L"winsta0\\default";
  startup.lpDesktop = desktop;
  void* environment = nullptr;
  if (!CreateEnvironmentBlock(&environment, token, FALSE)) environment = nullptr;
  const DWORD flags = environment != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0;
  PROCESS_INFORMATION started{};
  // CreateProcessAsUserW needs a privilege that only SYSTEM holds (software
  // distribution runs installers so); an administrator's installer starts
  // through the secondary logon instead.
  bool ok = CreateProcessAsUserW(token, program.c_str(), command_line.data(), nullptr, nullptr,
                                 FALSE, flags, environment, dir.c_str(), &startup, &started);
  if (!ok) {
    ok = CreateProcessWithTokenW(token, 0, program.c_str(), command_line.data(), flags,
                                 environment, dir.c_str(), &startup, &started);
  }
  const DWORD error = GetLastError();
  if (environment != nullptr) DestroyEnvironmentBlock(environment);
  if (!ok) {
    Complain(L"Keldrun startet nicht wieder", error);
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

int Restart(const std::wstring& dir, DWORD installer_pid, const std::vector<ULONG_PTR>& tokens) {
  const HANDLE installer = OpenProcess(PROCESS_DUP_HANDLE, FALSE, installer_pid);
  if (installer == nullptr) {
    Complain(L"Das Installationsprogramm ist nicht zu finden", GetLastError());
    return 2;
  }
  // With the service running, a Keldrun started by hand would only say so.
  const bool service = ServiceRuns();
  bool ok = true;
  for (const ULONG_PTR value : tokens) {
    HANDLE token = nullptr;
    if (!DuplicateHandle(installer, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &token,
                         0, FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
      Complain(L"Der Benutzer eines beendeten Keldrun ist nicht mehr bekannt", GetLastError());
      ok = false;
      continue;
    }
    if (!service && !StartAs(token, dir)) ok = false;
    CloseHandle(token);
  }
  CloseHandle(installer);
  return ok ? 0 : 2;
}

int PrintSid(const wchar_t* account) {
  std::vector<BYTE> sid;
  if (account == nullptr) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      Complain(L"Der eigene Benutzer ist nicht festzustellen", GetLastError());
      return 2;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!ok) {
      Complain(L"Der eigene Benutzer ist nicht festzustellen", GetLastError());
      return 2;
    }
    const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    sid.assign(static_cast<BYTE*>(user_sid), static_cast<BYTE*>(user_sid) + GetLengthSid(user_sid));
  } else {
    PSID given = nullptr;
    if (ConvertStringSidToSidW(account, &given)) {
      sid.assign(static_cast<BYTE*>(given), static_cast<BYTE*>(given) + GetLengthSid(given));
      LocalFree(given);
    } else {
      DWORD size = 0;
      DWORD domain_size = 0;
      SID_NAME_USE use;
      LookupAccountNameW(nullptr, account, nullptr, &size, nullptr, &domain_size, &use);
      sid.resize(size);
      std::vector<wchar_t> domain(domain_size + 1);
      if (size == 0 || !LookupAccountNameW(nullptr, account, sid.data(), &size, domain.data(),
                                           &domain_size, &use)) {
        std::fwprintf(stderr, L"keldrun-install-helper: kein Benutzer und keine Gruppe \"%ls\"\n",
                      account);
        return 2;
      }
    }
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid.data(), &text)) {
    Complain(L"SID nicht darstellbar", GetLastError());
    return 2;
  }
  std::wprintf(L"%ls", text);
  LocalFree(text);
  return 0;
}

// The account of a SID as DOMAIN\name, else the SID itself.
std::wstring AccountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

// The folder at `path` itself, never what a junction or link there points
// to. Without FILE_SHARE_DELETE: while it is open nobody can rename it or
// put something else at its name.
HANDLE OpenFolder(const std::wstring& path) {
  return CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// True when `owner` is the account this helper runs as and that account is
// an administrator (the installer asks for elevation; software distribution
// runs it as SYSTEM): a folder it made is no user's planting.
bool IsInstallingAdministrator(PSID owner) {
  BOOL administrator = FALSE;
  std::vector<BYTE> administrators(SECURITY_MAX_SID_SIZE);
  DWORD size = SECURITY_MAX_SID_SIZE;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators.data(), &size) ||
      !CheckTokenMembership(nullptr, administrators.data(), &administrator) || !administrator) {
    return false;
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD length = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &length);
  std::vector<BYTE> user(length);
  const bool same = length > 0 &&
                    GetTokenInformation(token, TokenUser, user.data(), length, &length) &&
                    EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, owner);
  CloseHandle(token);
  return same;
}

// Says why the open `folder` at `path` is not Keldrun's own; empty when it
// is.
std::wstring NotOwnFolder(const std::wstring& path, HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder, &info)) {
    return path + L": nicht zu pruefen (Fehler " + std::to_wstring(GetLastError()) + L")";
  }
  // Also by name: where the open follows a link after all (Wine opens what a
  // symbolic link points to), the name still shows it.
  const DWORD named = GetFileAttributesW(path.c_str());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return path + L" ist ein Verweis (Junction oder symbolischer Link) auf einen anderen Ort; "
                  L"seine Rechte landeten dort";
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return path + L" ist kein Ordner";
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                      nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS || owner == nullptr) {
    if (descriptor != nullptr) LocalFree(descriptor);
    return path + L": Besitzer nicht festzustellen (Fehler " + std::to_wstring(error) + L")";
  }
  std::wstring why;
  if (!IsWellKnownSid(owner, WinBuiltinAdministratorsSid) &&
      !IsWellKnownSid(owner, WinLocalSystemSid) && !IsInstallingAdministrator(owner)) {
    why = path + L" gehoert " + AccountName(owner) +
          L", nicht den Administratoren oder SYSTEM: wer einen Ordner besitzt, kann sich "
          L"jederzeit wieder alle Rechte daran geben";
  }
  LocalFree(descriptor);
  return why;
}

// Refuses a folder at `path` that is there and not Keldrun's own, saying
// what the administrator does about it.
int Refused(const std::wstring& why) {
  std::fwprintf(stderr,
                L"%ls. Keldrun nimmt nur einen Ordner, den sein Installationsprogramm angelegt "
                L"hat. Den Ordner pruefen und beiseite legen (umbenennen oder loeschen), dann "
                L"erneut installieren.\n",
                why.c_str());
  return 2;
}

int Check(const std::wstring& path) {
  const HANDLE folder = OpenFolder(path);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    Complain((path + L" ist nicht zu pruefen").c_str(), error);
    return 2;
  }
  const std::wstring why = NotOwnFolder(path, folder);
  CloseHandle(folder);
  return why.empty() ? 0 : Refused(why);
}

// Creates the folders above `path` that are missing, with the rights they
// inherit: they are not Keldrun's.
void CreateParents(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos || separator < 3) return;
  const std::wstring parent = path.substr(0, separator);
  if (GetFileAttributesW(parent.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  CreateParents(parent);
  CreateDirectoryW(parent.c_str(), nullptr);
}

int Folder(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring rights = std::wstring(L"O:BA") + sddl;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    Complain(L"Ungueltige Rechte", GetLastError());
    return 2;
  }
  EnablePrivilege(L"SeRestorePrivilege");
  EnablePrivilege(L"SeTakeOwnershipPrivilege");
  // A new folder has its owner and rights from its first moment: nobody
  // can open it before they are set.
  CreateParents(path);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  if (CreateDirectoryW(path.c_str(), &attributes)) {
    LocalFree(descriptor);
    return 0;
  }
  DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) {
    LocalFree(descriptor);
    Complain((path + L" laesst sich nicht anlegen").c_str(), error);
    return 2;
  }
  const HANDLE folder = OpenFolder(path);
  if (folder == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    LocalFree(descriptor);
    Complain((path + L" ist nicht zu oeffnen").c_str(), error);
    return 2;
  }
  if (const std::wstring why = NotOwnFolder(path, folder); !why.empty()) {
    CloseHandle(folder);
    LocalFree(descriptor);
    return Refused(why);
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  // By name, so that the folder's inheritable entries reach the files in it
  // (an update's program files among them); the open handle keeps the name
  // on this folder meanwhile. Protected: nothing inherited from the folder
  // above (a volume root gives Authenticated Users the right to modify).
  error = SetNamedSecurityInfoW(
      const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      owner, nullptr, dacl, nullptr);
  CloseHandle(folder);
  LocalFree(descriptor);
  if (error != ERROR_SUCCESS) {
    Complain((L"Besitzer und Rechte von " + path + L" lassen sich nicht setzen").c_str(), error);
    return 2;
  }
  return 0;
}

int Usage() {
  std::fwprintf(stderr,
                L"usage: keldrun-install-helper close DIR INSTALLER_PID\n"
                L"       keldrun-install-helper restart DIR INSTALLER_PID TOKEN...\n"
                L"       keldrun-install-helper sid [ACCOUNT]\n"
                L"       keldrun-install-helper check PATH\n"
                L"       keldrun-install-helper folder PATH SDDL\n");
  return 1;
}

std::optional<unsigned long long> Number(const wchar_t* text) {
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 10);
  if (end == text || *end != L'\0') return std::nullopt;
  return value;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 2) return Usage();
  const std::wstring mode = args[1];
  if (mode == L"sid" && count <= 3) return PrintSid(count == 3 ? args[2] : nullptr);
  if (mode == L"check" && count == 3) return Check(args[2]);
  if (mode == L"folder" && count == 4) return Folder(args[2], args[3]);
  if ((mode == L"close" && count == 4) || (mode == L"restart" && count >= 4)) {
    const auto installer = Number(args[3]);
    if (!installer) return Usage();
    if (mode == L"close") return Close(args[2], static_cast<DWORD>(*installer));
    std::vector<ULONG_PTR> tokens;
    for (int i = 4; i < count; ++i) {
      const auto token = Number(args[i]);
      if (!token) return Usage();
      tokens.push_back(static_cast<ULONG_PTR>(*token));
    }
    return Restart(args[2], static_cast<DWORD>(*installer), tokens);
  }
  return Usage();
}
