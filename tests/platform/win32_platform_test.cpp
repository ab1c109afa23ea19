#include "platform/win32_platform.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/read_configuration.h"
#include "config/settings.h"

namespace keldrun {
namespace {

using namespace std::string_literals;

// A fresh directory under the Windows temp directory per test, with ASCII
// names only, so the tests do not depend on the code page for their paths.
class Win32PlatformTest : public ::testing::Test {
 protected:
  Win32PlatformTest() {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    static int serial = 0;
    dir_ = std::string(temp, length) + "keldrun-test-" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(++serial);
    EXPECT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
  }
  ~Win32PlatformTest() override { RemoveTree(dir_); }

  static void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryA(dir.c_str());
  }

  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    const HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
  }

  // The file's bytes read without the platform under test.
  std::string Raw(const std::string& name) const {
    const HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }

  bool Exists(const std::string& name) const {
    return GetFileAttributesA(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  void MakeReadOnly(const std::string& name) const {
    ASSERT_TRUE(SetFileAttributesA(Path(name).c_str(), FILE_ATTRIBUTE_READONLY));
  }

  std::string dir_;
  Win32Platform platform_;
};

TEST_F(Win32PlatformTest, ReadFileGivesEveryByteAndNamesPathOnFailure) {
  const std::string bytes = "a\r\nb\0c\xFF\n\x1A"s + std::string(200000, 'x') + "\r";
  Write("r.txt", bytes);
  std::string got;
  ASSERT_TRUE(platform_.ReadFile(Path("r.txt"), &got).ok());
  EXPECT_EQ(got, bytes) << "no text-mode translation, no stop at Ctrl-Z";

  const Status missing = platform_.ReadFile(Path("none"), &got);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.message().starts_with(Path("none") + ": ")) << missing.message();
  EXPECT_NE(missing.message().find("(Fehler 2)"), std::string::npos) << missing.message();

  ASSERT_TRUE(CreateDirectoryA(Path("d").c_str(), nullptr));
  const Status directory = platform_.ReadFile(Path("d"), &got);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.message(), Path("d") + ": ist ein Verzeichnis");
}

TEST_F(Win32PlatformTest, FileExistsOnlyForOrdinaryFiles) {
  Write("f", "");
  Write("ro", "");
  MakeReadOnly("ro");
  ASSERT_TRUE(CreateDirectoryA(Path("d").c_str(), nullptr));
  EXPECT_TRUE(platform_.FileExists(Path("f")));
  EXPECT_TRUE(platform_.FileExists(Path("ro")));
  EXPECT_FALSE(platform_.FileExists(Path("d")));
  EXPECT_FALSE(platform_.FileExists(Path("none")));
  EXPECT_FALSE(platform_.FileExists(Path("none\\f")));
}

TEST_F(Win32PlatformTest, AppendWritesCrLfLinesUnchangedAfterEarlierBytes) {
  Write("s.csv", "earlier run\r\n");
  ASSERT_TRUE(platform_.AppendToFile(Path("s.csv"), "h;1\r\n").ok());
  ASSERT_TRUE(platform_.AppendToFile(Path("s.csv"), "4/30/2008;11:13;\xE4\r\n").ok());
  EXPECT_EQ(Raw("s.csv"), "earlier run\r\nh;1\r\n4/30/2008;11:13;\xE4\r\n")
      << "a CR CR LF here means a text-mode write";

  ASSERT_TRUE(platform_.AppendToFile(Path("new.csv"), "h\r\n").ok());
  EXPECT_EQ(Raw("new.csv"), "h\r\n");
}

TEST_F(Win32PlatformTest, AppendFailuresNameThePathAndWriteNothing) {
  const Status noDirectory = platform_.AppendToFile(Path("missing\\s.csv"), "x\r\n");
  ASSERT_FALSE(noDirectory.ok());
  EXPECT_TRUE(noDirectory.message().starts_with(Path("missing\\s.csv") + ": "));
  EXPECT_NE(noDirectory.message().find("(Fehler 3)"), std::string::npos) << noDirectory.message();

  ASSERT_TRUE(CreateDirectoryA(Path("d").c_str(), nullptr));
  const Status directory = platform_.AppendToFile(Path("d"), "x\r\n");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.message(), Path("d") + ": ist ein Verzeichnis");

  Write("ro.csv", "old\r\n");
  MakeReadOnly("ro.csv");
  const Status readOnly = platform_.AppendToFile(Path("ro.csv"), "x\r\n");
  ASSERT_FALSE(readOnly.ok());
  EXPECT_EQ(readOnly.message(), Path("ro.csv") + ": Datei ist schreibgesch\xC3\xBCtzt");
  EXPECT_EQ(Raw("ro.csv"), "old\r\n");
}

