/*
 * Runs Keldrun under the Windows service control manager and answers, for a normal start, whether
 * that service already runs. RunAsWindowsService hands ServiceMain to the dispatcher. ServiceMain
 * registers HandleServiceControl with a ServiceControl, which turns status reports into
 * SetServiceStatus calls and a stop into a manual-reset event. Win32ServiceHost then gives
 * RunKeldrunAsService waits on that event, event-log lines and a two-line status file.
 * RunningServiceText asks the manager for the service's state and splits that file into its start
 * time and latest line.
 */
#include "startup/win32_service.h"

#include "platform/win32_api.h"
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

#include "keldrun_events.h"
#include "platform/service_control.h"
#include "platform/service_platform.h"
#include "platform/win32_platform.h"
#include "startup/service_startup.h"

namespace keldrun {
namespace {

// ServiceControl's scm numbers go unconverted into SERVICE_STATUS fields and are compared with the
// control codes the manager sends, so the build fails here if any of them differs from the Win32
// value.
static_assert(scm::kStopped == SERVICE_STOPPED && scm::kStartPending == SERVICE_START_PENDING &&
              scm::kStopPending == SERVICE_STOP_PENDING && scm::kRunning == SERVICE_RUNNING);
static_assert(scm::kControlStop == SERVICE_CONTROL_STOP &&
              scm::kControlPause == SERVICE_CONTROL_PAUSE &&
              scm::kControlContinue == SERVICE_CONTROL_CONTINUE &&
              scm::kControlInterrogate == SERVICE_CONTROL_INTERROGATE &&
              scm::kControlShutdown == SERVICE_CONTROL_SHUTDOWN &&
              scm::kControlPreshutdown == SERVICE_CONTROL_PRESHUTDOWN);
static_assert(scm::kAcceptStop == SERVICE_ACCEPT_STOP &&
              scm::kAcceptShutdown == SERVICE_ACCEPT_SHUTDOWN &&
              scm::kAcceptPreshutdown == SERVICE_ACCEPT_PRESHUTDOWN);
static_assert(scm::kNoError == NO_ERROR &&
              scm::kErrorCallNotImplemented == ERROR_CALL_NOT_IMPLEMENTED &&
              scm::kErrorServiceSpecificError == ERROR_SERVICE_SPECIFIC_ERROR);

// The one name used for the dispatcher table, the control handler, the event source and
// OpenServiceW, so all four refer to the same installed service.
constexpr wchar_t kServiceName[] = L"Keldrun";

// Converts in two passes: the first WideCharToMultiByte call only measures the UTF-8 size, and the
// second fills a string of exactly that size. Empty input returns at once without calling it.
std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// %ProgramData%\Keldrun\Keldrun-Dienst.txt: the service writes it, the
// Start-menu entry reads it. The installer lets only administrators and the
// service's account write that folder, and everyone read it.
// Asked of the shell, not of the environment: a service's environment need
// not have %ProgramData%.
std::wstring StatusFilePath() {
  // SHGetFolderPathW writes into a MAX_PATH buffer. On any result but S_OK the path is empty, and
  // KeepStatus then writes nothing.
  wchar_t data[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data) != S_OK) {
    return std::wstring();
  }
  return std::wstring(data) + L"\\Keldrun\\Keldrun-Dienst.txt";
}

// Four-digit year, then two-digit month, day, hour, minute and second, separated by '-', ' ' and
// ':'; the 19 characters fit the 32-byte buffer.
std::string LocalTimeText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

// since_ is taken once, at construction, so the status file's first line keeps the service's start
// time while its second line changes with each KeepStatus.
class Win32ServiceHost : public ServiceHost {
 public:
  // The event source is registered once per host; if registration fails it stays null and
  // WriteEvent writes nothing.
  explicit Win32ServiceHost(HANDLE stop_event)
      : stop_event_(stop_event),
        event_source_(RegisterEventSourceW(nullptr, kServiceName)),
        status_path_(StatusFilePath()),
        since_(LocalTimeText()) {}
  ~Win32ServiceHost() override {
    if (event_source_ != nullptr) DeregisterEventSource(event_source_);
  }
  Win32ServiceHost(const Win32ServiceHost&) = delete;
  Win32ServiceHost& operator=(const Win32ServiceHost&) = delete;

  // Only the until_stop wait ends early when the stop event is set; the plain Sleep always runs
  // its full time. Neither tells the caller why it returned.
  void Wait(std::uint32_t milliseconds, bool until_stop) override {
    if (until_stop) {
      WaitForSingleObject(stop_event_, milliseconds);
    } else {
      Sleep(milliseconds);
    }
  }

  // Warning and error get their own event type and message id; any other severity is logged as
  // information.
  void WriteEvent(EventSeverity severity, const std::string& text) override {
    if (event_source_ == nullptr) return;
    WORD type = EVENTLOG_INFORMATION_TYPE;
    DWORD id = KELDRUN_EVENT_INFORMATION;
    if (severity == EventSeverity::kWarning) {
      type = EVENTLOG_WARNING_TYPE;
      id = KELDRUN_EVENT_WARNING;
    } else if (severity == EventSeverity::kError) {
      type = EVENTLOG_ERROR_TYPE;
      id = KELDRUN_EVENT_ERROR;
    }
    // Keldrun's texts are UTF-8 quoting ANSI paths; DisplayText reads both.
    const std::wstring wide = DisplayText(text);
    const wchar_t* strings[] = {wide.c_str()};
    // One insertion string, category 0, no user SID and no raw data.
    ReportEventW(event_source_, type, 0, id, nullptr, 1, 0, strings, nullptr);
  }

