// The charts of a feature's shape: weekday by hour, and how long how many
// seats were in use.

#include <algorithm>

#include "base/append_format.h"
#include "usage/number_format.h"
#include "usage/render/chart_frame.h"
#include "usage/render/charts.h"

namespace keldrun::usage {

using namespace chart;

// Draws two panels side by side over the same 7×24 cells. The left panel shades each cell by its
// mean In-Use relative to `highest`, and the right panel shades it by the share of its samples at
// the limit. Cells without samples stay light grey with a fixed title in both panels.
std::string RenderHeatmapSvg(const std::array<HeatCell, 7 * 24>& heat, std::uint32_t seats,
                             const WorkingTime& working) {
  constexpr double kCell = 17, kLabel = 26, kGap = 40, kHead = 30;
  constexpr double kPanel = kLabel + 24 * kCell;
  std::string svg;
  AppendF(svg,
          "<svg class=\"chart heatmap\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          2 * kPanel + kGap, kHead + 7 * kCell + 6);
  // Scale of the blue panel: the seats, at least 1, raised to any cell mean rounded up (10 In-Use
  // over 3 samples counts as 4). Because it is never zero, mean / highest is always defined and
  // stays at most 1.
  std::uint64_t highest = std::max<std::uint32_t>(seats, 1);
  for (const HeatCell& cell : heat) {
    if (cell.samples > 0)
      highest =
          std::max<std::uint64_t>(highest, (cell.in_use_sum + cell.samples - 1) / cell.samples);
  }
  for (int panel = 0; panel < 2; ++panel) {
    const double left = panel * (kPanel + kGap);
    AppendF(
        svg, "<text class=\"panel\" x=\"%.1f\" y=\"12\">%s</text>\n", left,
        panel == 0 ? "Mittleres In-Use je Wochentag und Stunde" : "Anteil der Berichte am Limit");
    // Hour labels go on every third hour, centred on their column.
    for (int hour = 0; hour < 24; hour += 3) {
      AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\">%d</text>",
              left + kLabel + hour * kCell + kCell / 2, kHead - 4, hour);
    }
    for (int day = 0; day < 7; ++day) {
      const double top = kHead + day * kCell;
      AppendF(svg, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\">%s</text>", left + kLabel - 4,
              top + kCell - 5, kWeekdayNames[day]);
      for (int hour = 0; hour < 24; ++hour) {
        // Cells are laid out day-major: row `day`, column `hour`.
        const HeatCell& cell = heat[static_cast<std::size_t>(day * 24 + hour)];
        std::string fill = "#f4f4f4", title = "keine Berichte";
        if (cell.samples > 0) {
          const double mean = static_cast<double>(cell.in_use_sum) / cell.samples;
          const double limit = static_cast<double>(cell.limit_samples) / cell.samples;
          fill = panel == 0 ? Shade(0x1f3b73, mean / highest) : Shade(0xc00000, limit);
          // The title becomes the cell's tooltip through the SVG <title> child appended below.
          title = std::string(kWeekdayNames[day]) + " " + std::to_string(hour) + "\xE2\x80\x93" +
                  std::to_string(hour + 1) + " Uhr: " +
                  (panel == 0 ? "im Mittel " + Decimal(mean, 1) + " In-Use"
                              : Percent(limit) + " am Limit");
        }
        AppendF(svg, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\">",
                left + kLabel + hour * kCell, top, kCell - 1, kCell - 1, fill.c_str());
        svg += "<title>" + title + "</title></rect>";
      }
      svg += "\n";
      // The frame is drawn only on rows whose bit is set in `working.days` (bit 0 for the first
      // row). It also needs the working time to end after it starts within the day, so a period
      // crossing midnight gets no frame here. Minutes scale to one cell per 60.
      if ((working.days >> day & 1) != 0 && working.to_minute > working.from_minute) {
        AppendF(svg,
                "<rect class=\"worktime\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
                "height=\"%.1f\"/>\n",
                left + kLabel + working.from_minute * kCell / 60 - 0.5, top - 0.5,
                (working.to_minute - working.from_minute) * kCell / 60, kCell);
      }
    }
  }
  svg += "</svg>\n";
  return svg;
}

// Draws a duration curve: In-Use values from highest to lowest, each held across the share of time
// its count stands for, with the seats as a horizontal line.
std::string RenderDurationSvg(const ValueCounts& by_minutes, std::uint32_t seats,
                              double unknown_share) {
  constexpr double kDurationHeight = 260;
  constexpr double kPlot = kDurationHeight - kTop - kBottom;
  const auto values = by_minutes.Values();
  // back() holds the highest value, which the reverse walk below also relies on. The axis covers
  // at least the seats.
  const std::uint64_t highest =
      std::max<std::uint64_t>(seats, values.empty() ? 0 : values.back().first);
  const ValueAxis axis(highest);
  // At least 1, so the shares below never divide by zero.
  const double sum = static_cast<double>(std::max<std::uint64_t>(by_minutes.Sum(), 1));
  const auto x = [&](double share) { return kLeft + share * kPlotWidth; };
  const auto y = [&](double value) {
    return kTop + kPlot - value * kPlot / static_cast<double>(axis.top);
  };
  std::string svg;
  AppendF(svg,
          "<svg class=\"chart duration\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
          "xmlns=\"http://www.w3.org/2000/svg\">\n",
          kWidth, kDurationHeight);
  AppendValueGrid(svg, axis, kLeft, kPlotWidth,
                  [&](std::uint64_t v) { return y(static_cast<double>(v)); });
  AppendUnit(svg, kTop + kPlot / 2);
  for (int percent = 0; percent <= 100; percent += 10) {
    AppendF(svg, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
            x(percent / 100.0), kTop, x(percent / 100.0), kTop + kPlot);
    AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\">%d %%</text>\n", x(percent / 100.0),
            kTop + kPlot + 18, percent);
  }
  AppendF(svg, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\">Anteil der Zeit</text>\n",
          kLeft + kPlotWidth / 2, kTop + kPlot + 34);
  // Highest value first: the curve steps down as the share of time grows.
  if (!values.empty()) {
    std::string path;
    double share = 0;
    // Starts at the top-left at the highest value. For each value, highest first, the path goes
    // vertically to its level and then right by its share. For example, counts of 30 at value 5
    // and 10 at value 3, out of 40, step at 5 until 75 % and at 3 until 100 %.
    AppendF(path, "M%.1f %.1f", x(0), y(values.back().first));
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      AppendF(path, "V%.1f", y(it->first));
      share += static_cast<double>(it->second) / sum;
      AppendF(path, "H%.1f", x(share));
    }
    // Closes the area down to zero, back along the bottom to the left edge and up to the starting
    // point.
    AppendF(path, "V%.1fH%.1fV%.1fZ", y(0), x(0), y(values.back().first));
    svg += "<path class=\"curve\" d=\"" + path + "\"/>\n";
  }
  if (unknown_share > 0) {
    // Above the seats, for the time at the limit, nobody counted the users
    // who were turned away.
    const double top = std::max<double>(seats, values.empty() ? 0 : values.back().first);
    AppendF(svg, "<rect class=\"unknown\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
            x(0), kTop, std::max(x(unknown_share) - x(0), 2.0), y(top) - kTop);
    AppendF(svg, "<text class=\"unknownlabel\" x=\"%.1f\" y=\"%.1f\">%s</text>\n", x(0) + 6,
            kTop + 14,
            "Bedarf \xC3\xBC"
            "ber dem Limit unbekannt (abgewiesene Nutzer z\xC3\xA4hlt kein Bericht)");
  }
  // The seats line runs across the whole plot and is drawn after the curve, so it lies on top of
  // it.
  AppendF(svg, "<path class=\"total\" d=\"M%.1f %.1fH%.1f\"/>\n", x(0), y(seats), x(1));
  AppendF(svg, "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
          kLeft, kTop, kPlotWidth, kPlot);
  svg += "</svg>\n";
  return svg;
}

}  // namespace keldrun::usage
