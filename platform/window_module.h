#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace keldrun {

// The status window lives in a module of its own, keldrun-window.so beside
// the program, so that Keldrun without a display (the service) needs neither
// FLTK nor X11 installed: the module is the only part that links them.
inline constexpr char kWindowModuleName[] = "keldrun-window.so";
// The module's one exported function: FltkPlatform::Open, released. Returns
// nullptr when the display cannot be opened (it has said why on stderr).
inline constexpr char kWindowModuleEntry[] = "KeldrunOpenWindowPlatform";
extern "C" {
using OpenWindowPlatformFunction = Platform* (*)();
}

// Loads the module from the program's directory (as /proc/self/exe names it,
// like Tavimo.ini's) and opens the window on the display that
// DISPLAY names. Returns nullptr without loading anything when DISPLAY is
// unset or empty; returns nullptr and sets `*problem` to a German sentence
// for the log when the module or a library it needs cannot be loaded; returns
// nullptr with `*problem` empty when the module has reported the problem
// itself (display not reachable). The module stays loaded for the rest of the
// process: the platform's code is in it.
std::unique_ptr<Platform> OpenWindowModule(std::string* problem);

}  // namespace keldrun
