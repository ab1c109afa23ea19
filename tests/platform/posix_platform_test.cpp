#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/platform_contract_test.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the temp directory per test.
class PosixScratch : public PlatformScratch {
 public:
  PosixScratch() {
    std::string pattern = (fs::temp_directory_path() / "keldrun-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~PosixScratch() override {
    if (watching_) testing::internal::GetCapturedStderr();
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  Platform& platform() override { return platform_; }
  void Write(std::string_view name, const std::string& bytes) override {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Contents(std::string_view name) override {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void MakeDirectory(std::string_view name) override { fs::create_directory(Path(name)); }
  void SetReadOnly(std::string_view name, bool read_only) override {
    constexpr fs::perms kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(Path(name), read_only ? kWrite : fs::perms::owner_write,
                    read_only ? fs::perm_options::remove : fs::perm_options::add);
  }
  void Replace(std::string_view name, const std::string& bytes) override {
    const std::string fresh = std::string(name) + ".new";
    Write(fresh, bytes);
    fs::rename(Path(fresh), Path(name));
  }
  void Rename(std::string_view from, std::string_view to) override {
    fs::rename(Path(from), Path(to));
  }
  bool MakeLink(std::string_view name, std::string_view target) override {
    fs::create_symlink(Path(target), Path(name));
    return true;
  }
  bool MakeUnwritableDirectory(std::string_view name) override {
    if (geteuid() == 0) return false;  // root may write into any directory
    MakeDirectory(name);
    fs::permissions(Path(name), fs::perms::owner_read | fs::perms::owner_exec);
    return true;
  }
  bool ReadOnlyStopsWrites() override { return geteuid() != 0; }
  std::int64_t ElapsedMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::optional<std::string> RequestStop() override {
    EXPECT_EQ(raise(SIGTERM), 0);
    return "SIGTERM";
  }

  // Lines on stderr, each after its time stamp ("2008-04-30 11:13:05 ").
  void WatchDisplay() override {
    testing::internal::CaptureStderr();
    watching_ = true;
  }
  std::vector<std::string> Shown() override {
    std::vector<std::string> lines;
    if (!watching_) return lines;
    watching_ = false;
    std::istringstream captured(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(captured, line);) {
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return lines;
  }

  Reason MissingFile() override { return {"No such file or directory"}; }
  Reason MissingDirectoryOfFile() override { return {"No such file or directory"}; }
  Reason IsDirectory() override { return {"Is a directory"}; }
  Reason NotADirectory() override { return {"Not a directory"}; }
  Reason ReadOnlyAppend() override { return {"Permission denied"}; }

  fs::path dir_;
  bool watching_ = false;

 protected:
  std::string Root() override { return dir_.string(); }

 private:
  PosixPlatform platform_;
};

std::unique_ptr<PlatformScratch> MakePosixScratch() { return std::make_unique<PosixScratch>(); }
KELDRUN_PLATFORM_CONTRACT(Posix, (ScratchFactory{"PosixPlatform", &MakePosixScratch}));

class PosixPlatformTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) { scratch_.Write(name, bytes); }

  PosixScratch scratch_;
  PosixPlatform& platform_ = static_cast<PosixPlatform&>(scratch_.platform());
};

// Links and repeated separators are POSIX's own spellings of a file.
TEST_F(PosixPlatformTest, SameFileSeesThroughLinks) {
  Write("report.txt", "r");
  fs::create_symlink(Path("report.txt"), Path("symlink.csv"));
  fs::create_hard_link(Path("report.txt"), Path("hardlink.csv"));
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {Path("report.txt"), Path(".//report.txt"), true},
      {Path("report.txt"), Path("symlink.csv"), true},
      {Path("report.txt"), Path("hardlink.csv"), true},
      {Path("new.csv"), Path(".//new.csv"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_.SameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(platform_.SameFile(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

// Where a new file's directory entry must be made durable, a missing
// directory is an error (the Win32 platform leaves this to its file system).
TEST_F(PosixPlatformTest, FlushOfAMissingDirectoryNamesIt) {
  EXPECT_EQ(platform_.FlushDirectoryOf(Path("none/s.csv")).message(),
            Path("none") + ": No such file or directory");
}

// Signals name themselves in the log's last line; the first one counts.
TEST(PosixStopTest, StopSignalsAreNamedAndTheFirstCounts) {
  const struct {
    std::vector<int> signals;
    const char* reason;
  } cases[] = {
      {{SIGINT}, "SIGINT, Strg+C"},
      {{SIGTERM}, "SIGTERM"},
      {{SIGTERM, SIGINT}, "SIGTERM"},
      // A closed terminal or ssh session: a stop, not the end of a crash.
      {{SIGHUP}, "SIGHUP"},
      {{SIGHUP, SIGTERM}, "SIGHUP"},
  };
  for (const auto& c : cases) {
    PosixPlatform platform;
    for (int signal_number : c.signals) ASSERT_EQ(raise(signal_number), 0);
    EXPECT_TRUE(platform.StopRequested()) << c.reason;
    EXPECT_EQ(platform.StopReason(), c.reason);
  }
}

// Started under nohup, SIGHUP is ignored and stays so: Keldrun outlives the
// terminal it was started from. The ignoring is left as it was found.
TEST(PosixStopTest, AnIgnoredSighupStaysIgnored) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &before), 0);
  signal(SIGHUP, SIG_IGN);
  {
    PosixPlatform platform;
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_FALSE(platform.StopRequested());
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &before, nullptr);
}

TEST_F(PosixPlatformTest, ApplicationDirectoryIsTheExecutablesDirectory) {
  const std::string dir = platform_.ApplicationDirectory();
  EXPECT_FALSE(dir.ends_with('/'));
  EXPECT_EQ(fs::path(dir), fs::canonical("/proc/self/exe").parent_path());
}

// Runs `body` in a child process (as the account `uid` when given) and
// returns the byte it reports: the child's view of a lock, without its
// exit status depending on gtest.
char InChild(const std::function<char()>& body, std::optional<uid_t> uid = std::nullopt) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return '?';
  const pid_t child = fork();
  if (child == 0) {
    char byte = '!';
    if (!uid || (setgid(*uid) == 0 && setuid(*uid) == 0)) byte = body();
    [[maybe_unused]] ssize_t ignored = write(pipe_fds[1], &byte, 1);
    _exit(0);
  }
  close(pipe_fds[1]);
  char byte = '?';
  if (read(pipe_fds[0], &byte, 1) != 1) byte = '?';
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  return byte;
}

std::string UserNameOf(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// The message names the process that holds the lock, and a killed holder
// leaves nothing behind.
TEST_F(PosixPlatformTest, HeldLockNamesItsHolderAndDiesWithIt) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<FileLock> lock;
    const char byte = platform_.LockFile(Path("s.csv"), &lock).ok() ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  std::unique_ptr<FileLock> lock;
  const Status held = platform_.LockFile(Path("s.csv"), &lock);
  std::string program;
  std::getline(std::ifstream("/proc/self/comm"), program);
  EXPECT_EQ(held.message(), Path("s.csv.lock") + ": wird schon von " + program + " (PID " +
                                std::to_string(child) + ", Benutzer " + UserNameOf(geteuid()) +
                                ") verwendet");

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(platform_.LockFile(Path("s.csv"), &lock).ok());
  close(ready[0]);
  close(ready[1]);
}

// What may already lie at the lock file's name. Only a file that Keldrun's
// account (or the directory's owner) owns and nobody else may open is
// taken; the other account is "nobody". Needs root for the owners.
TEST_F(PosixPlatformTest, LockFileThatOthersCouldHoldIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
  constexpr uid_t kOther = 65534;
  const std::string other_name = UserNameOf(kOther);
  const std::string me = UserNameOf(geteuid());
  struct Case {
    const char* name;
    std::function<void(const std::string& dir, const std::string& lock)> plant;
    std::vector<std::string> refusal;  // parts of the message; empty: taken
  };
  const auto file = [](const std::string& lock, uid_t owner, mode_t mode) {
    std::ofstream(lock).flush();
    ASSERT_EQ(chown(lock.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(lock.c_str(), mode), 0);
  };
  const Case cases[] = {
      {"PlantedByAnotherUserWhereOthersMayWrite",
       [&](const std::string& dir, const std::string& lock) {
         ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
         file(lock, kOther, 0600);
       },
       {"Sperrdatei geh\xC3\xB6rt " + other_name + ", nicht " + me, "Verzeichnis "}},
      {"OwnedByTheDirectorysOwner",
       [&](const std::string& dir, const std::string& lock) {
         ASSERT_EQ(chown(dir.c_str(), kOther, kOther), 0);
         file(lock, kOther, 0600);
       },
       {}},
      {"OursButOpenToOthers", [&](const std::string&, const std::string& lock) {
         file(lock, geteuid(), 0644);
       }, {}},
      // Root runs Keldrun by hand on the service's statistics: the lock
      // file must stay one the service can take.
      {"MadeByRootInAnotherAccountsDirectory",
       [&](const std::string& dir, const std::string&) {
         ASSERT_EQ(chown(dir.c_str(), kOther, kOther), 0);
       },
       {}},
      {"TheDirectorysOwnersButOpenToOthers",
       [&](const std::string& dir, const std::string& lock) {
         ASSERT_EQ(chown(dir.c_str(), kOther, kOther), 0);
         file(lock, kOther, 0644);
       },
       {}},
      {"Fifo",
       [](const std::string&, const std::string& lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
       {"keine gew\xC3\xB6hnliche Datei"}},
      {"Directory", [](const std::string&, const std::string& lock) { fs::create_directory(lock); },
       {"Is a directory"}},
  };
  for (const Case& c : cases) {
    const std::string dir = Path(c.name);
    fs::create_directory(dir);
    const std::string lock_path = dir + "/s.csv.lock";
    c.plant(dir, lock_path);
    std::unique_ptr<FileLock> lock;
    const Status status = platform_.LockFile(dir + "/s.csv", &lock);
    if (c.refusal.empty()) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.message();
      struct stat info {};
      ASSERT_EQ(stat(lock_path.c_str(), &info), 0) << c.name;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name << ": nobody else may open it now";
      struct stat directory {};
      ASSERT_EQ(stat(dir.c_str(), &directory), 0);
      EXPECT_EQ(info.st_uid, directory.st_uid) << c.name << ": the directory owner's";
      continue;
    }
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_TRUE(status.message().starts_with(lock_path + ": ")) << status.message();
    for (const std::string& part : c.refusal) {
      EXPECT_NE(status.message().find(part), std::string::npos) << c.name << ": " << status.message();
    }
  }
}

// The lock file is created for Keldrun's account alone: another account can
// neither take the lock through LockFile nor hold the file with flock, and
// does not use one that others could open.
TEST_F(PosixPlatformTest, AnotherAccountCannotTakeOrHoldTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  ASSERT_EQ(chmod(Path("").c_str(), 0755), 0);
  {
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(platform_.LockFile(Path("s.csv"), &lock).ok());
  }
  const std::string lock_path = Path("s.csv.lock");
  EXPECT_EQ(InChild(
                [&] {
                  std::unique_ptr<FileLock> lock;
                  const Status status = platform_.LockFile(Path("s.csv"), &lock);
                  return status.message() == lock_path + ": Permission denied" ? 'r' : 'y';
                },
                65534),
            'r');
  EXPECT_EQ(InChild(
                [&] {
                  const int fd = open(lock_path.c_str(), O_RDONLY | O_NONBLOCK);
                  return fd < 0 && errno == EACCES ? 'r' : 'y';
                },
                65534),
            'r');
  // Left open to others by the directory's owner: whoever may open it could
  // hold it, so another account does not rely on it either.
  ASSERT_EQ(chmod(lock_path.c_str(), 0644), 0);
  EXPECT_EQ(InChild(
                [&] {
                  std::unique_ptr<FileLock> lock;
                  const Status status = platform_.LockFile(Path("s.csv"), &lock);
                  return status.message().starts_with(
                             lock_path + ": Sperrdatei d\xC3\xBCrfen auch andere") ? 'r' : 'y';
                },
                65534),
            'r');
  std::unique_ptr<FileLock> lock;
  EXPECT_TRUE(platform_.LockFile(Path("s.csv"), &lock).ok()) << "nobody holds it";
}

}  // namespace
}  // namespace keldrun
