// PosixPlatform on what a member of the report writers' group can put at
// the report's path: FIFOs, devices, links and directories. None of them may
// hang the collector, hand it bytes, or take a line it appends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/posix_platform.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

class PosixReportOpenTest : public ::testing::Test {
 protected:
  PosixReportOpenTest() {
    std::string pattern = (fs::temp_directory_path() / "keldrun-open-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    std::ofstream(root_ + "/secret.txt", std::ios::binary) << "Users of featA: (Total of 9)\n";
  }
  ~PosixReportOpenTest() override {
    if (held_fd_ >= 0) close(held_fd_);
    fs::remove_all(root_);
  }

  std::string root_;
  int held_fd_ = -1;
  PosixPlatform platform_;
};

struct PlantedCase {
  const char* name;
  // Puts the thing at `path`, with `root` holding secret.txt.
  std::function<void(const std::string& path, const std::string& root, int* held_fd)> plant;
  // Whether a read that follows links (Tavimo.ini's) gets the secret.
  bool followed_read_succeeds;
};

TEST_F(PosixReportOpenTest, NothingButAnOrdinaryFileIsReadOrAppendedAndNothingBlocks) {
  const PlantedCase cases[] = {
      {"FIFO without a writer",
       [](const std::string& path, const std::string&, int*) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       false},
      // A writer that keeps it open and never writes: a blocking read would
      // wait for it forever.
      {"FIFO held open by a silent writer",
       [](const std::string& path, const std::string&, int* held_fd) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         *held_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_GE(*held_fd, 0);
       },
       false},
      {"link to /dev/zero",
       [](const std::string& path, const std::string&, int*) {
         fs::create_symlink("/dev/zero", path);
       },
       false},
      {"link to a file only Keldrun may read",
       [](const std::string& path, const std::string& root, int*) {
         fs::create_symlink(root + "/secret.txt", path);
       },
       true},
      {"directory",
       [](const std::string& path, const std::string&, int*) { fs::create_directory(path); },
       false},
      {"link to a directory",
       [](const std::string& path, const std::string& root, int*) {
         fs::create_directory(root + "/d");
         fs::create_symlink(root + "/d", path);
       },
       false},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root_ + "/report.txt";
    c.plant(path, root_, &held_fd_);

    std::string got;
    const auto keep = [&](std::string_view piece) {
      got.append(piece);
      return true;
    };
    const Status read = platform_.ReadFileInPieces(path, LastLink::kRefuse, keep);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure(), Failure::kNotOrdinary) << read.message();
    EXPECT_TRUE(read.message().starts_with(path + ": ")) << read.message();
    EXPECT_EQ(got, "");
    EXPECT_FALSE(platform_.StatFile(path, LastLink::kRefuse));

    const Status followed = platform_.ReadFileInPieces(path, LastLink::kFollow, keep);
    EXPECT_EQ(followed.ok(), c.followed_read_succeeds) << followed.message();
    if (!followed.ok()) {
      EXPECT_EQ(followed.failure(), Failure::kNotOrdinary);
    }

    // As the statistics file, none of them swallows a line and says it is
    // written.
    if (!c.followed_read_succeeds) {
      EXPECT_FALSE(platform_.AppendToFile(path, "line\r\n").ok());
    }

    if (held_fd_ >= 0) close(held_fd_);
    held_fd_ = -1;
    fs::remove_all(path);
    fs::remove_all(root_ + "/d");
  }
  std::ifstream secret(root_ + "/secret.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}),
            "Users of featA: (Total of 9)\n")
      << "nothing appended through a link";
}

TEST_F(PosixReportOpenTest, ADeviceNamedDirectlyIsRefused) {
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    for (LastLink links : {LastLink::kRefuse, LastLink::kFollow}) {
      const Status read = platform_.ReadFileInPieces(device, links, [](std::string_view) {
        ADD_FAILURE() << "a device has no pieces";
        return true;
      });
      EXPECT_EQ(read.failure(), Failure::kNotOrdinary) << read.message();
      EXPECT_FALSE(platform_.StatFile(device, links));
    }
    const Status appended = platform_.AppendToFile(device, "line\r\n");
    ASSERT_FALSE(appended.ok()) << "a line into " << device << " is lost, not written";
    EXPECT_EQ(appended.failure(), Failure::kNotOrdinary);
  }
}

}  // namespace
}  // namespace keldrun
