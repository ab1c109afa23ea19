/*
 * Runs the shared platform contract suite on Win32Platform through Win32Scratch, then adds
 * Windows-only tests: file sameness and locking across case and slash spellings, the application
 * directory, the local minute, code-page lowering, display-text decoding, and the status window's
 * layout and stop behaviour. Win32Scratch owns a scratch directory and a platform object.
 * WatchDisplay swaps in a platform made while stderr is a log file, which Shown reads back. The
 * window tests find their window by class and process, and skip under Wine when no display is set.
 */
#include "platform/win32_platform.h"

#include <gtest/gtest.h>

#include "platform/win32_api.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/read_configuration.h"
#include "config/settings.h"
#include "tests/platform/platform_contract_test.h"

namespace keldrun {
namespace {

using namespace std::string_literals;

// A fresh directory under the Windows temp directory per test, with ASCII
// names only, so the tests do not depend on the code page for their paths.
class Win32Scratch : public PlatformScratch {
 public:
  Win32Scratch() {
    char temp[MAX_PATH + 1];
    // GetTempPathA returns the path with its trailing backslash and its length, so the name is
    // appended directly.
    const DWORD length = GetTempPathA(sizeof temp, temp);
    // The static serial keeps several scratches in one process apart, since the contract tests and
    // the fixture below each make one.
    static int serial = 0;
    dir_ = std::string(temp, length) + "keldrun-test-" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(++serial);
    // A constructor cannot stop the test through ASSERT, so a failed creation is only recorded.
    EXPECT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
  }
  ~Win32Scratch() override {
    // The platform is dropped and the log handle closed before the tree is removed, so neither is
    // still open while files are deleted.
    platform_.reset();
    if (shown_ != INVALID_HANDLE_VALUE) CloseHandle(shown_);
    RemoveTree(dir_);
  }

  Platform& platform() override { return *platform_; }
  // CheckDirectoryOf names the directory with its trailing separator.
  std::string DirectoryName(std::string_view name) override { return Path(name) + '\\'; }

