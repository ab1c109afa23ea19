/*
 * Checks CsvField case by case. A comma, double quote, line break or leading space makes it quote
 * the field and double any inner quotes. Empty text, semicolons and non-ASCII bytes pass through
 * unchanged.
 */
#include "usage/csv_export.h"

#include <gtest/gtest.h>

#include <utility>

namespace keldrun::usage {
namespace {

TEST(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"featA", "featA"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {" padded", "\" padded\""},
      {"M\xC3\xBCnchen;x", "M\xC3\xBCnchen;x"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

}  // namespace
}  // namespace keldrun::usage
