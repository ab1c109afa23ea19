/*
 * Drives WrapText with a measure of ten pixels per UTF-8 character. The cases check breaks at the
 * last blank that fits, blanks dropped at a break, over-wide words broken anywhere, whole
 * multi-byte characters, newlines, and an ellipsis when the lines run out. A long path with no
 * blanks must come back unchanged across full lines.
 */
#include "base/wrap_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldrun {
namespace {

// Ten pixels a character, whatever its length in bytes.
int TenPerCharacter(std::string_view text) {
  int characters = 0;
  // Continuation bytes (10xxxxxx) are not counted, so the three bytes E2 82 AC count as one
  // character, 10 pixels.
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 10 * characters;
}

struct WrapCase {
  const char* name;
  std::string text;
  int width;
  // 0 gives no lines at all.
  std::size_t maxLines;
  std::vector<std::string> lines;
  friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

class WrapTextTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTest, GivesTheLines) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(WrapText(c.text, c.width, c.maxLines, TenPerCharacter), c.lines);
}

// With width 40 (four characters) and 2 lines, the second line is "efg" plus the ellipsis, four
// characters in 40 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(
        WrapCase{"Fits", "a@b&c", 50, 3, {"a@b&c"}},
        WrapCase{"BreaksAtTheLastBlankThatFits", "ab cd ef gh", 50, 9, {"ab cd", "ef gh"}},
        WrapCase{"BlankRightAfterTheRunThatFits", "abcde fg", 50, 9, {"abcde", "fg"}},
        WrapCase{"DropsTheBlanksAtTheBreak", "ab   cdefg", 40, 9, {"ab", "cdef", "g"}},
        WrapCase{"WordWiderThanALineBreaksAnywhere",
                 "Log: /a@b&c/long",
                 60,
                 9,
                 {"Log:", "/a@b&c", "/long"}},
        WrapCase{"KeepsUtf8SequencesWhole",
                 "\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC",
                 20,
                 9,
                 {"\xC3\xA4\xC3\xB6", "\xC3\xBC\xE2\x82\xAC"}},
        WrapCase{"NewlineStartsALine", "ab\n\ncd\n", 50, 9, {"ab", "", "cd"}},
        WrapCase{"TooNarrowForACharacterStillShowsEach", "abc", 5, 9, {"a", "b", "c"}},
        WrapCase{
            "LeftOverTextEndsInAnEllipsis", "abcd efgh ijkl", 40, 2, {"abcd", "efg\xE2\x80\xA6"}},
        WrapCase{"EllipsisAfterAShortLine", "ab\ncd\nef", 40, 2, {"ab", "cd\xE2\x80\xA6"}},
        WrapCase{"NoLines", "abc", 40, 0, {}}));

TEST(WrapTextTest, LongPathComesOutWholeInFullLines) {
  // No blanks in the path, so joining the lines must give it back unchanged.
  std::string path = "/srv/lic@stat/R&D";
  while (path.size() < 150) path += "/abcdefghij";
  // Exactly 150 characters; 377 pixels hold 37 of them, so 150 / 37 needs 5 lines.
  path.resize(150);
  const std::vector<std::string> lines = WrapText(path, 377, 9, TenPerCharacter);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(TenPerCharacter(line), 377) << line;
    joined += line;
  }
  EXPECT_EQ(joined, path);
  EXPECT_EQ(lines.size(), 5u);  // 37 characters a line
}

}  // namespace
}  // namespace keldrun
