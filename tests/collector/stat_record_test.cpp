/*
 * Tests the statistics-record helpers. MakeRecord sizes a record from the counts of features and
 * locations, and BuildHeader fills it with titles. FormatRecord joins the fields with semicolons
 * and ends the line with CRLF. AppendRecord adds that line to a file through the fake platform.
 */
#include "collector/stat_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

struct HeaderCase {
  std::vector<std::string> features, locations;
  std::string line;
};

// Every feature but the last gets a group of its name, Total, In-Use and one title per location.
// The locations are written as given, empty ones included.
TEST(BuildHeaderTest, TitlesEveryCountedFeatureAndEndsInZero) {
  const HeaderCase cases[] = {
      {{"featA", "featB", "featC"},
       {"muc", "ham"},
       "Date;Time;featA;Total;In-Use;muc;ham;featB;Total;In-Use;muc;ham;0\r\n"},
      {{"a", "b", "c"}, {}, "Date;Time;a;Total;In-Use;b;Total;In-Use;0\r\n"},
      {{"only"}, {"muc"}, "Date;Time;0\r\n"},
      {{"a", "b"}, {"MUC", " x", ""}, "Date;Time;a;Total;In-Use;MUC; x;;0\r\n"},
  };
  for (const HeaderCase& c : cases) {
    StatRecord record = MakeRecord(c.features.size(), c.locations.size());
    // For 3 features and 2 locations the formula gives (2+3)*(3-1)+3 = 13 fields. That is Date,
    // Time, two groups of five and the final 0. A single feature gives (1+3)*0+3 = 3.
    EXPECT_EQ(record.size(), (c.locations.size() + 3) * (c.features.size() - 1) + 3);
    BuildHeader(record, c.features, c.locations);
    EXPECT_EQ(FormatRecord(record), c.line);
  }
}

TEST(FormatRecordTest, WritesTextAsIsAndCountsInPlainDecimal) {
  const StatRecord record = {std::string("4/30/2008"),
                             std::string(""),
                             std::uint64_t{0},
                             std::string("a;b \"q\""),
                             std::uint64_t{1234567890123},
                             std::uint64_t{18446744073709551615u}};
  EXPECT_EQ(FormatRecord(record), "4/30/2008;;0;a;b \"q\";1234567890123;18446744073709551615\r\n");
}

TEST(AppendRecordTest, AppendsOneLineAndReportsFailureWithPath) {
  FakePlatform platform;
  platform.files["/s"].bytes = "old\r\n";
  ASSERT_TRUE(AppendRecord(platform, "/s", {std::string("x"), std::uint64_t{0}}).ok());
  EXPECT_EQ(platform.files["/s"].bytes, "old\r\nx;0\r\n");

  // From here the fake rejects appends to "/s" with this error text.
  platform.append_errors["/s"] = "No space left on device";
  const Status failed = AppendRecord(platform, "/s", {std::string("y")});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "/s: No space left on device");
  // A failed append leaves the file's bytes exactly as they were.
  EXPECT_EQ(platform.files["/s"].bytes, "old\r\nx;0\r\n");
}

}  // namespace
}  // namespace keldrun
