/*
 * Formats numbers as fixed-point text with a comma for the decimal point, and percentages built on
 * that.
 */
#include "usage/number_format.h"

#include <algorithm>
#include <cstdio>

namespace keldrun::usage {

std::string Decimal(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  std::string result = text;
  std::replace(result.begin(), result.end(), '.', ',');
  return result;
}

// A share of 0.042 becomes 4.2, formatted "4,2", plus " %".
std::string Percent(double share) { return Decimal(share * 100, 1) + " %"; }

}  // namespace keldrun::usage
