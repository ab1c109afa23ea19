// The POSIX layer and the collection cycle on real files while the file
// system misbehaves: a tiny tmpfs that runs full or turns read-only, missing
// directories, read-only and vanishing reports, reports replaced during the
// Wait pause, and reports of any size and content.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "collector/process_report.h"
#include "platform/posix_platform.h"
#include "tests/fixtures/worked_example.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;
using fixtures::kWorkedExampleHeader;
using fixtures::kWorkedExampleLine;
using fixtures::kWorkedExampleReport;

std::string TempDirectory() {
  std::string pattern = (fs::temp_directory_path() / "keldrun-faults-XXXXXX").string();
  return mkdtemp(pattern.data());
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string At1114(std::string text) {
  text.replace(text.find("11:13"), 5, "11:14");
  return text;
}

// The Wait pause of these tests: shorter than any other sleep of a cycle.
constexpr std::uint32_t kWaitMs = 5;

// PosixPlatform whose Wait pause can run a test's action, the way the
// producer of the reports acts while Keldrun sleeps.
class ProducerPlatform : public PosixPlatform {
 public:
  std::function<void()> during_wait;
  void SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) override {
    if (milliseconds == kWaitMs && during_wait) during_wait();
    PosixPlatform::SleepMilliseconds(milliseconds, kind);
  }
};

// A 256 KiB tmpfs of its own, so that "disk full" and "read-only file
// system" are real. Skips when it cannot be mounted (not root, or no mount
// rights in this container).
class TinyFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDirectory();
    if (mount("keldrun-test", dir_.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs at " << dir_ << " (" << std::strerror(errno)
                   << "); these faults need root with mount rights";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    rmdir(dir_.c_str());
  }

 public:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Fills the file system up to the last byte with the file "filler".
  void FillUp() {
    std::ofstream filler(Path("filler"), std::ios::binary);
    const std::string chunk(4096, 'f');
    while (filler.write(chunk.data(), chunk.size()) && filler.flush()) {
    }
  }
  void Remount(unsigned long flags) {
    ASSERT_EQ(mount("keldrun-test", dir_.c_str(), "tmpfs", MS_REMOUNT | flags, "size=256k"), 0)
        << std::strerror(errno);
  }

 protected:
  std::string dir_;
  bool mounted_ = false;
  ProducerPlatform platform_;
};

TEST_F(TinyFileSystemTest, AppendThatRunsOutOfSpaceMidLineLeavesTheFileAsItWas) {
  const std::string stat = Path("statistics.csv");
  Write(stat, "old\r\n");
  FillUp();
  fs::resize_file(Path("filler"), fs::file_size(Path("filler")) - 8192);  // 8 KiB left
  const std::string long_line = std::string(100000, 'x') + "\r\n";

  const Status full = platform_.AppendToFile(stat, long_line);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.message(), stat + ": No space left on device");
  EXPECT_EQ(Contents(stat), "old\r\n") << "the part that fitted is cut off again";

  fs::remove(Path("filler"));
  ASSERT_TRUE(platform_.AppendToFile(stat, long_line).ok());
  EXPECT_EQ(Contents(stat), "old\r\n" + long_line);
}

// Statistics on media that became read-only: an existing lock file is
// still taken (an flock needs no write access), a missing one is named.
TEST_F(TinyFileSystemTest, LockOnAReadOnlyFileSystem) {
  {
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(platform_.LockFile(Path("s.csv"), &lock).ok());
  }
  Remount(MS_RDONLY);
  std::unique_ptr<FileLock> lock, second;
  ASSERT_TRUE(platform_.LockFile(Path("s.csv"), &lock).ok());
  EXPECT_EQ(platform_.LockFile(Path("s.csv"), &second).failure(), Failure::kHeld);
  EXPECT_EQ(platform_.LockFile(Path("t.csv"), &second).message(),
            Path("t.csv.lock") + ": Read-only file system");
}

// One fault on real files: set up, then the collection cycle runs twice
// while it lasts and once after it is gone.
struct RealFaultCase {
  const char* name;
  std::function<void(TinyFileSystemTest&)> inject;
  std::function<void(TinyFileSystemTest&)> heal;
  std::string shown;  // expected in the status, after the path
  std::string statistics = std::string(kWorkedExampleHeader) + kWorkedExampleLine;
  bool replaced_during_wait = false;
  friend void PrintTo(const RealFaultCase& c, std::ostream* os) { *os << c.name; }
};

class RealFaultTest : public TinyFileSystemTest,
                      public ::testing::WithParamInterface<RealFaultCase> {};

