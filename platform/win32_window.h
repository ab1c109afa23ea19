#pragma once

// Only the Win32 platform's own files include this header, so <windows.h>
// may come with it.
#include "platform/win32_api.h"

#include <functional>
#include <string>

namespace keldrun {

// Win32Platform's status window: caption "Keldrun", the label "Keldrun
// aktiv", and under it the warning band and the status line, drawn as
// status_window lays them out and scaled to the screen's dpi. Lives on the
// thread that creates it; its messages are dispatched by PumpMessages.
class Win32Window {
 public:
  // Requests the program's stop with a literal reason.
  using StopRequest = void (*)(const char* reason);
  // Writes one line to the log.
  using Log = std::function<void(const std::wstring& line)>;

  Win32Window(StopRequest request_stop, Log log);
  ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Registers the window class, creates the window and shows it. False when
  // that fails (GetLastError says why).
  bool Create();
  bool created() const { return window_ != nullptr; }
  // Owner for a message box in front of the window; nullptr before Create.
  HWND handle() const { return window_; }
  // The status line's text.
  void SetStatus(const std::wstring& text);
  // The warning band's text, status_window::WarningLine of the warning;
  // empty hides the band.
  void SetWarningLine(const std::wstring& line);

  // Dispatches every message waiting for this thread; WM_QUIT requests a
  // stop.
  static void PumpMessages(StopRequest request_stop);

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w_param,
                                          LPARAM l_param);
  static void DrawTextArea(const DRAWITEMSTRUCT& item);
  // `pixels` at 96 dpi, at the screen's dpi.
  int Scaled(int pixels) const;
  // Font of the warning and the status line.
  HGDIOBJ TextFont() const;
  // Sizes the label, the warning band and the status line for their texts.
  void LayOut();

  StopRequest request_stop_;
  Log log_;
  HWND window_ = nullptr;
  HWND label_ = nullptr;
  HFONT label_font_ = nullptr;
  HFONT status_font_ = nullptr;  // the system's message font, at the screen's dpi
  int pixels_per_inch_ = 96;     // the screen's, read when the window is made
};

}  // namespace keldrun
