#include "platform/win32_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

#include "base/fnv1a.h"
#include "base/utf8.h"
#include "base/wrap_text.h"

namespace keldrun {
namespace {

// Set from the window procedure and from the console control handler, which
// Windows runs on a thread of its own; the event wakes a stoppable sleep.
std::atomic<bool> g_stopRequested{false};
HANDLE g_stopEvent = nullptr;
// The first stop's reason, a literal.
std::atomic<const char*> g_stopReason{nullptr};

void RequestStop(const char* reason) {
  const char* none = nullptr;
  g_stopReason.compare_exchange_strong(none, reason);
  g_stopRequested = true;
  if (g_stopEvent != nullptr) SetEvent(g_stopEvent);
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

constexpr wchar_t kWindowClass[] = L"KeldrunStatusWindow";
constexpr wchar_t kCaption[] = L"Keldrun";
constexpr int kStatusLineId = 101;
constexpr int kWarningId = 102;
// The layout of the client area in pixels. The warning and the status line
// share the area under the label; while a warning is shown the label's box
// shrinks to its one line of text, which leaves the area the empty rest of it.
constexpr int kClientWidth = 391, kClientHeight = 206;
constexpr int kLabelX = 8, kLabelY = 40, kLabelWidth = 377, kLabelHeight = 73;
constexpr int kStatusGap = 8, kWarningGap = 4, kBottomMargin = 4;
// Horizontal space between a text area's edge and its text.
constexpr int kTextPadding = 3;
// Lines kept for the status line while a long warning is shown.
constexpr std::size_t kStatusMinLines = 2;
constexpr COLORREF kWarningTextColour = RGB(150, 0, 0);
constexpr COLORREF kWarningBackground = RGB(255, 236, 179);
constexpr wchar_t kClosingText[] =
    L"Keldrun wird beendet, sobald die laufende Runde abgeschlossen ist.";

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// The system's text for `error` (in the user's language, as UTF-8) followed
// by its number, without the trailing period and line break Windows adds.
std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  std::string result = Utf8FromWide(text);
  if (!result.empty()) result += ' ';
  return result.append("(Fehler ").append(std::to_string(error)).append(")");
}

std::wstring WindowText(HWND control) {
  std::wstring text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(control), 0)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      std::max(GetWindowTextW(control, text.data(), static_cast<int>(text.size())), 0)));
  return text;
}

// The lines of `text` as drawn in the font selected into `dc`, wrapped to
// `width` pixels as WrapText does (a long path breaks anywhere), at most
// `maxLines` of them.
std::vector<std::wstring> WrapForScreen(HDC dc, const std::wstring& text, int width,
                                        std::size_t maxLines) {
  const MeasureText measure = [dc](std::string_view piece) {
    const std::wstring wide = DisplayText(piece);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  };
  std::vector<std::wstring> lines;
  for (const std::string& line : WrapText(Utf8FromWide(text), width, maxLines, measure)) {
    lines.push_back(DisplayText(line));
  }
  return lines;
}

int LineHeight(HDC dc) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  return std::max(static_cast<int>(metrics.tmHeight), 1);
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

// Opens an existing ordinary file for reading. Sharing everything keeps the
// producer of the report from being locked out; a report rewritten meanwhile
// is caught by comparing its bytes.
Status OpenForReading(const std::string& path, FileHandle* file) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorStatus(path, GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OwnErrorStatus(path, kIsDirectory);
  HANDLE handle = CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrorStatus(path, GetLastError());
  file->Reset(handle);
  return Status::Ok();
}

class MutexLock : public FileLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override { CloseHandle(mutex_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace

std::wstring DisplayText(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  while (!text.empty()) {
    char32_t codePoint = 0;
    if (const std::size_t length = DecodeUtf8(text, &codePoint); length > 0) {
      if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        wide += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
        wide += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
      } else {
        wide += static_cast<wchar_t>(codePoint);
      }
      text.remove_prefix(length);
      continue;
    }
    wchar_t decoded = 0;
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), 1, &decoded, 1) != 1) decoded = 0xFFFD;
    wide += decoded;
    text.remove_prefix(1);
  }
  return wide;
}

struct Win32Platform::Native {
  HWND window = nullptr;
  HWND label = nullptr;
  HFONT labelFont = nullptr;
  HFONT statusFont = nullptr;  // the system's message font, at the screen's dpi
  int pixelsPerInch = 96;      // the screen's, read when the window is made

