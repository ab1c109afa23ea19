#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keldrun {

// `bytes` without a UTF-8 byte-order mark at its very start.
inline std::string_view SkipByteOrderMark(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

// Hands out the lines of the bytes of a text file one at a time, the way the
// file is read line by line: a UTF-8 byte-order mark at the very start is
// skipped, lines end at LF, a CR right before the LF is dropped, and a last
// line without terminator still counts. No line follows a final terminator,
// so "" gives no lines and "a\n" one. Every other byte (NUL, lone CR,
// non-UTF-8) stays in the line. The views point into the bytes, which must
// outlive them. Nothing is allocated.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : rest_(SkipByteOrderMark(bytes)) {}

  // Sets `*line` to the next line and returns true; returns false once every
  // line has been handed out.
  bool Next(std::string_view* line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos) {
      *line = rest_;
      rest_ = std::string_view();
      return true;
    }
    *line = rest_.substr(0, end);
    if (line->ends_with('\r')) line->remove_suffix(1);
    rest_.remove_prefix(end + 1);
    return true;
  }

 private:
  std::string_view rest_;
};

// Every line LineReader hands out for `bytes`, in order.
std::vector<std::string_view> SplitLines(std::string_view bytes);

// `text` with the ASCII letters A-Z lowered; every other byte is kept.
std::string LowerAscii(std::string_view text);

}  // namespace keldrun