TEST_F(Win32PlatformTest, RemoveKeepsAReadOnlyReportWithAClearError) {
  Write("r.txt", "report");
  MakeReadOnly("r.txt");
  const Status refused = platform_.RemoveFile(Path("r.txt"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), Path("r.txt") + ": Datei ist schreibgesch\xC3\xBCtzt");
  EXPECT_EQ(Raw("r.txt"), "report");

  ASSERT_TRUE(SetFileAttributesA(Path("r.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(platform_.RemoveFile(Path("r.txt")).ok());
  EXPECT_FALSE(Exists("r.txt"));
  const Status gone = platform_.RemoveFile(Path("r.txt"));
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.message().starts_with(Path("r.txt") + ": ")) << gone.message();
}

TEST_F(Win32PlatformTest, PiecewiseReadGivesEveryByteInBoundedPieces) {
  const std::string bytes = "a\r\nb\0c\xFF\n"s + std::string(100000, 'x');
  Write("r.txt", bytes);
  std::string got;
  std::size_t largest = 0;
  ASSERT_TRUE(platform_
                  .ReadFileInPieces(Path("r.txt"),
                                    [&](std::string_view piece) {
                                      largest = std::max(largest, piece.size());
                                      got.append(piece);
                                      return true;
                                    })
                  .ok());
  EXPECT_EQ(got, bytes);
  EXPECT_LE(largest, kReadPieceBytes);
  const Status missing =
      platform_.ReadFileInPieces(Path("none"), [](std::string_view) { return true; });
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.message().starts_with(Path("none") + ": ")) << missing.message();
}

TEST_F(Win32PlatformTest, LockIsExclusivePerDirectoryAndGoesWithItsOwner) {
  Write("Tavimo.ini", "");
  std::unique_ptr<FileLock> lock, other;
  ASSERT_TRUE(platform_.LockFile(Path("Tavimo.ini"), &lock).ok());
  // Another spelling of the same directory is the same lock.
  std::string otherSpelling = Path("Tavimo.ini");
  for (char& c : otherSpelling) c = static_cast<char>(c == '\\' ? '/' : std::toupper(c));
  const Status refused = platform_.LockFile(otherSpelling, &other);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("anderen laufenden Programm"), std::string::npos)
      << refused.message();
  EXPECT_EQ(Raw("Tavimo.ini"), "") << "the file stays readable";

  lock.reset();
  EXPECT_TRUE(platform_.LockFile(Path("Tavimo.ini"), &other).ok());
}

TEST_F(Win32PlatformTest, ApplicationDirectoryHoldsTheExecutableAndTavimoIni) {
  char module[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  const std::string executable(module, length);
  const std::string dir = platform_.ApplicationDirectory();
  EXPECT_EQ(dir + '\\', executable.substr(0, executable.rfind('\\') + 1));
  EXPECT_FALSE(dir.ends_with('\\'));
  EXPECT_EQ(platform_.PathSeparator(), '\\');

  // The configuration is looked up beside the executable, as on Windows.
  Settings settings;
  const Status missing = ReadConfiguration(platform_, ConfigurationPath(platform_), &settings);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.message().starts_with(kMissingConfigurationMessage)) << missing.message();
  EXPECT_NE(missing.message().find(ConfigurationPath(platform_)), std::string::npos)
      << "where Keldrun looked";
}