  // `pixels` at 96 dpi, at the screen's dpi.
  int Scaled(int pixels) const { return MulDiv(pixels, pixelsPerInch, 96); }
  // Font of the warning and the status line.
  HGDIOBJ TextFont() const {
    return statusFont != nullptr ? statusFont : GetStockObject(DEFAULT_GUI_FONT);
  }
  // Where log lines go; INVALID_HANDLE_VALUE when the process has no stderr.
  HANDLE errorOutput = INVALID_HANDLE_VALUE;
  bool errorIsConsole = false;

  void Log(const std::string& text) { LogWide(DisplayText(text)); }

  void LogWide(const std::wstring& text) {
    if (errorOutput == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    const std::wstring line = stamp + text + L"\r\n";
    DWORD written = 0;
    if (errorIsConsole) {
      WriteConsoleW(errorOutput, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
      const std::string bytes = Utf8FromWide(line);
      WriteFile(errorOutput, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
  }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* native = reinterpret_cast<Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_CLOSE:
        // The window stays until the program ends, which happens once the
        // running cycle is complete.
        RequestStop("Fenster geschlossen");
        SetDlgItemTextW(window, kStatusLineId, kClosingText);
        if (native != nullptr) {
          native->LogWide(kClosingText);
          native->LayOut();
        }
        return 0;
      case WM_DRAWITEM:
        DrawTextArea(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      case WM_ENDSESSION:
        if (wParam) RequestStop("Windows-Sitzung endet");
        return 0;
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }

  // Draws the warning or the status line: the control's text as it is, with
  // TextOutW, which knows no "&" prefixes, wrapped to the control's width
  // and cut to its height with an ellipsis.
  static void DrawTextArea(const DRAWITEMSTRUCT& item) {
    const bool warning = item.CtlID == kWarningId;
    const HDC dc = item.hDC;
    const RECT area = item.rcItem;
    const HBRUSH background =
        warning ? CreateSolidBrush(kWarningBackground) : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &area, background);
    if (warning) DeleteObject(background);
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, warning ? kWarningTextColour : GetSysColor(COLOR_BTNTEXT));
    const int lineHeight = LineHeight(dc);
    const int width = area.right - area.left - 2 * kTextPadding;
    int top = area.top;
    for (const std::wstring& line :
         WrapForScreen(dc, WindowText(item.hwndItem), width,
                       static_cast<std::size_t>((area.bottom - area.top) / lineHeight))) {
      TextOutW(dc, area.left + kTextPadding, top, line.data(), static_cast<int>(line.size()));
      top += lineHeight;
    }
    SelectObject(dc, oldFont);
  }

  // Sizes the label, the warning and the status line for their texts: the
  // warning gets what the status line, shown in full or in its first
  // kStatusMinLines lines, leaves over.
  void LayOut() {
    if (window == nullptr) return;
    const HWND warning = GetDlgItem(window, kWarningId);
    const HWND status = GetDlgItem(window, kStatusLineId);
    const std::wstring warningText = WindowText(warning);
    const HDC dc = GetDC(window);
    if (dc == nullptr) return;
    int labelHeight = Scaled(kLabelHeight);
    if (!warningText.empty() && labelFont != nullptr) {
      const HGDIOBJ old = SelectObject(dc, labelFont);
      labelHeight = std::min(LineHeight(dc), Scaled(kLabelHeight));
      SelectObject(dc, old);
    }
    const HGDIOBJ old = SelectObject(dc, TextFont());
    const int lineHeight = LineHeight(dc);
    const int top =
        Scaled(kLabelY) + labelHeight + Scaled(warningText.empty() ? kStatusGap : kWarningGap);
    const int areaHeight = Scaled(kClientHeight - kBottomMargin) - top;
    const std::size_t capacity = static_cast<std::size_t>(std::max(areaHeight / lineHeight, 1));
    const int textWidth = Scaled(kLabelWidth) - 2 * kTextPadding;
    int warningHeight = 0;
    if (!warningText.empty()) {
      const std::size_t statusNeeds =
          WrapForScreen(dc, WindowText(status), textWidth, kStatusMinLines).size();
      const std::size_t warningLines =
          WrapForScreen(dc, warningText, textWidth,
                        std::max<std::size_t>(capacity - std::min(capacity, statusNeeds), 1))
              .size();
      warningHeight = static_cast<int>(warningLines) * lineHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    MoveWindow(label, Scaled(kLabelX), Scaled(kLabelY), Scaled(kLabelWidth), labelHeight, TRUE);
    MoveWindow(warning, Scaled(kLabelX), top, Scaled(kLabelWidth), warningHeight, TRUE);
    ::ShowWindow(warning, warningText.empty() ? SW_HIDE : SW_SHOWNA);
    MoveWindow(status, Scaled(kLabelX), top + warningHeight, Scaled(kLabelWidth),
               areaHeight - warningHeight, TRUE);
    InvalidateRect(status, nullptr, TRUE);
    InvalidateRect(warning, nullptr, TRUE);
  }

  // Dispatches every message waiting for this thread.
  static void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        RequestStop("WM_QUIT");
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  bool CreateStatusWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassW(&windowClass) == 0) return false;

    // The manifest declares the program DPI-aware, so Windows draws it
    // unscaled: the layout below is in pixels at 96 dpi and grows with the
    // screen's dpi.
    const HDC screen = GetDC(nullptr);
    pixelsPerInch = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
    AdjustWindowRect(&frame, style, FALSE);
    window = CreateWindowExW(0, kWindowClass, kCaption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             instance, nullptr);
    if (window == nullptr) return false;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    labelFont = CreateFontW(-MulDiv(24, pixelsPerInch, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      statusFont = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    // SS_NOPREFIX: "&" is a character like any other, not the mark of a
    // keyboard shortcut. The warning and the status line are drawn by
    // DrawTextArea (SS_OWNERDRAW), which wraps long paths anywhere.
    label = CreateWindowExW(0, L"STATIC", L"Keldrun aktiv",
                            WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, Scaled(kLabelX),
                            Scaled(kLabelY), Scaled(kLabelWidth), Scaled(kLabelHeight), window,
                            nullptr, instance, nullptr);
    if (label != nullptr && labelFont != nullptr) {
      SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont), FALSE);
    }
    for (const int id : {kStatusLineId, kWarningId}) {
      const DWORD visible = id == kStatusLineId ? WS_VISIBLE : 0;
      const HWND control =
          CreateWindowExW(0, L"STATIC", L"", WS_CHILD | visible | SS_OWNERDRAW | SS_NOPREFIX,
                          Scaled(kLabelX), 0, Scaled(kLabelWidth), 0, window,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
      if (control != nullptr) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(TextFont()), FALSE);
      }
    }
    LayOut();
    ::ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return true;
  }
};

