/*
 * Checks how FormatLineNumbers turns a problem's kept line ranges into text, including a tail that
 * counts the lines beyond those ranges.
 */
#include "usage/problem_messages.h"

#include <gtest/gtest.h>

namespace keldrun::usage {
namespace {

TEST(FormatLineNumbersTest, JoinsRunsAndCountsTheLinesBeyondTheKeptRanges) {
  EXPECT_EQ(FormatLineNumbers({.reason = "", .ranges = {{5, 5}}, .lines = 1}), "5");
  EXPECT_EQ(FormatLineNumbers({.reason = "", .ranges = {{5, 5}, {9, 12}, {40, 40}}, .lines = 6}),
            "5, 9\xE2\x80\x93"
            "12, 40");
  // Two kept lines out of six, so the tail counts the other 6 - 2 = 4.
  EXPECT_EQ(FormatLineNumbers({.reason = "", .ranges = {{1, 1}, {3, 3}}, .lines = 6}),
            "1, 3 \xE2\x80\xA6 und 4 weitere Zeilen");
}

}  // namespace
}  // namespace keldrun::usage
