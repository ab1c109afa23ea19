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
#include <utility>
#include <vector>

#include "base/wrap_text.h"
#include "platform/status_window.h"

namespace keldrun {
namespace {

using status_window::kLabelHeight;
using status_window::kLabelWidth;
using status_window::kLabelX;
using status_window::kLabelY;

// FLTK sizes fonts in pixels; the label's points at 96 dots per inch.
constexpr int kLabelFontPixels = status_window::kLabelPoints * 96 / 72;
constexpr int kStatusFontPixels = 13;
constexpr status_window::StatusAreaMargins kMargins = status_window::kFltkMargins;
constexpr int kStatusY = kLabelY + kLabelHeight + kMargins.above_status;
// The message dialog: text of at most kMessageWidth pixels a line, wrapped,
// and at most kMessageMaxLines lines.
constexpr int kMessageFontPixels = 14;
constexpr int kMessageWidth = 440;
constexpr std::size_t kMessageMaxLines = 40;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 90, kButtonHeight = 28;

// FLTK's own handler ends the process on a lost connection. Returning lets
// Xlib call the exit handler below instead, which does not end it.
int IgnoreIoError(Display*) { return 0; }

void ExitHandler(Display*, void* self) { FltkPlatform::OnDisplayLost(self); }

int MeasureInCurrentFont(std::string_view text) {
  return static_cast<int>(fl_width(text.data(), static_cast<int>(text.size())) + 0.999);
}

Fl_Color ColourOf(status_window::Rgb colour) {
  return fl_rgb_color(colour.red, colour.green, colour.blue);
}

}  // namespace

// Draws lines of text exactly as given, each with fl_draw(text, x, y), which
// knows no markup: FLTK's labels would take "@" for a symbol and drop the
// text after it. Blocks of lines follow each other from the top, each in its
// own colours; lines below the widget's bottom are clipped.
class TextLines : public Fl_Widget {
 public:
  struct Block {
    std::vector<std::string> lines;
    Fl_Color text = FL_FOREGROUND_COLOR;
    Fl_Color background = FL_BACKGROUND_COLOR;
  };
  static constexpr int kPadding = status_window::kTextPadding;

  TextLines(int x, int y, int width, int height, int font_pixels)
      : Fl_Widget(x, y, width, height), font_pixels_(font_pixels) {}

  // Selects the widget's font for measuring; returns the height of a line.
  int UseFont() const {
    fl_font(FL_HELVETICA, font_pixels_);
    return fl_height();
  }
  // Width available to a line of text.
  int TextWidth() const { return w() - 2 * kPadding; }

  void SetBlocks(std::vector<Block> blocks) {
    blocks_ = std::move(blocks);
    redraw();
  }

  void draw() override {
    const int line_height = UseFont();
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x(), y(), w(), h());
    int top = y();
    for (const Block& block : blocks_) {
      fl_color(block.background);
      fl_rectf(x(), top, w(), static_cast<int>(block.lines.size()) * line_height);
      fl_color(block.text);
      for (const std::string& line : block.lines) {
        fl_draw(line.c_str(), x() + kPadding, top + line_height - fl_descent());
        top += line_height;
      }
    }
    fl_pop_clip();
  }

 private:
  std::vector<Block> blocks_;
  int font_pixels_;
};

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
  Fl::add_fd(StopFd(), FL_READ, OnStopPipe, this);
}

FltkPlatform::~FltkPlatform() {
  Fl::remove_fd(StopFd());
  // Without a connection every X call would fail; the process is ending and
  // takes the window with it.
  if (display_lost_) static_cast<void>(window_.release());
}

void FltkPlatform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  if (display_lost_) return PosixPlatform::SleepMilliseconds(milliseconds, kind);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    if (kind == SleepKind::kStoppable && StopRequested()) return;
    const std::chrono::duration<double> remaining = deadline - Clock::now();
    if (remaining.count() <= 0) return;
    if (display_lost_) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
      return PosixPlatform::SleepMilliseconds(static_cast<std::uint32_t>(rest), kind);
    }
    Fl::wait(remaining.count());
  }
}