// One file under two spellings, by identity; a file yet to be created is the
// same as an existing one when it would be that directory entry.
TEST_F(Win32PlatformTest, SameFileSeesThroughSpellings) {
  ASSERT_TRUE(CreateDirectoryA(Path("sub").c_str(), nullptr));
  Write("report.txt", "r");
  Write("other.txt", "r");
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {Path("report.txt"), Path("REPORT.TXT"), true},
      {Path("report.txt"), Path("sub\\..\\report.txt"), true},
      {Path("report.txt"), Path("other.txt"), false},
      {Path("new.csv"), Path("sub\\..\\NEW.csv"), true},
      {Path("new.csv"), Path("sub\\new.csv"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_.SameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST_F(Win32PlatformTest, CurrentMinuteIsTheLocalMinute) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  const int minute = platform_.CurrentMinute();
  SYSTEMTIME after;
  GetLocalTime(&after);
  EXPECT_TRUE(minute == before.wMinute || minute == after.wMinute) << minute;
}

struct LowerCase {
  const char* name;
  std::string text;
  std::string lowered;
};

// Code page 1252 is what Wine and Western European Windows use; the bytes
// differ under other code pages.
TEST(Win32LowerLocationTest, LowersByTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1252";
  const LowerCase cases[] = {
      {"Umlaut", "M\xDCNCHEN", "m\xFCnchen"},
      {"AsciiAndDigitsAndPunctuation", "HAM-Ost_9.", "ham-ost_9."},
      {"WesternLetters", "\xC4\xD6\xC9\xD8\xC5", "\xE4\xF6\xE9\xF8\xE5"},
      {"AlreadyLowerAndSharpS", "m\xFCnchen\xDF", "m\xFCnchen\xDF"},
      {"Empty", "", ""},
      {"UpperBytesThatAreNotLetters", "\x80\xA7\xD7", "\x80\xA7\xD7"},
  };
  Win32Platform platform;
  for (const LowerCase& c : cases) {
    EXPECT_EQ(platform.LowerLocation(c.text), c.lowered) << c.name;
  }
}

struct DisplayCase {
  const char* name;
  std::string text;
  std::wstring shown;
};

TEST(DisplayTextTest, DecodesUtf8AndFallsBackToTheAnsiCodePagePerByte) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1252";
  const DisplayCase cases[] = {
      {"Ascii", "Keldrun aktiv", L"Keldrun aktiv"},
      {"Utf8Message", "Administrator verst\xC3\xA4ndigen!", L"Administrator verst\u00E4ndigen!"},
      {"AnsiPathInUtf8Message", "gel\xC3\xB6scht: Z:\\M\xFCnchen\\r.txt: kein Zugriff",
       L"gel\u00F6scht: Z:\\M\u00FCnchen\\r.txt: kein Zugriff"},
      {"TruncatedSequenceAtEnd", "ab\xC3", L"ab\u00C3"},
      {"OverlongIsNotUtf8", "\xC0\xAF", L"\u00C0\u00AF"},
      {"SurrogateIsNotUtf8", "\xED\xA0\x80", L"\u00ED\u00A0\u20AC"},
      {"FourByteSequence", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"NulKept", "a\0b"s, L"a\0b"s},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(DisplayText(c.text), c.shown) << c.name;
  }
}

// Under Wine a window needs an X display, which Wine passes on as the
// environment variable DISPLAY; on Windows there is always one.
// The status window of this process. Tests run in parallel share one Wine
// server, so a plain FindWindow could return another test's window.
HWND OwnStatusWindow() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t className[64] = L"";
        GetClassNameW(window, className, 64);
        if (process != GetCurrentProcessId() || std::wstring(className) != L"KeldrunStatusWindow") {
          return TRUE;
        }
        reinterpret_cast<Search*>(param)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool HasDisplay() {
  char unused[2];
  const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  return !wine || GetEnvironmentVariableA("DISPLAY", unused, sizeof unused) > 0;
}

TEST_F(Win32PlatformTest, WindowShowsLabelAndStatusAndClosingStopsOnlyStoppableSleeps) {
  if (!HasDisplay()) GTEST_SKIP() << "Wine without DISPLAY: no window can be shown";
  platform_.ShowWindow();
  const HWND window = OwnStatusWindow();
  ASSERT_NE(window, nullptr);
  wchar_t caption[32] = L"";
  GetWindowTextW(window, caption, 32);
  EXPECT_STREQ(caption, L"Keldrun");

  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right - client.left, 391);
  EXPECT_EQ(client.bottom - client.top, 206);

  const HWND label = FindWindowExW(window, nullptr, L"Static", L"Keldrun aktiv");
  ASSERT_NE(label, nullptr);
  RECT labelRect;
  GetWindowRect(label, &labelRect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&labelRect), 2);
  EXPECT_EQ(labelRect.left, 8);
  EXPECT_EQ(labelRect.top, 40);
  EXPECT_EQ(labelRect.right - labelRect.left, 377);
  EXPECT_EQ(labelRect.bottom - labelRect.top, 73);
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
  EXPECT_EQ(font.lfWeight, FW_NORMAL);

  const HWND statusLine = FindWindowExW(window, label, L"Static", nullptr);
  ASSERT_NE(statusLine, nullptr);
  platform_.ShowStatus("Bericht vom 4/30/2008 11:13 erfasst in Z:\\stat.csv");
  platform_.ShowStatus("Bericht kann nicht gel\xC3\xB6scht werden: Z:\\r.txt");
  wchar_t shown[256];
  GetWindowTextW(statusLine, shown, 256);
  EXPECT_STREQ(shown, L"Bericht kann nicht gel\u00F6scht werden: Z:\\r.txt") << "latest event only";
  wchar_t labelText[64];
  GetWindowTextW(label, labelText, 64);
  EXPECT_STREQ(labelText, L"Keldrun aktiv");

  using Clock = std::chrono::steady_clock;
  const auto elapsedMs = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  EXPECT_FALSE(platform_.StopRequested());
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  auto start = Clock::now();
  platform_.SleepMilliseconds(10000, SleepKind::kStoppable);
  EXPECT_LT(elapsedMs(start), 2000);
  EXPECT_TRUE(platform_.StopRequested());
  EXPECT_TRUE(IsWindowVisible(window)) << "the window stays until the program ends";

  start = Clock::now();
  platform_.SleepMilliseconds(300, SleepKind::kUninterrupted);
  EXPECT_GE(elapsedMs(start), 280);  // the tick count moves in steps of up to 16 ms
}

