#include "base/wrap_text.h"

namespace keldrun {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Index of the character after the one starting at `i`: continuation bytes
// (10xxxxxx) belong to the character before them.
std::size_t NextCharacter(std::string_view text, std::size_t i) {
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Index where the character ending just before `i` starts.
std::size_t PreviousCharacter(std::string_view text, std::size_t i) {
  --i;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Appends the lines of one paragraph (text without '\n') to `lines`, stopping
// once `lines` holds `limit` lines. An empty paragraph is one empty line.
void WrapParagraph(std::string_view rest, int width, std::size_t limit, const MeasureText& measure,
                   std::vector<std::string>* lines) {
  if (rest.empty() && lines->size() < limit) lines->emplace_back();
  while (!rest.empty() && lines->size() < limit) {
    // The longest run of whole characters that fits, at least one.
    std::size_t fits = NextCharacter(rest, 0);
    while (fits < rest.size()) {
      const std::size_t next = NextCharacter(rest, fits);
      if (measure(rest.substr(0, next)) > width) break;
      fits = next;
    }
    std::size_t end = fits;
    if (fits < rest.size()) {
      // The first character that does not fit may itself be the blank.
      const std::size_t blank = rest.substr(0, fits + 1).find_last_of(' ');
      if (blank != std::string_view::npos && blank > 0) end = blank;
    }
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    lines->emplace_back(line);
  }
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, int width, std::size_t maxLines,
                                  const MeasureText& measure) {
  std::vector<std::string> lines;
  if (maxLines == 0) return lines;
  // One line more than shown tells whether text is left over.
  const std::size_t limit = maxLines + 1;
  while (lines.size() < limit) {
    const std::size_t newline = text.find('\n');
    WrapParagraph(text.substr(0, newline), width, limit, measure, &lines);
    if (newline == std::string_view::npos || newline + 1 == text.size()) break;
    text.remove_prefix(newline + 1);
  }
  if (lines.size() <= maxLines) return lines;
  lines.resize(maxLines);
  std::string& last = lines.back();
  while (!last.empty() && measure(last + std::string(kEllipsis)) > width) {
    last.resize(PreviousCharacter(last, last.size()));
  }
  last.append(kEllipsis);
  return lines;
}

}  // namespace keldrun
