/*
 * Checks the report's file helpers, each test in its own fresh temporary directory. ReadWholeFile
 * must return every byte unchanged, or fail with an error naming the path. WritePage must replace
 * the page through a temporary file beside it. It must also refuse any output that is the
 * statistics file itself, whether under another spelling or as a hard link. Inputs are written
 * with plain streams and read back through ReadWholeFile.
 */
#include "report/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace keldrun::report {
namespace {

namespace fs = std::filesystem;

class ReportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test's name keep the directories of separate tests and runs apart;
    // remove_all first clears anything a run that crashed left behind.
    dir_ = fs::temp_directory_path() /
           ("keldrun_report_files_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::string bytes, error;
    EXPECT_TRUE(ReadWholeFile(path, &bytes, &error)) << error;
    return bytes;
  }

  fs::path dir_;
};

TEST_F(ReportFilesTest, ReadsEveryByteAndNamesThePathOnFailure) {
  // The explicit length 7 keeps the NUL byte, which would otherwise end the string; CR, NUL and a
  // high byte show that nothing is translated.
  Write(Path("stat.csv"), std::string("a;b\r\n\0\xFF", 7));
  EXPECT_EQ(Read(Path("stat.csv")), std::string("a;b\r\n\0\xFF", 7));

  std::string bytes, error;
  EXPECT_FALSE(ReadWholeFile(Path("missing.csv"), &bytes, &error));
  EXPECT_EQ(error, "Statistikdatei kann nicht gelesen werden: " + Path("missing.csv") +
                       ": No such file or directory");
  // Reading a directory must fail with a reason that says it is a directory.
  EXPECT_FALSE(ReadWholeFile(dir_.string(), &bytes, &error));
  EXPECT_NE(error.find("ist ein Verzeichnis"), std::string::npos);
}

TEST_F(ReportFilesTest, ReplacesThePageWholeAndLeavesNoTemporaryFile) {
  // The old page is longer than the new one, so any bytes left over would show if the file were
  // not replaced whole.
  Write(Path("page.html"), "old page that is longer than the new one");
  std::string error;
  ASSERT_TRUE(WritePage(Path("page.html"), "new", Path("stat.csv"), &error)) << error;
  EXPECT_EQ(Read(Path("page.html")), "new");
  EXPECT_FALSE(fs::exists(Path("page.html.tmp")));

  // The error names the .tmp path, showing that the page is first written beside its target.
  EXPECT_FALSE(WritePage(Path("no/such/dir/page.html"), "x", Path("stat.csv"), &error));
  EXPECT_EQ(
      error.rfind("Seite kann nicht geschrieben werden: " + Path("no/such/dir/page.html.tmp"), 0),
      0u)
      << error;
}

TEST_F(ReportFilesTest, NeverWritesOverTheStatisticsFile) {
  Write(Path("stat.csv"), "Date;Time;0\r\n");
  fs::create_hard_link(Path("stat.csv"), Path("linked.csv"));
  // The plain path, a path through ".", and a hard link all reach the same file and must all be
  // refused.
  for (const std::string& output :
       {Path("stat.csv"), (dir_ / "." / "stat.csv").string(), Path("linked.csv")}) {
    std::string error;
    EXPECT_FALSE(WritePage(output, "<html>", Path("stat.csv"), &error)) << output;
    EXPECT_EQ(error,
              "Die Seite w\xC3\xBCrde die Statistikdatei \xC3\xBC"
              "berschreiben: " +
                  output);
  }
  EXPECT_EQ(Read(Path("stat.csv")), "Date;Time;0\r\n");
}

}  // namespace
}  // namespace keldrun::report