void FltkPlatform::ShowWindow() {
  WriteLog(status_window::kLabelText);
  window_ = std::make_unique<Fl_Window>(status_window::kClientWidth, status_window::kClientHeight,
                                        status_window::kCaption);
  label_ = new Fl_Box(kLabelX, kLabelY, kLabelWidth, kLabelHeight, status_window::kLabelText);
  label_->box(FL_FLAT_BOX);
  label_->labelfont(FL_HELVETICA);
  label_->labelsize(kLabelFontPixels);
  label_->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
  status_ =
      new TextLines(kLabelX, kStatusY, kLabelWidth,
                    status_window::kClientHeight - kStatusY - kMargins.below, kStatusFontPixels);
  window_->end();
  LayOutStatusArea();
  window_->callback(OnCloseRequested, this);
  window_->show();
  window_->wait_for_expose();
  Fl::flush();
}

void FltkPlatform::ShowStatus(const std::string& text) {
  status_line_ = WriteLog(text);
  LayOutStatusArea();
}

void FltkPlatform::ShowWarning(const std::string& text) {
  PosixPlatform::ShowWarning(text);
  LayOutStatusArea();
}

void FltkPlatform::ShowMessage(const std::string& text) {
  WriteLog(text);
  if (display_lost_) return;
  TextLines::Block block;
  fl_font(FL_HELVETICA, kMessageFontPixels);
  block.lines = WrapText(text, kMessageWidth, kMessageMaxLines, MeasureInCurrentFont);
  int text_width = 0;
  for (const std::string& line : block.lines) {
    text_width = std::max(text_width, MeasureInCurrentFont(line));
  }
  const int text_height = static_cast<int>(block.lines.size()) * fl_height();
  const int box_width = text_width + 2 * TextLines::kPadding;
  const int width = std::max(box_width, kButtonWidth) + 2 * kMargin;
  const int height = text_height + kButtonHeight + 3 * kMargin;

  Fl_Window dialog(width, height, status_window::kCaption);
  TextLines message(kMargin, kMargin, box_width, text_height, kMessageFontPixels);
  message.SetBlocks({std::move(block)});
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
  while (dialog.shown() && !StopRequested() && !display_lost_) Fl::wait();
}

void FltkPlatform::OnDisplayLost(void* self) {
  auto* platform = static_cast<FltkPlatform*>(self);
  if (platform->display_lost_) return;
  platform->display_lost_ = true;
  platform->RequestStop("Verbindung zur Anzeige verloren");
  WriteLog("Verbindung zur Anzeige verloren; Keldrun beendet sich nach der laufenden Runde.");
}

void FltkPlatform::OnCloseRequested(Fl_Widget*, void* self) {
  // FLTK also calls this for the Escape key; only the window's close button
  // (or the window manager) may end a collector that runs for months.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto* platform = static_cast<FltkPlatform*>(self);
  platform->RequestStop(status_window::kClosedReason);
  platform->ShowStatus("Beenden angefordert; Keldrun beendet sich nach der laufenden Runde.");
}

void FltkPlatform::OnStopPipe(int fd, void*) {
  char drain[64];
  while (read(fd, drain, sizeof drain) > 0) {
  }
}

void FltkPlatform::LayOutStatusArea() {
  if (display_lost_ || status_ == nullptr) return;
  int label_height = kLabelHeight;
  if (!warning().empty()) {
    fl_font(label_->labelfont(), label_->labelsize());
    label_height = std::min(fl_height(), kLabelHeight);
  }
  if (label_->h() != label_height) {
    const int status_y = kLabelY + label_height +
                         (warning().empty() ? kMargins.above_status : kMargins.above_warning);
    label_->resize(kLabelX, kLabelY, kLabelWidth, label_height);
    status_->resize(kLabelX, status_y, kLabelWidth,
                    status_window::kClientHeight - status_y - kMargins.below);
    window_->redraw();
  }
  const int line_height = status_->UseFont();
  const std::size_t capacity = static_cast<std::size_t>(status_->h() / std::max(line_height, 1));
  status_window::StatusAreaLines lines =
      status_window::DivideStatusArea(status_window::WarningLine(warning()), status_line_,
                                      status_->TextWidth(), capacity, MeasureInCurrentFont);
  std::vector<TextLines::Block> blocks;
  if (!lines.warning.empty()) {
    blocks.push_back({std::move(lines.warning), ColourOf(status_window::kWarningText),
                      ColourOf(status_window::kWarningBackground)});
  }
  blocks.push_back({std::move(lines.status)});
  status_->SetBlocks(std::move(blocks));
  Fl::flush();
}

}  // namespace keldrun
