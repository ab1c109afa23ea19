#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrun {

// Width in pixels of a piece of UTF-8 text as the caller will draw it.
using MeasureText = std::function<int(std::string_view)>;

// Breaks `text` into lines whose measured width is at most `width`, for
// drawing line by line as plain text (no markup). A line breaks at its last
// blank that fits (the blanks at the break are dropped); a word wider than a
// line, such as a long path, breaks between any two characters, never inside
// a UTF-8 sequence. '\n' starts a new line. Every line holds at least one
// character, so the text always comes out whole whatever `width`.
// At most `maxLines` lines are returned (none when it is 0); when text is
// left over, the last line is shortened until it fits with "…" appended.
std::vector<std::string> WrapText(std::string_view text, int width, std::size_t maxLines,
                                  const MeasureText& measure);

}  // namespace keldrun
