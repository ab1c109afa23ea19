/*
 * Checks ReadWholeFile and WritePage in a fresh directory per test. Reading must return every byte
 * and name the path when it fails. Writing must go through a ".tmp" sibling, replace the page
 * whole, and refuse any output that is the statistics file itself, whether by another spelling of
 * its path or through a hard link.
 */
#include "usage/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace keldrun::usage {
namespace {

namespace fs = std::filesystem;

class ReportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the random seed and the test name, so each test has its own
    // directory.
    dir_ = fs::temp_directory_path() /
           ("keldrun_report_files_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left over from an earlier run with the same seed and test name is removed first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The file is written in binary so CRLF, NUL and high bytes are stored unchanged.
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::string bytes;
    const Status status = ReadWholeFile(path, &bytes);
    // A failed read marks the test as failed but still returns what was read, so the check that
    // follows can run.
    EXPECT_TRUE(status.ok()) << status.message();
    return bytes;
  }

  fs::path dir_;
};

TEST_F(ReportFilesTest, ReadsEveryByteAndNamesThePathOnFailure) {
  // The length 7 is given explicitly because the embedded NUL would otherwise end the string
  // early.
  Write(Path("stat.csv"), std::string("a;b\r\n\0\xFF", 7));
  EXPECT_EQ(Read(Path("stat.csv")), std::string("a;b\r\n\0\xFF", 7));

  std::string bytes;
  const Status missing = ReadWholeFile(Path("missing.csv"), &bytes);
  // The message joins a German prefix, the path and the system's error text.
  EXPECT_EQ(missing.message(), "Statistikdatei kann nicht gelesen werden: " + Path("missing.csv") +
                                   ": No such file or directory");
  EXPECT_NE(ReadWholeFile(dir_.string(), &bytes).message().find("ist ein Verzeichnis"),
            std::string::npos);
}

TEST_F(ReportFilesTest, ReplacesThePageWholeAndLeavesNoTemporaryFile) {
  // The old content is longer than the new, so any leftover tail would show.
  Write(Path("page.html"), "old page that is longer than the new one");
  const Status written = WritePage(Path("page.html"), "new", Path("stat.csv"));
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(Read(Path("page.html")), "new");
  EXPECT_FALSE(fs::exists(Path("page.html.tmp")));

  const Status failed = WritePage(Path("no/such/dir/page.html"), "x", Path("stat.csv"));
  EXPECT_FALSE(failed.ok());
  // Using rfind at position 0 checks for a prefix. The failure names the .tmp path, which shows
  // the page is written to the temporary file first.
  EXPECT_EQ(failed.message().rfind(
                "Seite kann nicht geschrieben werden: " + Path("no/such/dir/page.html.tmp"), 0),
            0u)
      << failed.message();
}

TEST_F(ReportFilesTest, NeverWritesOverTheStatisticsFile) {
  Write(Path("stat.csv"), "Date;Time;0\r\n");
  // The hard link reaches the same file under another name.
  fs::create_hard_link(Path("stat.csv"), Path("linked.csv"));
  for (const std::string& output :
       {Path("stat.csv"), (dir_ / "." / "stat.csv").string(), Path("linked.csv")}) {
    EXPECT_EQ(WritePage(output, "<html>", Path("stat.csv")).message(),
              "Die Seite w\xC3\xBCrde die Statistikdatei \xC3\xBC"
              "berschreiben: " +
                  output);
  }
  // After every refusal the statistics file must be unchanged.
  EXPECT_EQ(Read(Path("stat.csv")), "Date;Time;0\r\n");
}

}  // namespace
}  // namespace keldrun::usage
