/*
 * Loads the status window's module, found beside the executable, with dlopen, and calls its
 * exported entry function for a Platform. A failed load or a missing entry returns nullptr with a
 * German sentence in `*problem`.
 */
#include "platform/window_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace keldrun {

std::unique_ptr<Platform> OpenWindowModule(std::string* problem) {
  problem->clear();
  const char* display = std::getenv("DISPLAY");
  // No display: nothing is loaded and `*problem` stays empty.
  if (display == nullptr || *display == '\0') return nullptr;
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink writes no terminator and returns -1 on failure, so the string is cut to the bytes
  // written, or to empty.
  path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  // Keeps everything up to and including the last '/'; without one, rfind's npos plus 1 is 0 and
  // only the module's name remains.
  path = path.substr(0, path.rfind('/') + 1) + kWindowModuleName;
  // RTLD_LOCAL: the module carries its own copies of Keldrun's code and
  // resolves them itself; nothing of it may stand in for the program's.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    *problem = std::string("Fenster nicht verf\xC3\xBCgbar (").append(dlerror()).append(
        "; das Fenster braucht FLTK, Debian-Paket libfltk1.3); Keldrun l\xC3\xA4uft ohne Fenster.");
    return nullptr;
  }
  auto open = reinterpret_cast<OpenWindowPlatformFunction>(dlsym(module, kWindowModuleEntry));
  if (open == nullptr) {
    *problem = std::string("Fenster nicht verf\xC3\xBCgbar (").append(path).append(
        " ohne " + std::string(kWindowModuleEntry) + "); Keldrun l\xC3\xA4uft ohne Fenster.");
    return nullptr;
  }
  return std::unique_ptr<Platform>(open());
}

}  // namespace keldrun
