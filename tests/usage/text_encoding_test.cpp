/*
 * Checks that ToUtf8 keeps valid UTF-8 as it is and converts other bytes one by one as
 * Windows-1252, including bytes of cut or overlong sequences.
 */
#include "usage/text_encoding.h"

#include <gtest/gtest.h>

namespace keldrun::usage {
namespace {

TEST(ToUtf8Test, KeepsUtf8AndReadsOtherBytesAsWindows1252) {
  EXPECT_EQ(ToUtf8("M\xC3\xBCnchen"), "M\xC3\xBCnchen");
  EXPECT_EQ(ToUtf8("M\xFCnchen \x80"), "M\xC3\xBCnchen \xE2\x82\xAC");
  EXPECT_EQ(ToUtf8("\xC3"), "\xC3\x83");              // cut sequence
  EXPECT_EQ(ToUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");  // overlong form
  EXPECT_EQ(ToUtf8("\x81"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace keldrun::usage
