// PosixPlatform on real files and links: ResolvePath, StatFile, and SameFile
// and LockFile through links, dangling ones and links among directories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/posix_platform.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under the temp directory, with an empty "data" subdirectory,
// and the destructor removes it along with every link made inside, so no test sees another's
// files.
class PosixLinksTest : public ::testing::Test {
 protected:
  PosixLinksTest() {
    std::string pattern = (fs::temp_directory_path() / "keldrun-links-XXXXXX").string();
    // The temporary directory may itself lie behind a link (/tmp on some
    // systems): compare against its resolved form.
    root_ = fs::canonical(mkdtemp(pattern.data())).string();
    // "data" is what every link in these tests leads to, directly or as the directory behind
    // "stats" and "third".
    fs::create_directories(root_ + "/data");
  }
  ~PosixLinksTest() override { fs::remove_all(root_); }

  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the platform looks at the path.
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string root_;
  PosixPlatform platform_;
};

TEST_F(PosixLinksTest, ResolvePathFollowsEveryLink) {
  Write(root_ + "/data/report.txt", "r");
  fs::create_symlink(root_ + "/data/report.txt", root_ + "/absolute");
  fs::create_symlink("data/report.txt", root_ + "/relative");
  fs::create_symlink(root_ + "/data/later.txt", root_ + "/dangling");
  fs::create_symlink("dangling", root_ + "/to-dangling");
  fs::create_directory_symlink(root_ + "/data", root_ + "/stats");
  // These two links point at each other, so following them never ends.
  fs::create_symlink(root_ + "/loop-b", root_ + "/loop-a");
  fs::create_symlink(root_ + "/loop-a", root_ + "/loop-b");
  struct Case {
    std::string path, resolved;
  };
  // A dangling link resolves to the path it names even though nothing is there, a chain through a
  // dangling link is followed at both steps, a missing directory is kept as spelt, and the link
  // loop comes back unchanged.
  const Case cases[] = {
      {root_ + "/data/report.txt", root_ + "/data/report.txt"},
      {root_ + "/absolute", root_ + "/data/report.txt"},
      {root_ + "/relative", root_ + "/data/report.txt"},
      {root_ + "/dangling", root_ + "/data/later.txt"},
      {root_ + "/to-dangling", root_ + "/data/later.txt"},
      {root_ + "/stats/report.txt", root_ + "/data/report.txt"},
      {root_ + "/stats/../data/./x.csv", root_ + "/data/x.csv"},
      {root_ + "/missing/dir/x.csv", root_ + "/missing/dir/x.csv"},
      {root_ + "/loop-a", root_ + "/loop-a"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform_.ResolvePath(c.path), c.resolved) << c.path;
}

TEST_F(PosixLinksTest, ResolvePathMakesARelativePathAbsolute) {
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process; it is put back before the check, so a
  // failing expectation cannot leave later tests running in root_.
  fs::current_path(root_);
  const std::string resolved = platform_.ResolvePath("data/x.csv");
  fs::current_path(before);
  EXPECT_EQ(resolved, root_ + "/data/x.csv");
}

// The report does not exist yet, so the links are compared by where they lead rather than by the
// file they reach; another name in the linked directory stays a different file.
TEST_F(PosixLinksTest, SameFileSeesThroughDanglingLinksAndLinkedDirectories) {
  fs::create_symlink(root_ + "/data/report.txt", root_ + "/stat-link.csv");
  fs::create_directory_symlink(root_ + "/data", root_ + "/stats");
  // No report yet: the links dangle.
  EXPECT_TRUE(platform_.SameFile(root_ + "/data/report.txt", root_ + "/stat-link.csv"));
  EXPECT_TRUE(platform_.SameFile(root_ + "/data/report.txt", root_ + "/stats/report.txt"));
  EXPECT_FALSE(platform_.SameFile(root_ + "/data/report.txt", root_ + "/stats/statistics.csv"));
}

TEST_F(PosixLinksTest, StatFileTellsAFileFromAnotherAtTheSamePath) {
  const std::string path = root_ + "/data/statistics.csv";
  EXPECT_FALSE(platform_.StatFile(path, LastLink::kFollow)) << "nothing there";
  EXPECT_FALSE(platform_.StatFile(root_ + "/data", LastLink::kFollow)) << "a directory is no file";
  Write(path, "line\r\n");
  const std::optional<FileStat> first = platform_.StatFile(path, LastLink::kFollow);
  ASSERT_TRUE(first);
  // "line\r\n" is 6 bytes; after appending "more\r\n" the size is 12 while the identity still
  // matches, so an append keeps the same file.
  EXPECT_EQ(first->size, 6u);
  ASSERT_TRUE(platform_.AppendToFile(path, "more\r\n").ok());
  const std::optional<FileStat> appended = platform_.StatFile(path, LastLink::kFollow);
  ASSERT_TRUE(appended);
  EXPECT_TRUE(appended->SameIdentity(*first));
  EXPECT_EQ(appended->size, 12u);

  // After the rename to ".1", a new file at the same path has another identity, which is how a
  // rotation is told apart from growth.
  fs::rename(path, root_ + "/data/statistics.csv.1");  // rotated
  Write(path, "line\r\n");
  const std::optional<FileStat> replaced = platform_.StatFile(path, LastLink::kFollow);
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(replaced->SameIdentity(*first));
}

// Two configurations whose Stat paths reach one statistics file through a
// link to it or through a linked directory share one lock.
TEST_F(PosixLinksTest, LockThroughALinkIsTheSameLock) {
  Write(root_ + "/data/statistics.csv", "x");
  fs::create_directories(root_ + "/second");
  fs::create_symlink(root_ + "/data/statistics.csv", root_ + "/second/statistics.csv");
  fs::create_directory_symlink(root_ + "/data", root_ + "/third");
  // `first` keeps the lock for the whole loop, so each other spelling must find it held.
  std::unique_ptr<FileLock> first;
  ASSERT_TRUE(platform_.LockFile(root_ + "/data/statistics.csv", &first).ok());
  for (const std::string& other :
       {root_ + "/second/statistics.csv", root_ + "/third/statistics.csv"}) {
    std::unique_ptr<FileLock> second;
    const Status locked = platform_.LockFile(other, &second);
    EXPECT_FALSE(locked.ok()) << other;
    // Whichever spelling was asked for, the message names the lock file beside the resolved
    // statistics file under data.
    EXPECT_TRUE(locked.message().starts_with(fs::canonical(root_).string() +
                                             "/data/statistics.csv.lock: wird schon von "))
        << locked.message();
  }
  // No lock file is made beside the link, so both configurations meet at the one lock file under
  // data.
  EXPECT_FALSE(fs::exists(root_ + "/second/statistics.csv.lock"));
}

}  // namespace
}  // namespace keldrun