  // Written to a new file that then replaces the old one, so that a reader
  // never sees half a file. Best effort: the event log has what matters.
  void KeepStatus(const std::string& text) override {
    if (status_path_.empty()) return;
    // Two CR LF lines, the start time and then the current time with the text; RunningServiceText
    // splits the file at the first CR LF.
    const std::string contents =
        since_ + "\r\n" + LocalTimeText() + " " + Utf8(DisplayText(text)) + "\r\n";
    // The new file sits beside the status file in the same directory, so MoveFileExW only renames
    // it over the old one.
    const std::wstring fresh = status_path_ + L".neu";
    // CREATE_ALWAYS truncates a ".neu" file left over from an earlier failed attempt, and share
    // mode 0 keeps others out while it is written.
    const HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const bool ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()),
                              &written, nullptr) &&
                    written == contents.size();
    CloseHandle(file);
    // If the write was short or the rename failed, the new file is deleted and the previous status
    // file stays as it was.
    if (!ok || !MoveFileExW(fresh.c_str(), status_path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      DeleteFileW(fresh.c_str());
    }
  }

 private:
  // ServiceMain closes this event only after the host is destroyed; the host itself never closes
  // it.
  HANDLE stop_event_;
  // Owned: the destructor deregisters it when it is not null.
  HANDLE event_source_;
  std::wstring status_path_;
  std::string since_;
};

// context is the ServiceControl that ServiceMain passed to RegisterServiceCtrlHandlerExW; its
// answer becomes the handler's return code to the manager.
DWORD WINAPI HandleServiceControl(DWORD control, DWORD, LPVOID, LPVOID context) {
  return static_cast<ServiceControl*>(context)->HandleControl(control);
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  // Manual reset, starting unset: once a stop sets it, every later Wait with until_stop returns at
  // once.
  const HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_STATUS_HANDLE handle = nullptr;
  // The report lambda captures handle by reference because handle is only assigned after control
  // is built; each report reads whatever handle holds at the time of the call.
  ServiceControl control(
      [&handle](const ServiceStatusReport& report) {
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = report.state;
        status.dwControlsAccepted = report.controls_accepted;
        status.dwWin32ExitCode = report.win32_exit_code;
        status.dwServiceSpecificExitCode = report.service_exit_code;
        status.dwCheckPoint = report.checkpoint;
        status.dwWaitHint = report.wait_hint_ms;
        SetServiceStatus(handle, &status);
      },
      [stop_event] { SetEvent(stop_event); });
  handle = RegisterServiceCtrlHandlerExW(kServiceName, HandleServiceControl, &control);
  // Without a status handle no state can be reported to the manager, so Keldrun is not run.
  if (handle == nullptr) return;
  {
    Win32ServiceHost host(stop_event);
    Win32Platform system;
    RunKeldrunAsService(system, control, host);
  }
  CloseHandle(stop_event);
}

}  // namespace

// The table ends with a null entry. StartServiceCtrlDispatcherW blocks until the service stops, so
// 0 is returned only after the stop.
int RunAsWindowsService() {
  // The manager starts the service main on a thread of its own and returns
  // here once the service has stopped.
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), ServiceMain},
                                  {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return 0;
  // The failure is reported on stderr with the Win32 error number, and the process exits with 2.
  const DWORD error = GetLastError();
  std::fprintf(stderr,
               "keldrun.exe --service: nur die Windows-Dienststeuerung startet Keldrun so "
               "(Fehler %lu). Als Dienst einrichten: Keldrun-Installation mit der Wahl "
               "\"Als Windows-Dienst\".\n",
               static_cast<unsigned long>(error));
  return 2;
}

std::string RunningServiceText() {
  // Only connect and query-status rights are asked for. Every failure on the way yields empty
  // text, so the caller goes on with a normal start.
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return std::string();
  const SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  const bool known = service != nullptr &&
                     QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                          reinterpret_cast<BYTE*>(&status), sizeof status, &needed);
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // A stopped service, or one that cannot be queried, gives no text.
  if (!known || status.dwCurrentState == SERVICE_STOPPED) return std::string();

  // Any state other than start pending or stop pending, paused included, is shown with this
  // default wording.
  const char* state = "l\xC3\xA4uft";
  if (status.dwCurrentState == SERVICE_START_PENDING) state = "startet gerade";
  if (status.dwCurrentState == SERVICE_STOP_PENDING) state = "wird gerade beendet";
  std::string since, last;
  const std::wstring path = StatusFilePath();
  // The share flags let the service replace or delete the file while it is read here.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // One ReadFile of at most 8192 bytes. Without a CR LF in what was read, since and last both
    // stay empty.
    char buffer[8192];
    DWORD got = 0;
    if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const std::string_view contents(buffer, got);
      const std::size_t first_end = contents.find("\r\n");
      if (first_end != std::string_view::npos) {
        since = contents.substr(0, first_end);
        last = contents.substr(first_end + 2);
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
      }
    }
    CloseHandle(file);
  }
  // The ", seit …" part appears only when the status file gave a start time, and the latest line
  // only when there was one.
  std::string text = std::string("Keldrun l\xC3\xA4uft schon als Windows-Dienst \"Keldrun\" (") +
                     state + (since.empty() ? "" : ", seit " + since) + ")";
  text += last.empty() ? std::string(".") : ". Letzte Meldung: " + last;
  text +=
      " Ein zweiter Keldrun wird nicht gestartet. Den Dienst starten und beenden "
      "Administratoren unter \"Dienste\" (services.msc); seine Meldungen stehen in der "
      "Ereignisanzeige unter Windows-Protokolle > Anwendung, Quelle \"Keldrun\".";
  return text;
}

}  // namespace keldrun
