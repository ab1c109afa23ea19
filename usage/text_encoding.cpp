/*
 * Converts collector names to UTF-8. Text that is already valid UTF-8 is returned unchanged;
 * otherwise each byte is mapped through the Windows-1252 table and written out as one to three
 * UTF-8 bytes.
 */
#include "usage/text_encoding.h"

#include "base/utf8.h"

namespace keldrun::usage {

std::string ToUtf8(std::string_view text) {
  // Characters 0x80-0x9F of Windows-1252; the five unused codes become U+FFFD.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    // Bytes below 0x80 and from 0xA0 up keep their value as the code point, and only 0x80-0x9F go
    // through the table. Every code stays below 0x10000, so three bytes are enough.
    const char32_t code = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace keldrun::usage
