/*
 * Builds the warning line the band and the log show, splits the status area's lines between the
 * warning band and the status line, and formats local times for log lines.
 */
#include "platform/status_window.h"

#include <algorithm>

#include "base/append_format.h"

namespace keldrun::status_window {

std::string WarningLine(std::string_view warning) {
  if (warning.empty()) return std::string();
  return std::string(kWarningPrefix).append(warning);
}

StatusAreaLines DivideStatusArea(std::string_view warning_line, std::string_view status_line,
                                 int width, std::size_t capacity, const MeasureText& measure) {
  StatusAreaLines lines;
  std::size_t left = capacity;
  if (!warning_line.empty()) {
    // How many lines the status line fills, at most kStatusMinLines. With a capacity of 5 and a
    // status needing 2, the warning may take 3 lines. With a capacity of 1, the warning still
    // takes that 1 line and the status line is left 0.
    const std::size_t status_needs = WrapText(status_line, width, kStatusMinLines, measure).size();
    lines.warning =
        WrapText(warning_line, width,
                 std::max<std::size_t>(capacity - std::min(capacity, status_needs), 1), measure);
    left -= std::min(left, lines.warning.size());
  }
  lines.status = WrapText(status_line, width, left, measure);
  return lines;
}

}  // namespace keldrun::status_window

namespace keldrun {

std::string DateTimeText(const LocalTime& time) {
  std::string text;
  AppendF(text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
          time.minute, time.second);
  return text;
}

}  // namespace keldrun
