// Preloaded into keldrun by the end-to-end tests: from the second time the
// file KELDRUN_SLOW_READ_PATH names is opened, every read() of it takes
// 100 ms, so that reading a report of some megabytes once more after the
// Wait pause lasts minutes, as reading one of a terabyte does. The first read
// of it, and every other file, are the real ones.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int g_opens = 0;
int g_slow_fd = -1;  // keldrun reads on one thread

int Note(const char* path, int fd) {
  const char* watched = std::getenv("KELDRUN_SLOW_READ_PATH");
  if (fd >= 0 && watched != nullptr && std::strcmp(path, watched) == 0 && ++g_opens >= 2) {
    g_slow_fd = fd;
  }
  return fd;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  using Open = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  return Note(path, real(path, flags, mode));
}

// What _FORTIFY_SOURCE makes of an open without a mode.
extern "C" int __open_2(const char* path, int flags) {
  using Open2 = int (*)(const char*, int);
  static const auto real = reinterpret_cast<Open2>(dlsym(RTLD_NEXT, "__open_2"));
  return Note(path, real(path, flags));
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  if (fd == g_slow_fd) {
    const timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  return real(fd, buffer, size);
}

extern "C" int close(int fd) {
  if (fd == g_slow_fd) g_slow_fd = -1;
  using Close = int (*)(int);
  static const auto real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  return real(fd);
}
