#pragma once

#include <string>
#include <string_view>

namespace keldrun {

// `text` as UTF-16 for the screen. Keldrun's own texts and the system's error
// texts are UTF-8, while the paths they quote are bytes in the ANSI code page, so
// every well-formed UTF-8 sequence is decoded as UTF-8 and every other byte
// through the ANSI code page. Never fails; no byte is dropped.
std::wstring DisplayText(std::string_view text);

// UTF-16 `wide` as UTF-8.
std::string Utf8FromWide(std::wstring_view wide);

// The system's text for the Win32 error code `error` (in the user's
// language, as UTF-8) followed by its number, without the trailing period and
// line break Windows adds.
std::string SystemErrorText(unsigned long error);

}  // namespace keldrun
