/*
 * Checks that SplitLines and PieceLineReader find the same lines in each case, whether the bytes
 * come whole or in pieces cut anywhere. The cases cover CR LF and LF terminators, a kept lone CR,
 * a byte-order mark skipped only at the start, and NUL and high bytes passed through. Further
 * tests cover the cut of over-long lines and LowerAscii.
 */
#include "base/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace keldrun {
namespace {

using namespace std::string_literals;

struct SplitCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  // Lets gtest print a failing case by its name rather than its bytes.
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

// The cases built with the s suffix keep their embedded NUL, which a plain char literal would end
// at.
const SplitCase kSplitCases[] = {
    SplitCase{"Empty", "", {}},
    SplitCase{"LastLineWithoutTerminator", "a\nb", {"a", "b"}},
    SplitCase{"NoLineAfterFinalTerminator", "a\n", {"a"}},
    SplitCase{"CrLfAndLfMixed", "a\r\nb\nc\r\n", {"a", "b", "c"}},
    SplitCase{"EmptyLinesAreLines", "\n\r\n\n", {"", "", ""}},
    SplitCase{"LoneCrStays", "a\rb\nc\r", {"a\rb", "c\r"}},
    SplitCase{"ByteOrderMarkSkippedAtStartOnly",
              "\xEF\xBB\xBF:Log\n\xEF\xBB\xBFx\n",
              {":Log", "\xEF\xBB\xBFx"}},
    SplitCase{"NulAndHighBytesPassThrough", "a\0b\n\xE4\xFC\xFF"s, {"a\0b"s, "\xE4\xFC\xFF"}},
    SplitCase{"OnlyAByteOrderMark", "\xEF\xBB\xBF", {}},
    SplitCase{"ShorterThanAByteOrderMark", "\xEF\xBB", {"\xEF\xBB"}},
    SplitCase{"ByteOrderMarkThenCrLf", "\xEF\xBB\xBF\r\nx", {"", "x"}},
};

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, GivesLinesWithoutTerminators) {
  // The views point into the case's bytes; they are copied to strings only to compare them.
  const std::vector<std::string_view> got = SplitLines(GetParam().bytes);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), GetParam().lines);
}

// The lines of `bytes` handed in as pieces of the given sizes, in turn.
std::vector<std::string> PieceLines(std::string_view bytes, const std::vector<std::size_t>& sizes,
                                    std::size_t max_line_bytes = kMaxLineBytes) {
  // The sizes are used in turn and start over. For example, {2, 1, 5} on 10 bytes gives pieces of
  // 2, 1, 5 and then 2.
  std::vector<std::string> lines;
  const auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
  PieceLineReader reader(max_line_bytes);
  for (std::size_t turn = 0; !bytes.empty(); ++turn) {
    // The last piece is shorter when fewer bytes are left than the size asks for.
    const std::size_t size = std::min(bytes.size(), sizes[turn % sizes.size()]);
    reader.Add(bytes.substr(0, size), on_line);
    bytes.remove_prefix(size);
  }
  // Finish hands over a last line that has no terminator.
  reader.Finish(on_line);
  return lines;
}

// Wherever the pieces are cut (inside a CR LF, a byte-order mark, a line),
// the lines are those of the whole bytes.
TEST_P(SplitLinesTest, PiecesGiveTheSameLines) {
  // Pieces of 1 cut inside every CR LF and byte-order mark; 4096 hands each case over whole.
  const std::vector<std::vector<std::size_t>> cuts = {{1}, {2}, {3}, {1, 4}, {2, 1, 5}, {4096}};
  for (const std::vector<std::size_t>& sizes : cuts) {
    EXPECT_EQ(PieceLines(GetParam().bytes, sizes), GetParam().lines) << "pieces of " << sizes[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitLinesTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return info.param.name; });

// Longer lines keep their first max_line_bytes bytes, however they arrive;
// the rest is skipped up to the line's end.
TEST(PieceLineReaderTest, LongLinesAreCutToTheirStart) {
  // With a limit of 4, "abcdefgh" keeps "abcd" and skips to its CR LF whether the cut falls
  // before, inside or after the fourth byte; every piece size from 1 to the whole length is tried.
  const std::string bytes = "abcdefgh\r\nabcd\r\nabc\r\nxy\nabcdefgh";
  const std::vector<std::string> expected = {"abcd", "abcd", "abc", "xy", "abcd"};
  for (std::size_t size = 1; size <= bytes.size(); ++size) {
    EXPECT_EQ(PieceLines(bytes, {size}, 4), expected) << "pieces of " << size;
  }
}

TEST(LowerAsciiTest, LowersAsciiLettersOnly) {
  // The bytes 0xC4 and 0xD6 stay as they are: only ASCII A to Z are lowered.
  EXPECT_EQ(LowerAscii("MUC-Ost_9 \xC4\xD6"), "muc-ost_9 \xC4\xD6");
}

}  // namespace
}  // namespace keldrun
