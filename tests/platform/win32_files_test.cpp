// Win32Platform's file identity and a statistics file held by another
// program (opened without sharing writes, as a spreadsheet does).
#include <gtest/gtest.h>

#include "platform/win32_api.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32_platform.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

// One directory per process, not per test, so tests in the same process reuse it after each
// teardown removes it.
class Win32FilesTest : public ::testing::Test {
 protected:
  Win32FilesTest() {
    root_ = (fs::temp_directory_path() / ("keldrun-files-" + std::to_string(GetCurrentProcessId())))
                .string();
    fs::create_directories(root_);
  }
  ~Win32FilesTest() override { fs::remove_all(root_); }

  std::string root_;
  Win32Platform platform_;
};

TEST_F(Win32FilesTest, StatFileTellsAFileFromAnotherAtTheSamePath) {
  const std::string path = root_ + "\\statistics.csv";
  // Neither a missing path nor a directory yields a stat.
  EXPECT_FALSE(platform_.StatFile(path, LastLink::kFollow));
  EXPECT_FALSE(platform_.StatFile(root_, LastLink::kFollow));
  ASSERT_TRUE(platform_.AppendToFile(path, "line\r\n").ok());
  const std::optional<FileStat> first = platform_.StatFile(path, LastLink::kFollow);
  ASSERT_TRUE(first);
  // Six bytes: "line" plus CR LF, written as given.
  EXPECT_EQ(first->size, 6u);
  // The first file is moved aside and a new one made at the same path; both have 6 bytes, so only
  // the identity can tell them apart.
  ASSERT_TRUE(MoveFileA(path.c_str(), (path + ".1").c_str()));
  ASSERT_TRUE(platform_.AppendToFile(path, "line\r\n").ok());
  const std::optional<FileStat> second = platform_.StatFile(path, LastLink::kFollow);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->SameIdentity(*first));
  EXPECT_TRUE(platform_.SameFile(path, platform_.ResolvePath(path)));
}

TEST_F(Win32FilesTest, FileOpenedWithoutWriteSharingIsHeldAndWritableOnceClosed) {
  const std::string path = root_ + "\\statistics.csv";
  ASSERT_TRUE(platform_.AppendToFile(path, "first\r\n").ok());
  // Sharing read only, so any later open for writing conflicts while this handle is open.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Status appended = platform_.AppendToFile(path, "second\r\n");
  EXPECT_FALSE(appended.ok());
  // The sharing conflict must come back as kHeld with the path in the message, not as a generic
  // failure.
  EXPECT_EQ(appended.failure(), Failure::kHeld) << appended.message();
  EXPECT_NE(appended.message().find(path), std::string::npos);
  CloseHandle(held);
  // Once the handle is closed, the same append succeeds and lands after the first line.
  EXPECT_TRUE(platform_.AppendToFile(path, "second\r\n").ok());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace keldrun
