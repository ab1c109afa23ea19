#include <memory>

#include "platform/fltk_platform.h"
#include "platform/posix_platform.h"
#include "startup/startup.h"

int main() {
  if (std::unique_ptr<keldrun::FltkPlatform> windowed = keldrun::FltkPlatform::Open()) {
    return keldrun::RunKeldrun(*windowed);
  }
  keldrun::PosixPlatform headless;
  return keldrun::RunKeldrun(headless);
}
