/*
 * Checks the CSV export: CsvField on single fields, and WriteDailyCsv on whole statistics files
 * read into an aggregate. Each daily case is written through an OutputFile to a temporary file,
 * then read back and compared byte for byte with the fixed header followed by the expected rows.
 */
#include "usage/render/csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/usage/summary_fixture.h"

namespace keldrun::usage {
namespace {

// A field is quoted only for a comma, a quote, a line break or a leading blank, with inner quotes
// doubled. A leading =, @, +, - or tab also gets an apostrophe in front, and the field is quoted.
// A semicolon, non-ASCII bytes and an = further in stay as they are.
TEST(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"featA", "featA"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {" padded", "\" padded\""},
      {"M\xC3\xBCnchen;x", "M\xC3\xBCnchen;x"},
      // What a spreadsheet would run as a formula opens as text.
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"+49 89", "\"'+49 89\""},
      {"-feat", "\"'-feat\""},
      {"\tx", "\"'\tx\""},
      {"a=b", "a=b"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

// Figures worked out by hand: a sample weighs the minutes since the one
// before (the first 1 minute, after the gap the last step of 10); working
// time Monday to Friday 08:00-18:00.
TEST(WriteDailyCsvTest, OneRowPerDayFeatureAndLocation) {
  struct Case {
    const char* name;
    std::string file;
    std::string rows;  // after the header
  };
  const Case cases[] = {
      {"TwoLocationsMondayAndSaturday",
       "Date;Time;cad;Total;In-Use;muc;ham;0\r\n"
       "5/4/2026;7:50;cad;4;1;1;0;0\r\n"
       "5/4/2026;8:00;cad;4;4;3;1;0\r\n"
       "5/4/2026;8:10;cad;4;2;1;1;0\r\n"
       "5/9/2026;9:00;cad;4;3;2;1;0\r\n",
       "s.csv,2026-05-04,cad,4,4,2.33,21,10,20,4,3.00,10,muc,3,0.68\r\n"
       "s.csv,2026-05-04,cad,4,4,2.33,21,10,20,4,3.00,10,ham,1,0.33\r\n"
       "s.csv,2026-05-09,cad,4,3,3.00,10,0,0,,,0,muc,2,0.33\r\n"
       "s.csv,2026-05-09,cad,4,3,3.00,10,0,0,,,0,ham,1,0.17\r\n"},
      {"NoLocationsAndANameLikeAFormula",
       "Date;Time;=x;Total;In-Use;0\r\n5/4/2026;9:00;=x;2;1;0\r\n5/4/2026;9:01;0;0;0;0\r\n",
       "s.csv,2026-05-04,\"'=x\",2,1,1.00,1,0,1,1,1.00,0,,,\r\n"},
  };
  // One path serves every case and is overwritten each time. The gtest random seed in the name
  // keeps runs with different seeds apart.
  const auto path = std::filesystem::temp_directory_path() /
                    ("keldrun_daily_" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".csv");
  for (const Case& c : cases) {
    // The aggregate keeps location days, so each day and feature gets one row per location. The
    // case without locations ends its row in three empty fields.
    UsageAggregate usage{WorkingTime{}};
    usage.KeepLocationDays();
    fixtures::ReadInto(usage, "s.csv", c.file);
    {
      // The inner scope ends the OutputFile before the file is read back, after Commit has
      // succeeded.
      OutputFile file;
      ASSERT_TRUE(file.Open(path.string(), {}, "Tagestabelle").ok());
      ASSERT_TRUE(WriteDailyCsv(usage, file).ok());
      ASSERT_TRUE(file.Commit().ok());
    }
    std::ostringstream written;
    // The file is read in binary so the CRLF row ends are compared as they were written.
    written << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), std::string(kCsvDailyHeader) + c.rows) << c.name;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace keldrun::usage
