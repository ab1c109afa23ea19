/*
 * Collects every line LineReader hands out into a vector of views that point into `bytes`, and
 * lowers the ASCII letters of a copy of a text.
 */
#include "base/text_lines.h"

namespace keldrun {

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  LineReader reader(bytes);
  for (std::string_view line; reader.Next(&line);) lines.push_back(line);
  return lines;
}

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace keldrun
