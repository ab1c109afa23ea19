#include "platform/win32_platform.h"
#include "startup/startup.h"

// mingw-w64 starts a GUI-subsystem program at main() as well when it has no
// WinMain.
int main() {
  keldrun::Win32Platform platform;
  return keldrun::RunKeldrun(platform);
}