  void Write(std::string_view name, const std::string& bytes) override {
    // Share mode 0 with CREATE_ALWAYS creates or truncates the file and lets no one else open it
    // during the write.
    const HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // Checked only after CloseHandle, so a short write does not leave the handle open.
    ASSERT_EQ(written, bytes.size());
  }
  std::string Contents(std::string_view name) override {
    const HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // "<missing>" lets a test compare a missing file with expected contents without a separate
    // existence check.
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    // One ReadFile of at most 1 MiB; longer files come back cut.
    std::string bytes(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }
  void MakeDirectory(std::string_view name) override {
    ASSERT_TRUE(CreateDirectoryA(Path(name).c_str(), nullptr)) << Path(name);
  }
  void SetReadOnly(std::string_view name, bool read_only) override {
    ASSERT_TRUE(SetFileAttributesA(Path(name).c_str(),
                                   read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL));
  }
  void Replace(std::string_view name, const std::string& bytes) override {
    // A sibling ".new" file is moved over the target, so the target becomes a different file
    // instead of being rewritten in place.
    const std::string fresh = std::string(name) + ".new";
    Write(fresh, bytes);
    ASSERT_TRUE(MoveFileExA(Path(fresh).c_str(), Path(name).c_str(), MOVEFILE_REPLACE_EXISTING));
  }
  void Rename(std::string_view from, std::string_view to) override {
    // Flag 0 makes the move fail if the target exists.
    ASSERT_TRUE(MoveFileExA(Path(from).c_str(), Path(to).c_str(), 0)) << Path(from);
  }
  // Creating links needs a right or developer mode on Windows; where it is
  // refused, or the link made cannot be read through (Wine 8 makes such
  // links), there is nothing to test.
  bool MakeLink(std::string_view name, std::string_view target) override {
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkA(Path(name).c_str(), Path(target).c_str(), kUnprivileged)) {
      return false;
    }
    // The link is used only if reading through it gives the same bytes as reading the target.
    return Contents(name) == Contents(target);
  }
  // A directory's read-only mark does not keep anyone from creating files in
  // it, and CheckDirectoryOf does not look for one.
  bool MakeUnwritableDirectory(std::string_view) override { return false; }
  std::int64_t ElapsedMs() override {
    // steady_clock, so changes to the wall clock do not move the elapsed values.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The tick count moves in steps of up to 16 ms.
  std::int64_t SleepSlackMs() override { return 20; }
  // A stop comes from the window (or the console), tested below.
  std::optional<std::string> RequestStop() override { return std::nullopt; }

  // The platform takes its stderr when it is made: a new one is made with a
  // file as stderr, and the file is read back line by line, each line after
  // its time stamp ("2008-04-30 11:13:05 ").
  void WatchDisplay() override {
    const std::string log = dir_ + "\\stderr.log";
    // Sharing read and write lets Shown open the log for reading while this handle stays open for
    // writing.
    shown_ = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(shown_, INVALID_HANDLE_VALUE);
    const HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, shown_);
    // The old platform is dropped before the new one is made; stderr is restored right after, so
    // only the new platform keeps the log as its stderr.
    platform_.reset();
    platform_ = std::make_unique<Win32Platform>();
    SetStdHandle(STD_ERROR_HANDLE, before);
  }
  std::vector<std::string> Shown() override {
    std::vector<std::string> lines;
    std::string bytes(1 << 16, '\0');
    const HANDLE file = CreateFileA((dir_ + "\\stderr.log").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    // Splits the log on CR LF and drops the first 20 characters of each line: the 19-character
    // time stamp and its blank. A line of 20 characters or fewer is kept whole.
    for (std::size_t start = 0; start < bytes.size();) {
      std::size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(start, end - start);
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
      // Skips the CR LF; a last piece without one ends the loop, because end is then the size.
      start = end + 2;
    }
    return lines;
  }
  // MessageBoxW waits for a click.
  bool MessageWaitsForAUser() override { return true; }

  // Fragments each failure's message must contain; missing files and paths are recognised by the
  // Win32 error number in the text.
  Reason MissingFile() override { return {"(Fehler 2)", false}; }
  Reason MissingDirectoryOfFile() override { return {"(Fehler 3)", false}; }
  Reason IsDirectory() override { return {"ist ein Verzeichnis"}; }
  // The directory is looked at with its trailing separator, which makes a
  // file there a path that is not found.
  Reason NotADirectory() override { return {"(Fehler 3)", false}; }
  Reason ReadOnlyAppend() override { return {"Datei ist schreibgesch\xC3\xBCtzt"}; }

 protected:
  std::string Root() override { return dir_; }

 private:
  // Deletes the tree with the Win32 find API; attributes are cleared first, because DeleteFileA
  // and RemoveDirectoryA refuse read-only entries.
  static void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        // The find lists the dot entries too; recursing into them would leave the tree.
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

  std::string dir_;
  // Made with the scratch and replaced by WatchDisplay.
  std::unique_ptr<Win32Platform> platform_ = std::make_unique<Win32Platform>();
  HANDLE shown_ = INVALID_HANDLE_VALUE;
};

// Factory the contract macro calls to get a fresh scratch for each contract test.
std::unique_ptr<PlatformScratch> MakeWin32Scratch() { return std::make_unique<Win32Scratch>(); }
KELDRUN_PLATFORM_CONTRACT(Win32, (ScratchFactory{"Win32Platform", &MakeWin32Scratch}));

class Win32PlatformTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return scratch_.Path(name); }

