#include "platform/posix_platform.h"
#include "startup/startup.h"

int main() {
  keldrun::PosixPlatform platform;
  return keldrun::RunKeldrun(platform);
}
