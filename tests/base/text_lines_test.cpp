#include "base/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldrun {
namespace {

using namespace std::string_literals;

struct SplitCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, GivesLinesWithoutTerminators) {
  const std::vector<std::string_view> got = SplitLines(GetParam().bytes);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLinesTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"LastLineWithoutTerminator", "a\nb", {"a", "b"}},
        SplitCase{"NoLineAfterFinalTerminator", "a\n", {"a"}},
        SplitCase{"CrLfAndLfMixed", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        SplitCase{"EmptyLinesAreLines", "\n\r\n\n", {"", "", ""}},
        SplitCase{"LoneCrStays", "a\rb\nc\r", {"a\rb", "c\r"}},
        SplitCase{"ByteOrderMarkSkippedAtStartOnly",
                  "\xEF\xBB\xBF:Log\n\xEF\xBB\xBFx\n",
                  {":Log", "\xEF\xBB\xBFx"}},
        SplitCase{"NulAndHighBytesPassThrough", "a\0b\n\xE4\xFC\xFF"s, {"a\0b"s, "\xE4\xFC\xFF"}}),
    [](const auto& info) { return info.param.name; });

TEST(LowerAsciiTest, LowersAsciiLettersOnly) {
  EXPECT_EQ(LowerAscii("MUC-Ost_9 \xC4\xD6"), "muc-ost_9 \xC4\xD6");
}

}  // namespace
}  // namespace keldrun