RECT ClientRectOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// "@", "&" and a path of 150 characters without a blank: every static
// control shows "&" as it is (SS_NOPREFIX), the warning gets a band of its
// own of at least three lines between the label and the status line, and
// removing it gives the label its full box again.
TEST_F(Win32PlatformTest, WarningAndStatusShowLongTextApart) {
  if (!HasDisplay()) GTEST_SKIP() << "Wine without DISPLAY: no window can be shown";
  std::string path = "Z:\\R&D@lic";
  while (path.size() < 150) path += "\\abcdefghij";
  path.resize(150);
  const std::string status = "Bericht @ 11:14 & erfasst: " + path;
  const std::string warning = "Warnung: Verzeichnis fehlt: " + path;
  platform_.ShowWindow();
  platform_.ShowStatus(status);
  platform_.ShowWarning("Verzeichnis fehlt: " + path);
  const HWND window = OwnStatusWindow();
  ASSERT_NE(window, nullptr);
  const HWND label = FindWindowExW(window, nullptr, L"Static", L"Keldrun aktiv");
  const HWND warningArea = FindWindowExW(window, nullptr, L"Static", DisplayText(warning).c_str());
  const HWND statusArea = FindWindowExW(window, nullptr, L"Static", DisplayText(status).c_str());
  ASSERT_TRUE(label != nullptr && warningArea != nullptr && statusArea != nullptr);
  for (const HWND control : {label, warningArea, statusArea}) {
    EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX);
    EXPECT_TRUE(IsWindowVisible(control));
  }

  const HDC dc = GetDC(window);
  const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const RECT labelRect = ClientRectOf(label), warningRect = ClientRectOf(warningArea),
             statusRect = ClientRectOf(statusArea);
  EXPECT_LE(labelRect.bottom, warningRect.top);
  EXPECT_LE(warningRect.bottom, statusRect.top);
  EXPECT_LE(statusRect.bottom, 206);
  EXPECT_GE(warningRect.bottom - warningRect.top, 3 * metrics.tmHeight) << "not wrapped";
  EXPECT_GE(statusRect.bottom - statusRect.top, 2 * metrics.tmHeight);
  UpdateWindow(window);
  EXPECT_EQ(GetPixel(dc, warningRect.left + 1, warningRect.top + 1), RGB(255, 236, 179))
      << "the warning's band";
  SelectObject(dc, oldFont);
  ReleaseDC(window, dc);

  platform_.ShowWarning("");
  EXPECT_FALSE(IsWindowVisible(warningArea));
  EXPECT_EQ(ClientRectOf(label).bottom, 40 + 73);
  EXPECT_EQ(ClientRectOf(statusArea).top, 121);
}

TEST_F(Win32PlatformTest, SleepLastsItsTimeWhileNoStopIsRequested) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  platform_.SleepMilliseconds(200, SleepKind::kStoppable);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(elapsed, 190);
  EXPECT_LT(elapsed, 2000);
  EXPECT_FALSE(platform_.StopRequested());
}

}  // namespace
}  // namespace keldrun
