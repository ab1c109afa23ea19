#include "usage/terminal.h"

// The one place of keldrun-report that asks the operating system directly.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace keldrun::usage {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace keldrun::usage