Win32Platform::Win32Platform() : native_(std::make_unique<Native>()) {
  g_stopRequested = false;
  g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  // A GUI program has a stderr only when its starter gave it one (a
  // redirection, a pipe, or a console it shares).
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    native_->errorOutput = error;
    DWORD mode = 0;
    native_->errorIsConsole = GetConsoleMode(error, &mode) != 0;
  }
}

Win32Platform::~Win32Platform() {
  if (native_->window != nullptr) {
    DestroyWindow(native_->window);
    Native::PumpMessages();
  }
  UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
  if (native_->labelFont != nullptr) DeleteObject(native_->labelFont);
  if (native_->statusFont != nullptr) DeleteObject(native_->statusFont);
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  if (g_stopEvent != nullptr) CloseHandle(g_stopEvent);
  g_stopEvent = nullptr;
  g_stopRequested = false;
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

Status Win32Platform::ReadFileInPieces(const std::string& path, const PieceConsumer& consume) {
  FileHandle file(INVALID_HANDLE_VALUE);
  if (Status opened = OpenForReading(path, &file); !opened.ok()) return opened;
  const auto readSome = [&](char* buffer, std::size_t capacity, std::size_t* got) {
    DWORD count = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &count, nullptr)) {
      return ErrorStatus(path, GetLastError());
    }
    *got = count;
    return Status::Ok();
  };
  return ReadInPieces(readSome, consume);
}

