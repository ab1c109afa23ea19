/*
 * Runs Keldrun on the window module's platform when one opens, otherwise headless on
 * PosixPlatform.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "keldrun_version.h"
#include "platform/posix_platform.h"
#include "platform/window_module.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("keldrun %s\n", KELDRUN_VERSION);
    return 0;
  }
  std::string problem;
  if (std::unique_ptr<keldrun::Platform> windowed = keldrun::OpenWindowModule(&problem)) {
    return keldrun::RunKeldrun(*windowed);
  }
  keldrun::PosixPlatform headless;
  // An empty problem means no display was set or the module reported the failure itself.
  if (!problem.empty()) headless.ShowStatus(problem);
  return keldrun::RunKeldrun(headless);
}
