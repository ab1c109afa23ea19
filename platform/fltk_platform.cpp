#include "platform/fltk_platform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace keldrun {
namespace {

// The window's layout in pixels at 96 dots per inch (15 twips per pixel).
constexpr int kClientWidth = 391;
constexpr int kClientHeight = 206;
constexpr int kLabelX = 8, kLabelY = 40, kLabelWidth = 377, kLabelHeight = 73;
// 24 point at 96 dots per inch; FLTK sizes fonts in pixels.
constexpr int kLabelFontPixels = 32;
constexpr int kStatusY = kLabelY + kLabelHeight + 8;
constexpr int kStatusHeight = kClientHeight - kStatusY - 6;
constexpr int kStatusFontPixels = 13;
// The message dialog: text of at most kMessageWidth pixels a line, wrapped.
constexpr int kMessageFontPixels = 14;
constexpr int kMessageWidth = 440;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 90, kButtonHeight = 28;

// FLTK's own handler ends the process on a lost connection. Returning lets
// Xlib call the exit handler below instead, which does not end it.
int IgnoreIoError(Display*) { return 0; }

void ExitHandler(Display*, void* self) { FltkPlatform::OnDisplayLost(self); }

}  // namespace

std::unique_ptr<FltkPlatform> FltkPlatform::Open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    WriteLog(std::string("Anzeige ")
                 .append(name)
                 .append(" nicht erreichbar; Keldrun l\xC3\xA4uft ohne Fenster."));
    return nullptr;
  }
  fl_open_display(display);
  return std::unique_ptr<FltkPlatform>(new FltkPlatform());
}

FltkPlatform::FltkPlatform() {
  XSetIOErrorHandler(IgnoreIoError);
  XSetIOErrorExitHandler(fl_display, ExitHandler, this);
  Fl::add_fd(stopFd(), FL_READ, OnStopPipe, this);
}

FltkPlatform::~FltkPlatform() {
  Fl::remove_fd(stopFd());
  // Without a connection every X call would fail; the process is ending and
  // takes the window with it.
  if (displayLost_) static_cast<void>(window_.release());
}

void FltkPlatform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  if (displayLost_) return PosixPlatform::SleepMilliseconds(milliseconds, kind);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    if (kind == SleepKind::kStoppable && StopRequested()) return;
    const std::chrono::duration<double> remaining = deadline - Clock::now();
    if (remaining.count() <= 0) return;
    if (displayLost_) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
      return PosixPlatform::SleepMilliseconds(static_cast<std::uint32_t>(rest), kind);
    }
    Fl::wait(remaining.count());
  }
}

void FltkPlatform::ShowWindow() {
  WriteLog("Keldrun aktiv");
  window_ = std::make_unique<Fl_Window>(kClientWidth, kClientHeight, "Keldrun");
  label_ = new Fl_Box(kLabelX, kLabelY, kLabelWidth, kLabelHeight, "Keldrun aktiv");
  label_->box(FL_FLAT_BOX);
  label_->labelfont(FL_HELVETICA);
  label_->labelsize(kLabelFontPixels);
  label_->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
  status_ = new Fl_Box(kLabelX, kStatusY, kLabelWidth, kStatusHeight);
  status_->box(FL_FLAT_BOX);
  status_->labelfont(FL_HELVETICA);
  status_->labelsize(kStatusFontPixels);
  status_->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
  window_->end();
  window_->callback(OnCloseRequested, this);
  window_->show();
  window_->wait_for_expose();
  Fl::flush();
}

void FltkPlatform::ShowStatus(const std::string& text) { SetStatusLine(WriteLog(text)); }

void FltkPlatform::ShowMessage(const std::string& text) {
  WriteLog(text);
  if (displayLost_) return;
  fl_font(FL_HELVETICA, kMessageFontPixels);
  int textWidth = kMessageWidth, textHeight = 0;
  fl_measure(text.c_str(), textWidth, textHeight, 0);
  const int width = std::max(textWidth, kButtonWidth) + 2 * kMargin;
  const int height = textHeight + kButtonHeight + 3 * kMargin;

  Fl_Window dialog(width, height, "Keldrun");
  Fl_Box message(kMargin, kMargin, width - 2 * kMargin, textHeight);
  message.copy_label(text.c_str());
  message.labelfont(FL_HELVETICA);
  message.labelsize(kMessageFontPixels);
  message.align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
  Fl_Return_Button ok((width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth,
                      kButtonHeight, "OK");
  ok.callback([](Fl_Widget* button, void*) { button->window()->hide(); });
  dialog.end();
  // Modal and transient for the status window, which keeps it in front.
  dialog.set_modal();
  if (window_ != nullptr) {
    dialog.position(window_->x() + (window_->w() - width) / 2,
                    window_->y() + (window_->h() - height) / 2);
  }
  dialog.show();
  // A stop request (SIGTERM) ends the wait like OK does.
  while (dialog.shown() && !StopRequested() && !displayLost_) Fl::wait();
}

void FltkPlatform::OnDisplayLost(void* self) {
  auto* platform = static_cast<FltkPlatform*>(self);
  if (platform->displayLost_) return;
  platform->displayLost_ = true;
  platform->RequestStop("Verbindung zur Anzeige verloren");
  WriteLog("Verbindung zur Anzeige verloren; Keldrun beendet sich nach der laufenden Runde.");
}

void FltkPlatform::OnCloseRequested(Fl_Widget*, void* self) {
  // FLTK also calls this for the Escape key; only the window's close button
  // (or the window manager) may end a collector that runs for months.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto* platform = static_cast<FltkPlatform*>(self);
  platform->RequestStop("Fenster geschlossen");
  platform->ShowStatus("Beenden angefordert; Keldrun beendet sich nach der laufenden Runde.");
}

void FltkPlatform::OnStopPipe(int fd, void*) {
  char drain[64];
  while (read(fd, drain, sizeof drain) > 0) {
  }
}

void FltkPlatform::SetStatusLine(const std::string& line) {
  if (displayLost_ || status_ == nullptr) return;
  status_->copy_label(line.c_str());
  status_->redraw();
  Fl::flush();
}

}  // namespace keldrun
