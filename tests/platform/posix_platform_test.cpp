#include "platform/posix_platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fingerprint.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class PosixPlatformTest : public ::testing::Test {
 protected:
  PosixPlatformTest() {
    std::string pattern = (fs::temp_directory_path() / "keldrun-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~PosixPlatformTest() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Contents(const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(platform_.ReadFile(Path(name), &bytes).ok());
    return bytes;
  }

  fs::path dir_;
  mutable PosixPlatform platform_;
};

TEST_F(PosixPlatformTest, ReadFileGivesEveryByteAndNamesPathOnFailure) {
  const std::string bytes = "a\r\nb\0c\xFF\n"s + std::string(200000, 'x');
  Write("r.txt", bytes);
  EXPECT_EQ(Contents("r.txt"), bytes);

  std::string out;
  const Status missing = platform_.ReadFile(Path("none"), &out);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), Path("none") + ": No such file or directory");

  fs::create_directory(Path("d"));
  const Status directory = platform_.ReadFile(Path("d"), &out);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.message(), Path("d") + ": Is a directory");
}

// What ProcessReport relies on after the Wait pause: the fingerprint of a
// piecewise read tells the file from any other bytes.
TEST_F(PosixPlatformTest, FingerprintOfAPiecewiseReadSeesAnyDifference) {
  // Larger than one piece, so differences past the first piece count.
  std::string bytes = "a\r\nb\0c\xFF\n"s + std::string(200000, 'x');
  Write("r.txt", bytes);
  FingerprintBuilder read;
  ASSERT_TRUE(platform_
                  .ReadFileInPieces(Path("r.txt"),
                                    [&](std::string_view piece) {
                                      read.Add(piece);
                                      return true;
                                    })
                  .ok());
  const auto with_byte = [&](std::size_t at, char c) {
    std::string changed = bytes;
    changed[at] = c;
    return changed;
  };
  const struct {
    const char* name;
    std::string other;
    bool same;
  } cases[] = {
      {"identical", bytes, true},
      {"first byte", with_byte(0, 'b'), false},
      {"second piece", with_byte(70000, 'y'), false},
      {"last byte", with_byte(bytes.size() - 1, 'y'), false},
      {"file longer", bytes.substr(0, bytes.size() - 1), false},
      {"file shorter", bytes + "x", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read.Get() == FingerprintOf(c.other), c.same) << c.name;
  }
}

TEST_F(PosixPlatformTest, SigintIsNamedAsSuch) {
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(platform_.StopReason(), "SIGINT, Strg+C");
}

TEST_F(PosixPlatformTest, ReadFileInPiecesHandsOutEveryByteInBoundedPieces) {
  const std::string bytes = "a\r\nb\0c"s + std::string(3 * kReadPieceBytes + 7, 'x');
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

  std::size_t pieces = 0;
  ASSERT_TRUE(platform_
                  .ReadFileInPieces(Path("r.txt"),
                                    [&](std::string_view) {
                                      ++pieces;
                                      return false;
                                    })
                  .ok());
  EXPECT_EQ(pieces, 1u) << "the consumer stops the read";

  fs::create_directory(Path("d"));
  const Status directory = platform_.ReadFileInPieces(Path("d"), [](std::string_view) {
    ADD_FAILURE() << "a directory has no pieces";
    return true;
  });
  EXPECT_EQ(directory.message(), Path("d") + ": Is a directory");
}

