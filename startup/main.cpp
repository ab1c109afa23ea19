#include <cstdio>
#include <memory>
#include <string_view>

#include "keldrun_version.h"
#include "platform/fltk_platform.h"
#include "platform/posix_platform.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("keldrun %s\n", KELDRUN_VERSION);
    return 0;
  }
  if (std::unique_ptr<keldrun::FltkPlatform> windowed = keldrun::FltkPlatform::Open()) {
    return keldrun::RunKeldrun(*windowed);
  }
  keldrun::PosixPlatform headless;
  return keldrun::RunKeldrun(headless);
}
