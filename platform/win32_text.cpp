/*
 * Converts text between byte strings and the UTF-16 that Win32 calls take, and turns Win32 error
 * codes into readable UTF-8. DisplayText decodes UTF-8 where it can and falls back to the ANSI
 * code page one byte at a time. SystemErrorText asks the system for the message and converts it
 * with Utf8FromWide.
 */
#include "platform/win32_text.h"

#include "platform/win32_api.h"

#include <algorithm>
#include <cwctype>

#include "base/utf8.h"

namespace keldrun {

std::wstring DisplayText(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  while (!text.empty()) {
    char32_t code_point = 0;
    // A length of zero means no well-formed UTF-8 sequence starts here, so the byte falls through
    // to the ANSI path below.
    if (const std::size_t length = DecodeUtf8(text, &code_point); length > 0) {
      // Code points beyond the BMP become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
      // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      if (code_point >= 0x10000) {
        code_point -= 0x10000;
        wide += static_cast<wchar_t>(0xD800 + (code_point >> 10));
        wide += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
      } else {
        wide += static_cast<wchar_t>(code_point);
      }
      text.remove_prefix(length);
      continue;
    }
    wchar_t decoded = 0;
    // Exactly one byte is converted; if that fails it becomes U+FFFD, so every byte still yields
    // one character and the loop always advances.
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), 1, &decoded, 1) != 1) decoded = 0xFFFD;
    wide += decoded;
    text.remove_prefix(1);
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  // The first call, with no buffer, only asks for the needed size; a failing call's 0 leaves an
  // empty result.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::string SystemErrorText(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // `length` counts the characters FormatMessageW wrote; when it found no text the buffer stays
  // null and the text is empty.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  std::string result = Utf8FromWide(text);
  if (!result.empty()) result += ' ';
  // The number is always appended, so a code without system text yields only "(Fehler N)".
  return result.append("(Fehler ").append(std::to_string(error)).append(")");
}

}  // namespace keldrun
