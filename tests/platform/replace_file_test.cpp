// Platform::WriteFileAtomically on the operating system's implementation (POSIX, or
// Win32 under Wine), on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win32_api.h"
#include "platform/win32_platform.h"
using NativePlatform = keldrun::Win32Platform;
#else
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_platform.h"
using NativePlatform = keldrun::PosixPlatform;
#endif

namespace keldrun {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each test gets its own directory under the temp directory, named by process id and test name, so
// separate tests and parallel test processes get distinct directories that Names() can list
// exactly.
class WriteFileAtomicallyTest : public ::testing::Test {
 protected:
  WriteFileAtomicallyTest() {
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const long process = getpid();
#endif
    const fs::path base =
        fs::temp_directory_path() /
        ("keldrun-replace-" + std::to_string(process) + "-" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a previous process with the same id left there, so Names() starts empty.
    fs::remove_all(base);
    fs::create_directories(base);
    dir_ = base;
  }
  ~WriteFileAtomicallyTest() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // Reads the whole file in binary mode, so line ends come back as stored; a missing file gives
    // an empty string because the stream fails at once.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // Names in the directory, to see that no temporary file stays.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Lists only the directory's own entries, not recursively; tests compare the full list, so any
    // leftover temporary name makes the expectation fail.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  NativePlatform platform_;
};

TEST_F(WriteFileAtomicallyTest, WritesExactlyTheBytesAndLeavesNoTemporaryFile) {
  // The cases are plain text; mixed line ends with an embedded NUL, where the s literal keeps the
  // NUL that a plain literal would end at; empty; 200001 bytes; then a short one after the long
  // one, so leftover bytes of the longer file would show.
  const std::string cases[] = {"first\n", "a\nb\r\nc\0d\n"s, "", std::string(200000, 'x') + "\n",
                               "short\n"};
  for (const std::string& bytes : cases) {
    // Every round writes the same target, so each write after the first replaces an existing file.
    ASSERT_TRUE(platform_.WriteFileAtomically(Path("k.prom"), bytes).ok());
    EXPECT_EQ(Contents("k.prom"), bytes) << "no line-end conversion, nothing left of before";
    EXPECT_EQ(Names(), std::vector<std::string>{"k.prom"});
  }
}

TEST_F(WriteFileAtomicallyTest, ReusesATemporaryFileLeftByACrash) {
  Write("k.prom", "old\n");
  // A stale k.prom.tmp larger than the new contents: the write must still succeed, none of the
  // 5000 z bytes may reach k.prom, and the temporary name must be gone afterwards.
  Write("k.prom.tmp", std::string(5000, 'z'));
  ASSERT_TRUE(platform_.WriteFileAtomically(Path("k.prom"), "new\n").ok());
  EXPECT_EQ(Contents("k.prom"), "new\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"k.prom"});
}

TEST_F(WriteFileAtomicallyTest, FailureNamesThePathAndLeavesTheOldFile) {
  // The parent directory does not exist, and the message must name it.
  const Status no_directory = platform_.WriteFileAtomically((dir_ / "gone" / "k.prom").string(), "new\n");
  ASSERT_FALSE(no_directory.ok());
  EXPECT_NE(no_directory.message().find(Path("gone")), std::string::npos) << no_directory.message();

  fs::create_directory(dir_ / "a directory");
  // The target is itself a directory: the write must fail, the directory must stay, and nothing
  // may be created beside it.
  const Status directory = platform_.WriteFileAtomically(Path("a directory"), "new\n");
  ASSERT_FALSE(directory.ok());
  EXPECT_NE(directory.message().find(Path("a directory")), std::string::npos)
      << directory.message();
  EXPECT_TRUE(fs::is_directory(dir_ / "a directory"));
  EXPECT_EQ(Names(), std::vector<std::string>{"a directory"});
}

#ifdef _WIN32
TEST_F(WriteFileAtomicallyTest, ReadOnlyFileIsKept) {
  Write("k.prom", "old\n");
  // The attribute is reset to normal before the asserts, so an early return cannot leave a file
  // the fixture's remove_all cannot delete.
  ASSERT_TRUE(SetFileAttributesA(Path("k.prom").c_str(), FILE_ATTRIBUTE_READONLY));
  const Status status = platform_.WriteFileAtomically(Path("k.prom"), "new\n");
  SetFileAttributesA(Path("k.prom").c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_FALSE(status.ok());
  // The message must contain the platform's read-only wording, compared as UTF-8 bytes.
  EXPECT_NE(status.message().find("schreibgesch\xC3\xBCtzt"), std::string::npos) << status.message();
  EXPECT_EQ(Contents("k.prom"), "old\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"k.prom"});
}
#else
// Atomic for readers: one who opened the old file reads it whole, the next
// one gets the whole new file; no moment without a file.
TEST_F(WriteFileAtomicallyTest, AReaderSeesTheOldOrTheNewFileWhole) {
  Write("k.prom", "old 1\nold 2\n");
  // This stream is opened before the write, so the old contents must stay readable through it in
  // full, while a fresh open sees only the new ones.
  std::ifstream reader(Path("k.prom"), std::ios::binary);
  ASSERT_TRUE(platform_.WriteFileAtomically(Path("k.prom"), "new\n").ok());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old 1\nold 2\n");
  EXPECT_EQ(Contents("k.prom"), "new\n");
}

TEST_F(WriteFileAtomicallyTest, NewFileGetsTheUmasksPermissions) {
  // Mask 027 clears group write and every bit for others; the expectation is 0666 with those bits
  // cleared, 0640, meaning owner read and write plus group read.
  const mode_t before = umask(027);
  const Status status = platform_.WriteFileAtomically(Path("k.prom"), "x\n");
  // The mask is restored before any assertion, so a failure cannot leave it changed for later
  // tests.
  umask(before);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(fs::status(dir_ / "k.prom").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

}  // namespace
}  // namespace keldrun