TEST_P(RealFaultTest, ShownWithPathNothingLostAndHealsByItself) {
  const RealFaultCase& c = GetParam();
  const std::string report = Path("report.txt");
  const std::string stat = Path("stats/statistics.csv");
  fs::create_directory(Path("stats"));
  Write(report, kWorkedExampleReport);
  RunState state;
  state.settings = fixtures::WorkedExampleSettings(report, stat, 0, kWaitMs);
  // The files stay as they are while a cycle looks at them: a short settling
  // interval shows the same.
  state.settings.limits.settle_ms = 20;
  PrepareRun(state, platform_);
  if (c.replaced_during_wait) {
    platform_.during_wait = [&] {
      Write(report + ".new", At1114(kWorkedExampleReport));
      fs::rename(report + ".new", report);
      platform_.during_wait = nullptr;
    };
  }

  c.inject(*this);
  testing::internal::CaptureStderr();
  ProcessReport(state, platform_);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(Path(c.shown)), std::string::npos) << shown;
  ProcessReport(state, platform_);  // the fault lasts: still nothing half done
  c.heal(*this);
  ProcessReport(state, platform_);

  EXPECT_EQ(Contents(stat), c.statistics);
  EXPECT_FALSE(fs::exists(report)) << "collected once the fault was gone";
}

using F = TinyFileSystemTest;
INSTANTIATE_TEST_SUITE_P(
    Faults, RealFaultTest,
    ::testing::Values(
        RealFaultCase{"StatisticsDirectoryMissing", [](F& t) { fs::remove(t.Path("stats")); },
                      [](F& t) { fs::create_directory(t.Path("stats")); },
                      "stats/statistics.csv: No such file or directory"},
        RealFaultCase{"StatisticsFileOnReadOnlyFileSystem", [](F& t) { t.Remount(MS_RDONLY); },
                      [](F& t) { t.Remount(0); }, "stats/statistics.csv: Read-only file system"},
        RealFaultCase{"DiskFull", [](F& t) { t.FillUp(); },
                      [](F& t) { fs::remove(t.Path("filler")); },
                      "stats/statistics.csv: No space left on device"},
        RealFaultCase{"ReportVanishesBetweenLookupAndRead",
                      [](F& t) { fs::remove(t.Path("report.txt")); },
                      [](F& t) { Write(t.Path("report.txt"), kWorkedExampleReport); },
                      "report.txt: No such file or directory"},
        RealFaultCase{"ReportReadOnlySoTheDeleteIsRefused",
                      [](F& t) { fs::permissions(t.Path("report.txt"), fs::perms::owner_read); },
                      [](F& t) {
                        fs::permissions(t.Path("report.txt"), fs::perms::owner_write,
                                        fs::perm_options::add);
                      },
                      "report.txt: Datei ist schreibgesch\xC3\xBCtzt"},
        RealFaultCase{
            "ReportReplacedDuringTheWait", [](F&) {}, [](F&) {}, "report.txt",
            std::string(kWorkedExampleHeader) + kWorkedExampleLine + At1114(kWorkedExampleLine),
            true}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever arrives at the report path, of any size, gives one whole line and
// the report is deleted after it. The longest line read is lowered to 4 KiB,
// so that a report of many pieces with a line far longer than that is a few
// megabytes.
TEST(AnyReportTest, HugeReportsGiveOneWholeLine) {
  struct Case {
    const char* name;
    std::function<std::string()> report;
    std::string line;
  };
  // The worked example with its two featA users repeated to about 12 MB:
  // more users per location than 16 bits can count.
  const std::string text = kWorkedExampleReport;
  const std::size_t users = text.find("    jdoe");
  const std::size_t users_end = text.find("\n\nUsers of featB") + 1;
  const std::string pair = text.substr(users, users_end - users);
  constexpr std::size_t kSize = 12'000'000;
  const std::size_t pairs = 1 + (kSize - users_end + pair.size() - 1) / pair.size();
  const auto huge_report = [&] {
    std::string report = text.substr(0, users_end);
    report.reserve(kSize + text.size());
    while (report.size() < kSize) report += pair;
    return report + text.substr(users_end);
  };
  ASSERT_GT(pairs, 65535u);
  const Case cases[] = {
      {"12MB", huge_report,
       "4/30/2008;11:13;featA;10;2;" + std::to_string(pairs) + ";" + std::to_string(pairs) +
           ";featB;5;0;0;0;0\r\n"},
      {"1MBSingleLineWithoutLineBreak",
       [] { return "Users of featA:" + std::string(1'000'000, 'x'); },
       ";;featA;;;0;0;0;0;0;0;0;0\r\n"},
  };
  const std::string dir = TempDirectory();
  const std::string report = dir + "/report.txt";
  const std::string stat = dir + "/statistics.csv";
  PosixPlatform platform;
  for (const Case& c : cases) {
    Write(report, c.report());
    RunState state;
    state.settings = fixtures::WorkedExampleSettings(report, stat, 0, 0);
    state.settings.limits.report_line_bytes = 4096;
    // The single line does not look finished: it is taken as it is at the
    // round's last look, max_settle_ms after the first.
    state.settings.limits.settle_ms = 20;
    state.settings.limits.max_settle_ms = 100;
    PrepareRun(state, platform);
    fs::remove(stat);
    testing::internal::CaptureStderr();
    ProcessReport(state, platform);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Contents(stat), kWorkedExampleHeader + c.line) << c.name;
    EXPECT_FALSE(fs::exists(report)) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace keldrun
