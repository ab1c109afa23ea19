#pragma once

#include <string>

namespace keldrun::usage {

// German decimal: Decimal(3.44, 1) = "3,4"; Percent(0.042) = "4,2 %".
std::string Decimal(double value, int digits);
std::string Percent(double share);

}  // namespace keldrun::usage