  Win32Scratch scratch_;
  // scratch_ is declared first, so it exists when this reference binds; the reference stays valid
  // only while WatchDisplay is not called, because that replaces the object it names.
  Win32Platform& platform_ = static_cast<Win32Platform&>(scratch_.platform());
};

// Case and '/' are Windows' own spellings of a file.
TEST_F(Win32PlatformTest, SameFileAndLockIgnoreCaseAndSlashes) {
  scratch_.MakeDirectory("sub");
  scratch_.Write("report.txt", "r");
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {Path("report.txt"), Path("REPORT.TXT"), true},
      {Path("new.csv"), Path("sub\\..\\NEW.csv"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_.SameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }

  scratch_.Write("statistics.csv", "");
  std::unique_ptr<FileLock> lock, other;
  ASSERT_TRUE(platform_.LockFile(Path("statistics.csv"), &lock).ok());
  std::string other_spelling = Path("statistics.csv");
  // Each backslash becomes a slash and each letter upper case, giving a spelling of the same file
  // that shares neither separators nor case with the first.
  for (char& c : other_spelling) c = static_cast<char>(c == '\\' ? '/' : std::toupper(c));
  const Status refused = platform_.LockFile(other_spelling, &other);
  ASSERT_FALSE(refused.ok());
  // A second lock through the other spelling must be refused as held, with a message that names a
  // .lock file and its holder.
  EXPECT_EQ(refused.failure(), Failure::kHeld) << refused.message();
  EXPECT_NE(refused.message().find(".lock: wird schon von "), std::string::npos)
      << refused.message();
}

TEST_F(Win32PlatformTest, ApplicationDirectoryHoldsTheExecutableAndTavimoIni) {
  char module[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  const std::string executable(module, length);
  const std::string dir = platform_.ApplicationDirectory();
  // The application directory is the executable's path up to its last backslash, returned without
  // that backslash.
  EXPECT_EQ(dir + '\\', executable.substr(0, executable.rfind('\\') + 1));
  EXPECT_FALSE(dir.ends_with('\\'));
  EXPECT_EQ(platform_.PathSeparator(), '\\');

  // The configuration is looked up beside the executable, as on Windows.
  Settings settings;
  // The test executable's directory holds no configuration, so reading must fail with the
  // missing-configuration message and name the path it looked at.
  const Status missing = ReadConfiguration(platform_, ConfigurationPath(platform_), &settings);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.message().starts_with(kMissingConfigurationMessage)) << missing.message();
  EXPECT_NE(missing.message().find(ConfigurationPath(platform_)), std::string::npos)
      << "where Keldrun looked";
}

TEST_F(Win32PlatformTest, CurrentMinuteIsTheLocalMinute) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  // Local time is read on both sides of the call, so a minute rolling over between them still
  // matches one reading.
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
  // Skips rather than fails, because the expected bytes hold only under code page 1252.
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1252";
  // The sharp s and the upper bytes that are not letters must come through unchanged.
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
  // Bytes that form valid UTF-8 are decoded; each byte outside a valid sequence, including
  // overlong and surrogate forms and a sequence cut off at the end, is mapped on its own through
  // the ANSI code page; a NUL stays inside the wide string.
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
  // EnumWindows passes only an LPARAM to a captureless lambda, so the result travels through this
  // struct's address.
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t class_name[64] = L"";
        GetClassNameW(window, class_name, 64);
        if (process != GetCurrentProcessId() ||
            std::wstring(class_name) != L"KeldrunStatusWindow") {
          return TRUE;
        }
        reinterpret_cast<Search*>(param)->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool HasDisplay() {
  char unused[2];
  // ntdll exports wine_get_version only under Wine; on Windows no check of the variable is made.
  const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  // A two-byte buffer is enough: a nonzero return means the variable is set, whether or not its
  // value fits.
  return !wine || GetEnvironmentVariableA("DISPLAY", unused, sizeof unused) > 0;
}

TEST_F(Win32PlatformTest, WindowShowsLabelAndStatusAndClosingStopsOnlyStoppableSleeps) {
  if (!HasDisplay()) GTEST_SKIP() << "Wine without DISPLAY: no window can be shown";
  // ShowWindow creates the window, which is then looked up by class and process.
  platform_.ShowWindow();
  const HWND window = OwnStatusWindow();
  ASSERT_NE(window, nullptr);
  wchar_t caption[32] = L"";
  GetWindowTextW(window, caption, 32);
  EXPECT_STREQ(caption, L"Keldrun");

  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  // The client area is 391 by 206; the next test uses 206 as the bottom bound.
  EXPECT_EQ(client.right - client.left, 391);
  EXPECT_EQ(client.bottom - client.top, 206);

  const HWND label = FindWindowExW(window, nullptr, L"Static", L"Keldrun aktiv");
  ASSERT_NE(label, nullptr);
  RECT label_rect;
  GetWindowRect(label, &label_rect);
  // Converts the label's screen rectangle into the window's client coordinates, passing the RECT
  // as two POINTs.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&label_rect), 2);
  EXPECT_EQ(label_rect.left, 8);
  EXPECT_EQ(label_rect.top, 40);
  EXPECT_EQ(label_rect.right - label_rect.left, 377);
  EXPECT_EQ(label_rect.bottom - label_rect.top, 73);
  LOGFONTW font{};
  // WM_GETFONT returns the label's font handle, whose LOGFONT gives the face name and weight.
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
  EXPECT_EQ(font.lfWeight, FW_NORMAL);

  // Starting the search after the label finds the next static child, the status line.
  const HWND status_line = FindWindowExW(window, label, L"Static", nullptr);
  ASSERT_NE(status_line, nullptr);
  // Two statuses in a row: the line must show only the second, and the label must stay unchanged.
  platform_.ShowStatus("Bericht vom 4/30/2008 11:13 erfasst in Z:\\stat.csv");
  platform_.ShowStatus("Bericht kann nicht gel\xC3\xB6scht werden: Z:\\r.txt");
  wchar_t shown[256];
  GetWindowTextW(status_line, shown, 256);
  EXPECT_STREQ(shown, L"Bericht kann nicht gel\u00F6scht werden: Z:\\r.txt") << "latest event only";
  wchar_t label_text[64];
  GetWindowTextW(label, label_text, 64);
  EXPECT_STREQ(label_text, L"Keldrun aktiv");

  using Clock = std::chrono::steady_clock;
  const auto elapsed_ms = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  EXPECT_FALSE(platform_.StopRequested());
  // Posted, not sent, so the close is handled only while the platform pumps messages, here inside
  // the stoppable sleep, which must end long before its 10 s.
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  auto start = Clock::now();
  platform_.SleepMilliseconds(10000, SleepKind::kStoppable);
  EXPECT_LT(elapsed_ms(start), 2000);
  EXPECT_TRUE(platform_.StopRequested());
  // Closing requests a stop but does not destroy the window.
  EXPECT_TRUE(IsWindowVisible(window)) << "the window stays until the program ends";

  start = Clock::now();
  // An uninterrupted sleep ignores the stop already requested and runs its full time.
  platform_.SleepMilliseconds(300, SleepKind::kUninterrupted);
  EXPECT_GE(elapsed_ms(start), 280);  // the tick count moves in steps of up to 16 ms
}

RECT ClientRectOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // Maps the screen rectangle into the parent's client coordinates, so sibling controls can be
  // compared.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// "@", "&" and a path of 150 characters without a blank: every static
// control shows "&" as it is (SS_NOPREFIX), the warning gets a band of its
// own of at least three lines between the label and the status line, and
// removing it gives the label its full box again.
TEST_F(Win32PlatformTest, WarningAndStatusShowLongTextApart) {
  if (!HasDisplay()) GTEST_SKIP() << "Wine without DISPLAY: no window can be shown";
  // Extended to exactly 150 characters with no blank, so the text can wrap only by breaking the
  // path; its start carries the '&' and the '@'.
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
  // Controls are found by exact text, so each must hold its full text uncut; the warning control
  // must carry the "Warnung: " prefix the platform adds to what ShowWarning was given.
  const HWND warning_area = FindWindowExW(window, nullptr, L"Static", DisplayText(warning).c_str());
  const HWND status_area = FindWindowExW(window, nullptr, L"Static", DisplayText(status).c_str());
  ASSERT_TRUE(label != nullptr && warning_area != nullptr && status_area != nullptr);
  for (const HWND control : {label, warning_area, status_area}) {
    // Without SS_NOPREFIX a static control would hide the '&' and underline the letter after it.
    EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX);
    EXPECT_TRUE(IsWindowVisible(control));
  }

  const HDC dc = GetDC(window);
  // The default GUI font's line height is the unit for the minimum band heights checked below.
  const HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const RECT label_rect = ClientRectOf(label), warning_rect = ClientRectOf(warning_area),
             status_rect = ClientRectOf(status_area);
  EXPECT_LE(label_rect.bottom, warning_rect.top);
  EXPECT_LE(warning_rect.bottom, status_rect.top);
  EXPECT_LE(status_rect.bottom, 206);
  EXPECT_GE(warning_rect.bottom - warning_rect.top, 3 * metrics.tmHeight) << "not wrapped";
  EXPECT_GE(status_rect.bottom - status_rect.top, 2 * metrics.tmHeight);
  UpdateWindow(window);
  // UpdateWindow paints first, so the pixel sampled just inside the band's corner shows the
  // warning's background.
  EXPECT_EQ(GetPixel(dc, warning_rect.left + 1, warning_rect.top + 1), RGB(255, 236, 179))
      << "the warning's band";
  SelectObject(dc, old_font);
  ReleaseDC(window, dc);

  platform_.ShowWarning("");
  EXPECT_FALSE(IsWindowVisible(warning_area));
  // With the warning gone, the label ends at 40 + 73 = 113 again, and the status area starts at
  // 121, 8 pixels below it.
  EXPECT_EQ(ClientRectOf(label).bottom, 40 + 73);
  EXPECT_EQ(ClientRectOf(status_area).top, 121);
}

}  // namespace
}  // namespace keldrun
