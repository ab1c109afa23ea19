#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

namespace keldrun {

// Appends printf-style `format` with `args` to `out`. For short pieces of
// generated text (numbers, coordinates): output beyond 255 bytes is cut off.
template <typename... Args>
void AppendF(std::string& out, const char* format, Args... args) {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n > 0) {
    out.append(buffer, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buffer) - 1)));
  }
}

}  // namespace keldrun
