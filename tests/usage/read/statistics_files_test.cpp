/*
 * Tests reading statistics files in pieces and writing outputs through OutputFile, which writes a
 * temporary file beside the target and replaces the target only on Commit. Each test runs in its
 * own empty directory under the system temporary directory, made in SetUp and removed in TearDown.
 * The tests also check the refusals: an output, or its temporary file, that is a statistics file
 * or another output, however the path is spelt, including through links.
 */
#include "usage/read/statistics_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldrun::usage {
namespace {

namespace fs = std::filesystem;

class StatisticsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name give each test its own directory, and remove_all first
    // clears whatever a run of the same name left there.
    dir_ = fs::temp_directory_path() /
           ("keldrun_statistics_files_" +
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
  static std::string Read(const std::string& path, std::size_t piece_size = 4096) {
    std::string bytes;
    // Every piece is checked: done must equal the bytes collected so far, and size the file's size
    // on disk, so a lost or doubled piece shows as a mismatch.
    const Status status = ReadStatisticsFile(
        path, piece_size, [&](std::string_view piece, std::size_t done, std::size_t size) {
          bytes.append(piece);
          EXPECT_EQ(done, bytes.size());
          EXPECT_EQ(size, fs::file_size(path));
        });
    EXPECT_TRUE(status.ok()) << status.message();
    return bytes;
  }
  Status WriteOutput(const std::string& path, const std::string& bytes) {
    OutputFile file;
    // stat.csv in the test directory is passed as the input the output must not be; the label
    // given to Open starts the error messages.
    if (Status s = file.Open(path, {Path("stat.csv")}, "Seite"); !s.ok()) return s;
    if (Status s = file.Write(bytes); !s.ok()) return s;
    return file.Commit();
  }

  fs::path dir_;
};

TEST_F(StatisticsFilesTest, ReadsEveryByteInPiecesAndNamesThePathOnFailure) {
  // Seventeen bytes with a NUL and a 0xFF in them, so the length is given explicitly; without it
  // the string would end at the NUL.
  const std::string bytes(
      "a;b\r\n\0\xFF"
      "0123456789",
      17);
  Write(Path("stat.csv"), bytes);
  EXPECT_EQ(Read(Path("stat.csv")), bytes);
  // A piece size of 3 splits the 17 bytes into five full pieces and a last one of 2.
  EXPECT_EQ(Read(Path("stat.csv"), 3), bytes);

  const auto ignore = [](std::string_view, std::size_t, std::size_t) {};
  EXPECT_EQ(ReadStatisticsFile(Path("missing.csv"), 16, ignore).message(),
            "Statistikdatei kann nicht gelesen werden: " + Path("missing.csv") +
                ": No such file or directory");
  EXPECT_NE(ReadStatisticsFile(dir_.string(), 16, ignore).message().find("ist ein Verzeichnis"),
            std::string::npos);
}

TEST_F(StatisticsFilesTest, ReplacesTheOutputWholeAndLeavesNoTemporaryFile) {
  Write(Path("page.html"), "old page that is longer than the new one");
  // The new content is shorter, so a leftover tail of the old text would show if the file were
  // written over in place instead of replaced.
  const Status written = WriteOutput(Path("page.html"), "new");
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(Read(Path("page.html")), "new");
  EXPECT_FALSE(fs::exists(Path("page.html.tmp")));

  // Dropped without Commit: the old file stays, the temporary one goes.
  {
    OutputFile file;
    ASSERT_TRUE(file.Open(Path("page.html"), {}, "Seite").ok());
    ASSERT_TRUE(file.Write("half").ok());
  }
  EXPECT_EQ(Read(Path("page.html")), "new");
  EXPECT_FALSE(fs::exists(Path("page.html.tmp")));

  // Without that directory the temporary file cannot be created, so the message names the .tmp
  // path, not the output.
  const Status failed = WriteOutput(Path("no/such/dir/page.html"), "x");
  EXPECT_EQ(failed.message().rfind(
                "Seite kann nicht geschrieben werden: " + Path("no/such/dir/page.html.tmp"), 0),
            0u)
      << failed.message();
}

TEST_F(StatisticsFilesTest, NeverWritesOverAStatisticsFile) {
  Write(Path("stat.csv"), "Date;Time;0\r\n");
  fs::create_hard_link(Path("stat.csv"), Path("linked.csv"));
  // The dot segment and the hard link reach stat.csv under other names, so the refusal has to
  // compare files, not spellings.
  for (const std::string& output :
       {Path("stat.csv"), (dir_ / "." / "stat.csv").string(), Path("linked.csv")}) {
    EXPECT_EQ(WriteOutput(output, "<html>").message(),
              "Seite w\xC3\xBCrde die Statistikdatei \xC3\xBC"
              "berschreiben: " +
                  output);
  }
  EXPECT_EQ(Read(Path("stat.csv")), "Date;Time;0\r\n");
}

// No output, and no output's temporary file, may be a statistics file or
// another output, however the paths are spelt; refused before anything is
// written.
TEST_F(StatisticsFilesTest, RefusesOutputsThatAreInputsOrEachOther) {
  Write(Path("stats.tmp"), "Date;Time;0\r\n");
  Write(Path("stat.csv"), "Date;Time;0\r\n");
  fs::create_directories(Path("sub"));
  // Where symbolic links are not available (Windows without the right to
  // create them), a hard link names the same file as well.
  std::error_code no_symlinks;
  fs::create_symlink(Path("stat.csv"), Path("link.csv"), no_symlinks);
  if (no_symlinks) fs::create_hard_link(Path("stat.csv"), Path("link.csv"));
  // stat.csv itself is not among the inputs, only the link to it, so refusing stat.csv as an
  // output shows the link is followed.
  const std::vector<std::string> inputs = {Path("stats.tmp"), Path("link.csv")};
  struct Case {
    const char* name;
    std::vector<OutputPath> outputs;
    bool refused;
  };
  // An output named stats is refused because its temporary file, stats.tmp, is an input; the null
  // device named twice is not refused.
  const Case cases[] = {
      {"TemporaryFileIsAnInput", {{Path("stats"), "Seite"}}, true},
      {"OutputIsTheTargetOfALinkedInput", {{Path("stat.csv"), "Tabelle"}}, true},
      {"TemporaryFileThroughADotPath",
       {{(dir_ / "sub" / ".." / "stats").string(), "Tagestabelle"}},
       true},
      {"TwoOutputsOneFile", {{Path("same.out"), "Seite"}, {Path("same.out"), "Tabelle"}}, true},
      {"SameFileSpeltTwice",
       {{Path("same.out"), "Seite"}, {(dir_ / "sub" / ".." / "same.out").string(), "Tabelle"}},
       true},
      {"OneOutputIsTheOthersTemporaryFile",
       {{Path("p.html"), "Seite"}, {Path("p.html.tmp"), "Zusammenfassung"}},
       true},
      {"DistinctOutputs", {{Path("p.html"), "Seite"}, {Path("long.csv"), "Tabelle"}}, false},
#ifndef _WIN32
      {"TheNullDeviceTwice", {{"/dev/null", "Seite"}, {"/dev/null", "Tabelle"}}, false},
#endif
  };
  for (const Case& c : cases) {
    const Status checked = CheckOutputPaths(inputs, c.outputs);
    EXPECT_EQ(!checked.ok(), c.refused) << c.name << ": " << checked.message();
  }
  // Open refuses the temporary file on its own too, and the input stays.
  OutputFile file;
  EXPECT_FALSE(file.Open(Path("stats"), inputs, "Seite").ok());
  EXPECT_FALSE(fs::exists(Path("stats")));
  EXPECT_EQ(Read(Path("stats.tmp")), "Date;Time;0\r\n");
}

}  // namespace
}  // namespace keldrun::usage
