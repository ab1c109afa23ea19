#pragma once

#include <cstddef>
#include <string_view>

namespace keldrun {

// Decodes one well-formed UTF-8 sequence at the start of `bytes` into
// `*code_point` and returns its length, or 0 when there is none (empty input,
// a stray continuation byte, a truncated or overlong sequence, a surrogate,
// or a value above U+10FFFF).
std::size_t DecodeUtf8(std::string_view bytes, char32_t* code_point);

// True when `bytes` is a sequence of well-formed UTF-8 characters (DecodeUtf8
// accepts each in turn); the empty text is valid.
bool IsValidUtf8(std::string_view bytes);

}  // namespace keldrun
