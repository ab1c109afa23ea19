#include "platform/win32_api.h"

#include <cstdio>
#include <string_view>

#include "keldrun_version.h"
#include "platform/win32_platform.h"
#include "startup/startup.h"
#include "startup/win32_service.h"

// mingw-w64 starts a GUI-subsystem program at main() as well when it has no
// WinMain.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    // A GUI program started from a console has no stdout of its own unless it
    // was redirected: write to the starter's console then.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
      std::freopen("CONOUT$", "w", stdout);
    }
    std::printf("keldrun %s\n", KELDRUN_VERSION);
    return 0;
  }
  // The service control manager starts the service with this argument (the
  // installer puts it after the quoted program path).
  if (argc == 2 && std::string_view(argv[1]) == "--service") return keldrun::RunAsWindowsService();
  const std::string service = keldrun::RunningServiceText();
  keldrun::Win32Platform platform;
  if (!service.empty()) {
    platform.ShowMessage(service);
    return 0;
  }
  return keldrun::RunKeldrun(platform);
}
