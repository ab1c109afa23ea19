#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keldrun {

// Splits the bytes of a text file into lines the way the file is read line by
// line: a UTF-8 byte-order mark at the very start is skipped, lines end at LF,
// a CR right before the LF is dropped, and a last line without terminator
// still counts. No line follows a final terminator, so "" gives no lines and
// "a\n" one. Every other byte (NUL, lone CR, non-UTF-8) stays in the line.
// The views point into `bytes`, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view bytes);

// `text` with the ASCII letters A-Z lowered; every other byte is kept.
std::string LowerAscii(std::string_view text);

}  // namespace keldrun
