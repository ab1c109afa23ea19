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

namespace keldrun {
namespace {

// The window's layout in pixels at 96 dots per inch (15 twips per pixel).
constexpr int kClientWidth = 391;
constexpr int kClientHeight = 206;
constexpr int kLabelX = 8, kLabelY = 40, kLabelWidth = 377, kLabelHeight = 73;
// 24 point at 96 dots per inch; FLTK sizes fonts in pixels.
constexpr int kLabelFontPixels = 32;
// The warning and the status line share the area under the label. While a
// warning is shown the label's box shrinks to its one line of text, which
// leaves the area the empty rest of the box.
constexpr int kStatusGap = 2;
constexpr int kStatusY = kLabelY + kLabelHeight + kStatusGap;
constexpr int kStatusFontPixels = 13;
// Lines kept for the status line while a long warning is shown.
constexpr std::size_t kStatusMinLines = 2;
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
  // Horizontal space between a block's background edge and its text.
  static constexpr int kPadding = 3;

  TextLines(int x, int y, int width, int height, int fontPixels)
      : Fl_Widget(x, y, width, height), fontPixels_(fontPixels) {}

  // Selects the widget's font for measuring; returns the height of a line.
  int UseFont() const {
    fl_font(FL_HELVETICA, fontPixels_);
    return fl_height();
  }
  // Width available to a line of text.
  int TextWidth() const { return w() - 2 * kPadding; }

  void SetBlocks(std::vector<Block> blocks) {
    blocks_ = std::move(blocks);
    redraw();
  }

  void draw() override {
    const int lineHeight = UseFont();
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x(), y(), w(), h());
    int top = y();
    for (const Block& block : blocks_) {
      fl_color(block.background);
      fl_rectf(x(), top, w(), static_cast<int>(block.lines.size()) * lineHeight);
      fl_color(block.text);
      for (const std::string& line : block.lines) {
        fl_draw(line.c_str(), x() + kPadding, top + lineHeight - fl_descent());
        top += lineHeight;
      }
    }
    fl_pop_clip();
  }

 private:
  std::vector<Block> blocks_;
  int fontPixels_;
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
  status_ = new TextLines(kLabelX, kStatusY, kLabelWidth, kClientHeight - kStatusY - kStatusGap,
                          kStatusFontPixels);
  window_->end();
  LayOutStatusArea();
  window_->callback(OnCloseRequested, this);
  window_->show();
  window_->wait_for_expose();
  Fl::flush();
}

void FltkPlatform::ShowStatus(const std::string& text) {
  statusLine_ = WriteLog(text);
  LayOutStatusArea();
}

void FltkPlatform::ShowWarning(const std::string& text) {
  PosixPlatform::ShowWarning(text);
  LayOutStatusArea();
}

void FltkPlatform::ShowMessage(const std::string& text) {
  WriteLog(text);
  if (displayLost_) return;
  TextLines::Block block;
  fl_font(FL_HELVETICA, kMessageFontPixels);
  block.lines = WrapText(text, kMessageWidth, kMessageMaxLines, MeasureInCurrentFont);
  int textWidth = 0;
  for (const std::string& line : block.lines) {
    textWidth = std::max(textWidth, MeasureInCurrentFont(line));
  }
  const int textHeight = static_cast<int>(block.lines.size()) * fl_height();
  const int boxWidth = textWidth + 2 * TextLines::kPadding;
  const int width = std::max(boxWidth, kButtonWidth) + 2 * kMargin;
  const int height = textHeight + kButtonHeight + 3 * kMargin;

  Fl_Window dialog(width, height, "Keldrun");
  TextLines message(kMargin, kMargin, boxWidth, textHeight, kMessageFontPixels);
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

void FltkPlatform::LayOutStatusArea() {
  if (displayLost_ || status_ == nullptr) return;
  int labelHeight = kLabelHeight;
  if (!warning().empty()) {
    fl_font(label_->labelfont(), label_->labelsize());
    labelHeight = std::min(fl_height(), kLabelHeight);
  }
  if (label_->h() != labelHeight) {
    const int statusY = kLabelY + labelHeight + kStatusGap;
    label_->resize(kLabelX, kLabelY, kLabelWidth, labelHeight);
    status_->resize(kLabelX, statusY, kLabelWidth, kClientHeight - statusY - kStatusGap);
    window_->redraw();
  }
  const int lineHeight = status_->UseFont();
  const int textWidth = status_->TextWidth();
  const std::size_t capacity = static_cast<std::size_t>(status_->h() / std::max(lineHeight, 1));
  std::vector<TextLines::Block> blocks;
  std::size_t left = capacity;
  if (!warning().empty()) {
    // The warning takes what the status line, shown in full or in its first
    // kStatusMinLines lines, leaves over.
    const std::size_t statusNeeds =
        WrapText(statusLine_, textWidth, kStatusMinLines, MeasureInCurrentFont).size();
    TextLines::Block block{{}, fl_rgb_color(150, 0, 0), fl_rgb_color(255, 236, 179)};
    block.lines = WrapText("Warnung: " + warning(), textWidth,
                           std::max<std::size_t>(capacity - std::min(capacity, statusNeeds), 1),
                           MeasureInCurrentFont);
    left -= std::min(left, block.lines.size());
    blocks.push_back(std::move(block));
  }
  blocks.push_back({WrapText(statusLine_, textWidth, left, MeasureInCurrentFont)});
  status_->SetBlocks(std::move(blocks));
  Fl::flush();
}

}  // namespace keldrun
