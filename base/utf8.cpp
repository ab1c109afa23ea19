/*
 * Decodes UTF-8 one sequence at a time. The lead byte fixes the length and the payload bits, and
 * each continuation byte adds six more bits. The value is then checked against the smallest value
 * that length may encode, against U+10FFFF and against the surrogate range. IsValidUtf8 walks the
 * text with DecodeUtf8 until the text is used up or a length of 0 comes back.
 */
#include "base/utf8.h"

namespace keldrun {

std::size_t DecodeUtf8(std::string_view bytes, char32_t* code_point) {
  if (bytes.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Example: C0 80 decodes to 0, which is below the minimum of 0x80 for two bytes, so this
  // overlong form is refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

bool IsValidUtf8(std::string_view bytes) {
  char32_t ignored;
  while (!bytes.empty()) {
    const std::size_t length = DecodeUtf8(bytes, &ignored);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace keldrun
