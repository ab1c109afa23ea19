#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/wrap_text.h"
#include "platform/platform.h"

// What the status window looks like and says, the same on every system; the
// FLTK and the Win32 window only draw it. Nothing here touches the system.
namespace keldrun::status_window {

// The client area and the label in pixels at 96 dots per inch (the window
// was laid out in twips, 15 to the pixel); the Win32 window scales them to
// the screen's dpi.
inline constexpr int kClientWidth = 391;
inline constexpr int kClientHeight = 206;
inline constexpr int kLabelX = 8;
inline constexpr int kLabelY = 40;
inline constexpr int kLabelWidth = 377;
inline constexpr int kLabelHeight = 73;
inline constexpr int kLabelPoints = 24;
// Horizontal space between a text area's edge and its text.
inline constexpr int kTextPadding = 3;

// Vertical space around the area under the label that the warning band and
// the status line share, in pixels at 96 dpi. While a warning is shown the
// label's box shrinks to its one line of text, and the area starts under it.
// Each window keeps the margins it has always been drawn with.
struct StatusAreaMargins {
  int above_status;   // between the label and the status line
  int above_warning;  // between the label and the warning band
  int below;          // between the area and the client area's bottom
};
inline constexpr StatusAreaMargins kFltkMargins{2, 2, 2};
inline constexpr StatusAreaMargins kWin32Margins{8, 4, 4};

struct Rgb {
  std::uint8_t red, green, blue;
};
inline constexpr Rgb kWarningText{150, 0, 0};
inline constexpr Rgb kWarningBackground{255, 236, 179};

inline constexpr char kCaption[] = "Keldrun";
inline constexpr char kLabelText[] = "Keldrun aktiv";
inline constexpr char kWarningPrefix[] = "Warnung: ";
// Logged when ShowWarning("") takes a warning back.
inline constexpr char kWarningCleared[] = "Warnung behoben.";
// The stop reason when the window's close button ends the run.
inline constexpr char kClosedReason[] = "Fenster geschlossen";

// Lines kept for the status line while a long warning is shown.
inline constexpr std::size_t kStatusMinLines = 2;

// The warning as the band and the log show it: kWarningPrefix and `warning`,
// or nothing when there is no warning.
std::string WarningLine(std::string_view warning);

// The lines the warning band and the status line show, each as drawn.
struct StatusAreaLines {
  std::vector<std::string> warning;
  std::vector<std::string> status;
};

// Divides `capacity` lines of `width` pixels between `warning_line` (empty:
// no band) and `status_line`, wrapped with WrapText and `measure`. The
// status line keeps as many of its lines as it needs, up to kStatusMinLines;
// the warning gets the rest, but always at least one line, and ends in "…"
// when that is too short for it; the status line then gets what the warning
// leaves over.
StatusAreaLines DivideStatusArea(std::string_view warning_line, std::string_view status_line,
                                 int width, std::size_t capacity, const MeasureText& measure);

}  // namespace keldrun::status_window

namespace keldrun {

// "YYYY-MM-DD hh:mm:ss": the time stamp of every log line on stderr and of
// the collector's own times in its status texts.
std::string DateTimeText(const LocalTime& time);

}  // namespace keldrun
