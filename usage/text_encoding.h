#pragma once

#include <string>
#include <string_view>

namespace keldrun::usage {

// Names from the statistics file are bytes of the collector's 8-bit code
// page, or UTF-8. Valid UTF-8 is kept; otherwise every byte is read as
// Windows-1252. The result is always valid UTF-8.
std::string ToUtf8(std::string_view text);

}  // namespace keldrun::usage
