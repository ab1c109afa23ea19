#pragma once

// <windows.h> the one way every Windows source of Keldrun includes it.
// NOMINMAX: its min and max macros would replace std::min, std::max and
// std::numeric_limits<T>::max. WIN32_LEAN_AND_MEAN: without the rarely used
// parts (sockets, OLE, the shell, cryptography); a file that needs one
// includes that header itself, after this one.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
