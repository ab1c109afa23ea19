/*
 * Tests the status window's pure text helpers: DivideStatusArea splits a fixed number of lines
 * between a warning and a status line using a width function passed in, WarningLine prefixes a
 * warning, and DateTimeText formats a local time. The fake width of ten pixels a character makes
 * every line break exact, so each table row can spell out the lines expected on each side.
 */
#include "platform/status_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldrun::status_window {
namespace {

// Ten pixels a character; with kWidth every line holds five characters, and
// a line cut short holds four and "…".
int TenPerCharacter(std::string_view text) {
  int characters = 0;
  // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so the three-byte ellipsis
  // counts once: "cccc…" is 5 characters, 50 pixels, exactly kWidth.
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 10 * characters;
}
constexpr int kWidth = 50;

// Four lines and five lines at kWidth.
constexpr char kFourLines[] = "aaaaabbbbbcccccddddd";
// 25 characters: five lines of five at kWidth.
constexpr char kFiveLines[] = "VVVVVWWWWWXXXXXYYYYYZZZZZ";

struct DivideCase {
  const char* name;
  std::size_t capacity;
  std::string warning_line;
  std::string status_line;
  std::vector<std::string> warning;
  std::vector<std::string> status;
  // gtest prints a parameter through PrintTo, so a failing row is shown by its name alone.
  friend void PrintTo(const DivideCase& c, std::ostream* os) { *os << c.name; }
};

class DivideStatusAreaTest : public ::testing::TestWithParam<DivideCase> {};

TEST_P(DivideStatusAreaTest, GivesEachItsLines) {
  const DivideCase& c = GetParam();
  // Example from the rows below: with capacity 5, a five-line warning and a four-line status get 3
  // and 2 lines, each cut on its last line to four characters plus the ellipsis; with one line or
  // none, only the warning is shown.
  const StatusAreaLines lines =
      DivideStatusArea(c.warning_line, c.status_line, kWidth, c.capacity, TenPerCharacter);
  EXPECT_EQ(lines.warning, c.warning);
  EXPECT_EQ(lines.status, c.status);
}

// One case to a row, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DivideStatusAreaTest,
    ::testing::Values(
        DivideCase{"WithoutWarningTheStatusLineHasTheWholeArea",
                   5, "", kFourLines, {}, {"aaaaa", "bbbbb", "ccccc", "ddddd"}},
        DivideCase{"WithoutWarningALongStatusLineIsCutToTheArea",
                   3, "", kFourLines, {}, {"aaaaa", "bbbbb", "cccc…"}},
        DivideCase{"BothFit", 5, "VVVVVW", "s", {"VVVVV", "W"}, {"s"}},
        DivideCase{"ALongWarningLeavesTheStatusLineItsFirstLines",
                   5, kFiveLines, kFourLines, {"VVVVV", "WWWWW", "XXXX…"}, {"aaaaa", "bbbb…"}},
        DivideCase{"AOneLineStatusLeavesTheWarningTheRest",
                   5, kFiveLines, "s", {"VVVVV", "WWWWW", "XXXXX", "YYYY…"}, {"s"}},
        DivideCase{"AnEmptyStatusLineStillTakesItsLine",
                   3, kFiveLines, "", {"VVVVV", "WWWW…"}, {""}},
        DivideCase{"AShortWarningLeavesTheStatusLineAllTheRest",
                   5, "V", kFourLines + std::string("eeeee"), {"V"},
                   {"aaaaa", "bbbbb", "ccccc", "dddd…"}},
        DivideCase{"AnAreaOfTwoLinesShowsOneOfEach",
                   2, kFiveLines, kFourLines, {"VVVV…"}, {"aaaa…"}},
        DivideCase{"AnAreaOfOneLineShowsTheWarningOnly", 1, kFiveLines, "s", {"VVVV…"}, {}},
        DivideCase{"AnAreaOfNoLinesStillShowsTheWarning", 0, "V", "s", {"V"}, {}}));
// clang-format on

TEST(WarningLineTest, PrefixesAWarningAndLeavesNoneEmpty) {
  EXPECT_EQ(WarningLine("Verzeichnis fehlt: /srv/R&D@lic"),
            "Warnung: Verzeichnis fehlt: /srv/R&D@lic");
  // An empty warning stays empty rather than becoming a bare prefix.
  EXPECT_EQ(WarningLine(""), "");
}

TEST(DateTimeTextTest, PadsEveryFieldToItsWidth) {
  // Month, day, hour, minute and second below ten each get a leading zero; the first LocalTime
  // field is left 0.
  EXPECT_EQ(DateTimeText(LocalTime{0, 2008, 4, 3, 9, 5, 7}), "2008-04-03 09:05:07");
  EXPECT_EQ(DateTimeText(LocalTime{0, 2024, 12, 31, 23, 59, 59}), "2024-12-31 23:59:59");
}

}  // namespace
}  // namespace keldrun::status_window