Status Win32Platform::LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) {
  const std::string resolved = ResolvePath(path);
  const std::size_t separator = resolved.find_last_of("\\/");
  const std::string directory =
      separator == std::string::npos ? "." : resolved.substr(0, separator + 1);
  FileHandle handle(CreateFileA(directory.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return ErrorStatus(path, GetLastError());
  wchar_t finalPath[32768];
  const DWORD length = GetFinalPathNameByHandleW(handle.get(), finalPath, 32768, 0);
  if (length == 0 || length >= 32768) return ErrorStatus(path, GetLastError());
  CharUpperBuffW(finalPath, length);

  // FNV-1a over the UTF-16 code units: mutex names are limited in length and
  // may not hold backslashes.
  std::uint64_t hash = kFnv1aBasis;
  for (DWORD i = 0; i < length; ++i)
    hash = Fnv1aStep(hash, static_cast<std::uint16_t>(finalPath[i]));
  char name[64];
  std::snprintf(name, sizeof name, "Global\\Keldrun-%016llx",
                static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return ErrorStatus(path, GetLastError());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return OwnErrorStatus(path, "wird schon von einem anderen laufenden Programm verwendet");
  }
  *lock = std::make_unique<MutexLock>(mutex);
  return Status::Ok();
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
  LARGE_INTEGER sizeBefore{};
  if (!GetFileSizeEx(file.get(), &sizeBefore)) return ErrorStatus(path, GetLastError());

  DWORD error = ERROR_SUCCESS;
  DWORD written = 0;
  if (bytes.size() > MAXDWORD) {
    error = ERROR_INVALID_PARAMETER;
  } else if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr)) {
    error = GetLastError();
  } else if (written != bytes.size()) {
    error = ERROR_WRITE_FAULT;
  } else if (!FlushFileBuffers(file.get())) {
    error = GetLastError();
  }
  if (error == ERROR_SUCCESS) return Status::Ok();
  file.Close();
  TruncateTo(path, sizeBefore);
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

std::optional<FileStat> Win32Platform::StatFile(const std::string& path) {
  FileHandle handle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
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

Status Win32Platform::FlushDirectoryOf(const std::string&) { return Status::Ok(); }

Status Win32Platform::CheckDirectoryOf(const std::string& path, bool) {
  const std::string directory = DirectoryOf(path);
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorStatus(directory, GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return OwnErrorStatus(directory, "ist kein Verzeichnis");
  }
  return Status::Ok();
}

LocalTime Win32Platform::Now() {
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

std::string Win32Platform::StopReason() {
  if (!g_stopRequested) return std::string();
  const char* reason = g_stopReason;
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
  const DWORD handleCount = kind == SleepKind::kStoppable && g_stopEvent != nullptr ? 1 : 0;
  while (true) {
    Native::PumpMessages();
    if (kind == SleepKind::kStoppable && g_stopRequested) return;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    const DWORD remaining = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    MsgWaitForMultipleObjectsEx(handleCount, &g_stopEvent, remaining, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

bool Win32Platform::StopRequested() {
  Native::PumpMessages();
  return g_stopRequested;
}

std::string Win32Platform::LowerLocation(std::string_view text) {
  std::string lowered(text);
  if (!lowered.empty()) CharLowerBuffA(lowered.data(), static_cast<DWORD>(lowered.size()));
  return lowered;
}

void Win32Platform::ShowWindow() {
  native_->LogWide(L"Keldrun aktiv");
  if (native_->window == nullptr && !native_->CreateStatusWindow()) {
    native_->Log("Das Fenster kann nicht angezeigt werden: " + SystemErrorText(GetLastError()));
  }
  Native::PumpMessages();
}

void Win32Platform::ShowStatus(const std::string& text) {
  native_->Log(text);
  if (native_->window != nullptr) {
    SetDlgItemTextW(native_->window, kStatusLineId, DisplayText(text).c_str());
    native_->LayOut();
  }
  Native::PumpMessages();
}

void Win32Platform::ShowWarning(const std::string& text) {
  if (text == warning_) return;
  warning_ = text;
  const std::string line = text.empty() ? std::string() : "Warnung: " + text;
  native_->Log(text.empty() ? std::string("Warnung behoben.") : line);
  if (native_->window != nullptr) {
    SetDlgItemTextW(native_->window, kWarningId, DisplayText(line).c_str());
    native_->LayOut();
  }
  Native::PumpMessages();
}

void Win32Platform::ShowMessage(const std::string& text) {
  native_->Log(text);
  MessageBoxW(native_->window, DisplayText(text).c_str(), kCaption, MB_OK);
}

}  // namespace keldrun
