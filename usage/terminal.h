#pragma once

#include <cstdio>

namespace keldrun::usage {

// True when `stream` goes to a terminal (not a file or a pipe), so that a
// progress line that rewrites itself with "\r" is wanted there.
bool IsTerminal(std::FILE* stream);

}  // namespace keldrun::usage
