#pragma once

// What the charts share: the picture's size and margins, the axes and their
// labels. Internal to render/.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/append_format.h"
#include "usage/civil_time.h"

namespace keldrun::usage::chart {

inline constexpr double kWidth = 960, kHeight = 320;
inline constexpr double kLeft = 52, kRight = 16, kTop = 14, kBottom = 40;
inline constexpr double kPlotWidth = kWidth - kLeft - kRight;
inline constexpr double kPlotHeight = kHeight - kTop - kBottom;

// The smallest of 1, 2, 5 times a power of ten that divides [0, top] into at
// most `ticks` steps.
std::uint64_t NiceStep(std::uint64_t top, std::uint64_t ticks);

struct Tick {
  Minute minute;
  std::string label;
};

// Ticks for the time axis: whole hours, days, Mondays or months, at most
// about ten of them.
std::vector<Tick> TimeTicks(Minute from, Minute to);

// The value axis' unit, written upwards beside its labels.
void AppendUnit(std::string& svg, double middle);

// A label of the time axis, kept inside the picture: near an edge it ends
// (or starts) at its tick instead of being centred on it.
void AppendXLabel(std::string& svg, double x, double y, const std::string& label);

// The highest value drawn with some headroom, rounded up to a whole step.
struct ValueAxis {
  std::uint64_t step, top;
  explicit ValueAxis(std::uint64_t highest) {
    const std::uint64_t headroom =
        std::max<std::uint64_t>(highest, 1) + std::max<std::uint64_t>(1, highest / 10);
    step = NiceStep(headroom, 6);
    top = (headroom + step - 1) / step * step;
  }
};

// Interpolates from white to `to` (0xRRGGBB) by `t` in [0, 1].
std::string Shade(std::uint32_t to, double t);

// Grid lines and labels of the value axis; `y` maps a value to the picture.
void AppendValueGrid(std::string& svg, const ValueAxis& axis, double left, double width,
                     const auto& y) {
  for (std::uint64_t value = 0; value <= axis.top; value += axis.step) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", left,
            y(value), left + width, y(value));
    AppendF(svg, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\">%llu</text>\n", left - 6,
            y(value) + 4, static_cast<unsigned long long>(value));
  }
}

// The plot's frame, drawn last.
inline void AppendFrame(std::string& svg, double plot_height) {
  AppendF(svg, "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
          kLeft, kTop, kPlotWidth, plot_height);
}

}  // namespace keldrun::usage::chart