// One file under two names, compared by what it is, not how it is spelled;
// a statistics file not yet created is the report when it would be created
// as the report's directory entry.
TEST_F(PosixPlatformTest, SameFileSeesThroughSpellingsAndLinks) {
  fs::create_directory(Path("sub"));
  Write("report.txt", "r");
  Write("other.txt", "r");
  fs::create_symlink(Path("report.txt"), Path("symlink.csv"));
  fs::create_hard_link(Path("report.txt"), Path("hardlink.csv"));
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {Path("report.txt"), Path("report.txt"), true},
      {Path("report.txt"), Path("sub/../report.txt"), true},
      {Path("report.txt"), Path(".//report.txt"), true},
      {Path("report.txt"), Path("symlink.csv"), true},
      {Path("report.txt"), Path("hardlink.csv"), true},
      {Path("report.txt"), Path("other.txt"), false},
      {Path("report.txt"), Path("sub/report.txt"), false},  // not there, another directory
      {Path("new.csv"), Path("sub/../new.csv"), true},      // neither there yet
      {Path("new.csv"), Path("new2.csv"), false},
      {Path("missing/x.csv"), Path("report.txt"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_.SameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(platform_.SameFile(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST_F(PosixPlatformTest, DirectoryChecksNameTheDirectoryAndTheReason) {
  fs::create_directory(Path("stats"));
  Write("file", "x");
  EXPECT_TRUE(platform_.CheckDirectoryOf(Path("stats/s.csv"), true).ok());
  EXPECT_TRUE(platform_.FlushDirectoryOf(Path("stats/s.csv")).ok());
  EXPECT_EQ(platform_.CheckDirectoryOf(Path("none/s.csv"), false).message(),
            Path("none") + ": No such file or directory");
  EXPECT_EQ(platform_.FlushDirectoryOf(Path("none/s.csv")).message(),
            Path("none") + ": No such file or directory");
  EXPECT_EQ(platform_.CheckDirectoryOf(Path("file/s.csv"), false).message(),
            Path("file") + ": Not a directory");
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any directory";
  fs::permissions(Path("stats"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(platform_.CheckDirectoryOf(Path("stats/s.csv"), false).ok());
  EXPECT_EQ(platform_.CheckDirectoryOf(Path("stats/s.csv"), true).message(),
            Path("stats") + ": Permission denied");
}

TEST_F(PosixPlatformTest, FileExistsOnlyForOrdinaryFiles) {
  Write("f", "");
  fs::create_directory(Path("d"));
  EXPECT_TRUE(platform_.FileExists(Path("f")));
  EXPECT_FALSE(platform_.FileExists(Path("d")));
  EXPECT_FALSE(platform_.FileExists(Path("none")));
}

TEST_F(PosixPlatformTest, AppendCreatesThenAppendsWithoutTouchingEarlierBytes) {
  ASSERT_TRUE(platform_.AppendToFile(Path("s.csv"), "h\r\n").ok());
  ASSERT_TRUE(platform_.AppendToFile(Path("s.csv"), "1\r\n").ok());
  EXPECT_EQ(Contents("s.csv"), "h\r\n1\r\n");
}

TEST_F(PosixPlatformTest, AppendFailuresNameThePathAndWriteNothing) {
  const Status no_directory = platform_.AppendToFile(Path("missing/s.csv"), "x\r\n");
  ASSERT_FALSE(no_directory.ok());
  EXPECT_EQ(no_directory.message(), Path("missing/s.csv") + ": No such file or directory");

  fs::create_directory(Path("d"));
  EXPECT_FALSE(platform_.AppendToFile(Path("d"), "x\r\n").ok());

  if (geteuid() != 0) {  // root writes through permission bits
    Write("ro.csv", "old\r\n");
    fs::permissions(Path("ro.csv"), fs::perms::owner_read);
    const Status read_only = platform_.AppendToFile(Path("ro.csv"), "x\r\n");
    ASSERT_FALSE(read_only.ok());
    EXPECT_EQ(read_only.message(), Path("ro.csv") + ": Permission denied");
  }
}

TEST_F(PosixPlatformTest, RemoveRefusesReadOnlyFilesEvenForRoot) {
  Write("r.txt", "report");
  fs::permissions(Path("r.txt"), fs::perms::owner_read | fs::perms::group_read);
  const Status refused = platform_.RemoveFile(Path("r.txt"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find(Path("r.txt")), std::string::npos);
  EXPECT_TRUE(fs::exists(Path("r.txt")));

  fs::permissions(Path("r.txt"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(platform_.RemoveFile(Path("r.txt")).ok());
  EXPECT_FALSE(fs::exists(Path("r.txt")));
  EXPECT_FALSE(platform_.RemoveFile(Path("r.txt")).ok());
}

TEST_F(PosixPlatformTest, ApplicationDirectoryIsTheExecutablesDirectory) {
  const std::string dir = platform_.ApplicationDirectory();
  EXPECT_FALSE(dir.ends_with('/'));
  EXPECT_EQ(fs::path(dir), fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(PosixPlatformTest, CurrentMinuteIsTheLocalMinute) {
  const int minute = platform_.CurrentMinute();
  EXPECT_GE(minute, 0);
  EXPECT_LE(minute, 59);
}

TEST_F(PosixPlatformTest, StopSignalCutsStoppableSleepsOnly) {
  using Clock = std::chrono::steady_clock;
  const auto elapsed_ms = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  auto start = Clock::now();
  platform_.SleepMilliseconds(50, SleepKind::kStoppable);
  EXPECT_GE(elapsed_ms(start), 50);
  EXPECT_FALSE(platform_.StopRequested());

  EXPECT_EQ(platform_.StopReason(), "");

  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(platform_.StopRequested());
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(platform_.StopReason(), "SIGTERM") << "the first reason counts";
  start = Clock::now();
  platform_.SleepMilliseconds(10000, SleepKind::kStoppable);
  EXPECT_LT(elapsed_ms(start), 1000);

  start = Clock::now();
  platform_.SleepMilliseconds(100, SleepKind::kUninterrupted);
  EXPECT_GE(elapsed_ms(start), 100);
}

TEST_F(PosixPlatformTest, LockIsExclusiveAndSurvivesReadsAndReplacement) {
  Write("Tavimo.ini", "old");
  std::unique_ptr<FileLock> lock, other;
  ASSERT_TRUE(platform_.LockFile(Path("Tavimo.ini"), &lock).ok());

  Contents("Tavimo.ini");          // opening and closing the file keeps the lock
  Write("Tavimo.ini.new", "new");  // an editor saving by rename
  fs::rename(Path("Tavimo.ini.new"), Path("Tavimo.ini"));
  const Status refused = platform_.LockFile(Path("Tavimo.ini"), &other);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find(Path("Tavimo.ini")), std::string::npos);
  EXPECT_EQ(Contents("Tavimo.ini"), "new") << "others may still read and edit it";

  lock.reset();
  EXPECT_TRUE(platform_.LockFile(Path("Tavimo.ini"), &other).ok());

  const Status no_directory = platform_.LockFile(Path("missing/Tavimo.ini"), &lock);
  ASSERT_FALSE(no_directory.ok());
  EXPECT_EQ(no_directory.message(), Path("missing/Tavimo.ini") + ": No such file or directory");
}

TEST_F(PosixPlatformTest, LockOfAKilledProcessIsReleased) {
  Write("Tavimo.ini", "x");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<FileLock> lock;
    const char byte = platform_.LockFile(Path("Tavimo.ini"), &lock).ok() ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  std::unique_ptr<FileLock> lock;
  EXPECT_FALSE(platform_.LockFile(Path("Tavimo.ini"), &lock).ok());

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(platform_.LockFile(Path("Tavimo.ini"), &lock).ok());
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace keldrun
