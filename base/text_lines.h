#pragma once

#include <algorithm>
#include <cstddef>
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

// Longest part of one line that PieceLineReader hands out: a line of more
// bytes is handed out as its first kMaxLineBytes bytes. Lines of a status
// report are a few hundred bytes at most; the bound keeps a file without line
// breaks from taking memory of its own size.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Hands out the lines of a text file whose bytes arrive in pieces of any
// size, as LineReader would hand out the lines of all the bytes at once,
// except that a line longer than `max_line_bytes` is handed out as its first
// `max_line_bytes` bytes and the rest of it is skipped (its CR LF or LF still
// ends it). The result does not depend on where the pieces are cut. Memory:
// the part of one line that a piece boundary cuts, at most `max_line_bytes`.
class PieceLineReader {
 public:
  explicit PieceLineReader(std::size_t max_line_bytes = kMaxLineBytes) : max_(max_line_bytes) {}

  // Calls on_line(std::string_view line) for every line that `piece`
  // completes, in order; a view is valid during its call only.
  template <typename OnLine>
  void Add(std::string_view piece, OnLine&& on_line) {
    if (head_pending_) {
      // The byte-order mark is decided on the first three bytes.
      const std::size_t take = std::min(piece.size(), kHeadBytes - head_size_);
      piece.copy(head_ + head_size_, take);
      head_size_ += take;
      piece.remove_prefix(take);
      if (head_size_ < kHeadBytes) return;
      DecideHead(on_line);
    }
    AddBytes(piece, on_line);
  }

  // After the last piece: hands out the last line when it has no terminator.
  template <typename OnLine>
  void Finish(OnLine&& on_line) {
    if (head_pending_) DecideHead(on_line);
    if (in_line_) on_line(std::string_view(carry_));
    carry_.clear();
    in_line_ = cut_ = false;
  }

 private:
  static constexpr std::size_t kHeadBytes = 3;

  template <typename OnLine>
  void DecideHead(OnLine& on_line) {
    head_pending_ = false;
    AddBytes(SkipByteOrderMark(std::string_view(head_, head_size_)), on_line);
  }

  template <typename OnLine>
  void AddBytes(std::string_view bytes, OnLine& on_line) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      if (end == std::string_view::npos) {
        Carry(bytes);
        return;
      }
      std::string_view line = bytes.substr(0, end);
      bytes.remove_prefix(end + 1);
      if (!in_line_) {  // the whole line lies in this piece
        if (line.ends_with('\r')) line.remove_suffix(1);
        on_line(line.substr(0, max_));
        continue;
      }
      Carry(line);
      line = carry_;
      // A cut line lost its CR with its tail: what is kept is its start.
      if (!cut_ && line.ends_with('\r')) line.remove_suffix(1);
      on_line(line);
      carry_.clear();
      in_line_ = cut_ = false;
    }
  }

  void Carry(std::string_view bytes) {
    in_line_ = true;
    const std::size_t take = std::min(bytes.size(), max_ - carry_.size());
    carry_.append(bytes.substr(0, take));
    cut_ = cut_ || take < bytes.size();
  }

  std::size_t max_;
  bool head_pending_ = true;  // fewer than kHeadBytes bytes seen yet
  char head_[kHeadBytes] = {};
  std::size_t head_size_ = 0;
  std::string carry_;     // the kept start of the unfinished line
  bool in_line_ = false;  // bytes of an unfinished line have arrived
  bool cut_ = false;      // the unfinished line is longer than carry_
};

// Every line LineReader hands out for `bytes`, in order.
std::vector<std::string_view> SplitLines(std::string_view bytes);

// `text` with the ASCII letters A-Z lowered; every other byte is kept.
std::string LowerAscii(std::string_view text);

}  // namespace keldrun
