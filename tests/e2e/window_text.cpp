// Shows FltkPlatform's status window with the warning and the status line
// given as arguments, and then, when a third argument is given, the message
// dialog with it. Runs until the window is closed or SIGTERM; exits 2
// without a display.
#include <memory>

#include "platform/fltk_platform.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::unique_ptr<keldrun::FltkPlatform> platform = keldrun::FltkPlatform::Open();
  if (platform == nullptr) return 2;
  platform->ShowWindow();
  platform->ShowWarning(argv[1]);
  platform->ShowStatus(argv[2]);
  if (argc > 3) platform->ShowMessage(argv[3]);
  while (!platform->StopRequested()) {
    platform->SleepMilliseconds(60000, keldrun::SleepKind::kStoppable);
  }
  return 0;
}
