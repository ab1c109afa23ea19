// The entry point of keldrun-window.so (see window_module.h).
#include "platform/fltk_platform.h"
#include "platform/window_module.h"

extern "C" __attribute__((visibility("default"))) keldrun::Platform* KeldrunOpenWindowPlatform() {
  return keldrun::FltkPlatform::Open().release();
}
