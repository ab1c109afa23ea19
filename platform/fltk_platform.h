#pragma once

#include <memory>
#include <string>

#include "platform/posix_platform.h"

class Fl_Box;
class Fl_Widget;
class Fl_Window;

namespace keldrun {

class TextLines;

// PosixPlatform with a status window drawn by FLTK on an X display: files,
// clock and signals are PosixPlatform's. Every sleep serves the window's
// events (repaint, move, close) until its deadline, so the window stays alive
// for the whole run. Closing the window, SIGTERM and SIGINT request a stop.
// If the display goes away during the run, the program carries on without a
// window until the current cycle is done, then stops.
class FltkPlatform : public PosixPlatform {
 public:
  // Opens the X display named by DISPLAY and returns the platform on it.
  // Returns nullptr when DISPLAY is unset or empty or the display cannot be
  // opened (the caller then runs headless; FLTK would end the process).
  static std::unique_ptr<FltkPlatform> Open();
  ~FltkPlatform() override;

  // Runs the window's event loop until the deadline; with
  // SleepKind::kStoppable it returns early once a stop is requested.
  void SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) override;
  // Shows the window and returns once it has been drawn, so that a message
  // shown right after it appears in front of it.
  void ShowWindow() override;
  // Writes the text to stderr and shows it, with the time, in the status line
  // under the label: as it is (no markup), wrapped to the window's width.
  void ShowStatus(const std::string& text) override;
  // Shows the warning on a coloured band of its own above the status line,
  // wrapped like it. The status line keeps its first lines; a warning too
  // long for the rest of the area ends in "…" (stderr has it whole).
  void ShowWarning(const std::string& text) override;
  // Writes the text to stderr and shows it, as it is and wrapped, in a modal
  // dialog with one OK button in front of the window; returns once the
  // dialog is closed.
  void ShowMessage(const std::string& text) override;

  // Called by Xlib when the connection to the display is lost.
  static void OnDisplayLost(void* self);

 private:
  FltkPlatform();
  static void OnCloseRequested(Fl_Widget* window, void* self);
  static void OnStopPipe(int fd, void* self);
  // Divides the area under the label between the warning and the status
  // line and redraws it.
  void LayOutStatusArea();

  std::unique_ptr<Fl_Window> window_;
  Fl_Box* label_ = nullptr;      // owned by window_
  TextLines* status_ = nullptr;  // owned by window_
  std::string status_line_;
  bool display_lost_ = false;
};

}  // namespace keldrun
