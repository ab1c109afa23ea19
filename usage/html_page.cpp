#include "usage/html_page.h"

#include <algorithm>
#include <cstdio>

#include "base/append_format.h"
#include "base/utf8.h"
#include "usage/usage_chart.h"
#include "usage/usage_summary.h"

namespace keldrun::usage {
namespace {

constexpr std::string_view kStyle = R"(
body{font-family:"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:#222;max-width:1000px;margin:0 auto;padding:12px 20px 40px;line-height:1.35}
h1{font-size:1.5em;margin:.4em 0}
h2{font-size:1.2em;margin:1.4em 0 .3em;border-bottom:1px solid #ccc;padding-bottom:2px}
table{border-collapse:collapse;margin:.3em 0}
th,td{padding:2px 10px 2px 0;text-align:left;vertical-align:top}
td.num,th.num{text-align:right}
.overview th{font-weight:600;padding-right:16px}
.notes{background:#fff6e0;border:1px solid #e8c36a;padding:6px 12px;margin:.8em 0}
.notes li{margin:.2em 0}
.feature{break-inside:avoid;page-break-inside:avoid}
.figures{display:flex;flex-wrap:wrap;gap:8px 48px}
.legend{font-size:.9em;margin:.2em 0 .4em}
.legend span{margin-right:14px;white-space:nowrap}
.swatch{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:-1px;border:1px solid #888}
.line{display:inline-block;width:18px;height:0;margin-right:4px;vertical-align:3px}
svg.chart{display:block;width:100%;height:auto}
.grid{stroke:#e4e4e4;stroke-width:1}
.frame{fill:none;stroke:#999;stroke-width:1}
.xlabel{font-size:11px;fill:#444;text-anchor:middle}
.ylabel{font-size:11px;fill:#444;text-anchor:end}
.stack{stroke:none}
.total{fill:none;stroke:#c00000;stroke-width:1.6;stroke-dasharray:6 3}
.inuse{fill:none;stroke:#1f3b73;stroke-width:1.6}
.peak,.inuse-dot{fill:#1f3b73}
.muted{color:#666;font-size:.9em}
@media print{body{max-width:none;padding:0;font-size:10pt}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}.notes{break-inside:avoid}}
)";

std::string Text(std::string_view raw) { return EscapeHtml(ToUtf8(raw)); }

// German decimal: "3,4".
std::string Decimal(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  std::string result = text;
  std::replace(result.begin(), result.end(), '.', ',');
  return result;
}

std::string Percent(double share) { return Decimal(share * 100, 1) + " %"; }

std::string LocationName(const std::string& name) {
  return name.empty() ? std::string(
                            "(leer: alle \xC3\xBC"
                            "brigen Rechner)")
                      : Text(name);
}

void AppendOverview(std::string& html, const Statistics& statistics, const Overview& overview,
                    const PageOptions& options) {
  html += "<table class=\"overview\">\n";
  html += "<tr><th>Statistikdatei</th><td>" + Text(options.sourceName) + "</td></tr>\n";
  if (options.from || options.to) {
    html += "<tr><th>Gew\xC3\xA4hlter Zeitraum</th><td>" +
            (options.from ? FormatMinute(*options.from) : std::string("Anfang")) +
            " \xE2\x80\x93 " + (options.to ? FormatMinute(*options.to) : std::string("Ende")) +
            "</td></tr>\n";
  }
  if (overview.first) {
    html += "<tr><th>Berichte von \xE2\x80\x93 bis</th><td>" + FormatMinute(*overview.first) +
            " \xE2\x80\x93 " + FormatMinute(*overview.last) + " (" +
            FormatDuration(*overview.last - *overview.first) + ")</td></tr>\n";
  }
  AppendF(html, "<tr><th>Berichte</th><td>%zu</td></tr>\n", overview.reports);
  AppendF(html, "<tr><th>L\xC3\xA4ufe des Sammlers (Kopfzeilen)</th><td>%zu</td></tr>\n",
          statistics.runs);
  html +=
      "<tr><th>L\xC3\xBC"
      "cken (\xC3\xBC"
      "ber eine Stunde ohne Bericht)</th><td>";
  if (overview.gaps.empty()) {
    html += "keine";
  } else {
    AppendF(html, "%zu, zusammen ", overview.gaps.size());
    html += FormatDuration(overview.minutesInGaps);
    std::vector<Gap> longest = overview.gaps;
    std::stable_sort(longest.begin(), longest.end(),
                     [](const Gap& a, const Gap& b) { return a.to - a.from > b.to - b.from; });
    if (longest.size() > 5) longest.resize(5);
    html += longest.size() < overview.gaps.size() ? "; die l\xC3\xA4ngsten:" : ":";
    html += "<br>";
    for (const Gap& gap : longest) {
      html += FormatMinute(gap.from) + " \xE2\x80\x93 " + FormatMinute(gap.to) + " (" +
              FormatDuration(gap.to - gap.from) + ")<br>";
    }
  }
  html += "</td></tr>\n</table>\n";
}

void AppendFeature(std::string& html, const Statistics& statistics, const FeatureSeries& series,
                   const Overview& overview, const PageOptions& options) {
  const FeatureSummary summary = SummariseFeature(series, statistics.locations);
  html += "<section class=\"feature\">\n<h2>" + Text(series.name) + "</h2>\n";
  if (summary.reports == 0) {
    html += "<p class=\"muted\">Keine Berichte mit diesem Feature im Zeitraum.</p>\n</section>\n";
    return;
  }
  if (summary.counted == 0) {
    AppendF(html,
            "<p class=\"muted\">Keiner der %zu Berichte enth\xC3\xA4lt Werte f\xC3\xBCr dieses "
            "Feature.</p>\n</section>\n",
            summary.reports);
    return;
  }

  // Only the locations that ever had users get a stack.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < summary.locations.size(); ++i) {
    if (summary.locations[i].users > 0) shown.push_back(i);
  }
  FeatureSeries drawn = series;
  const std::size_t stride = statistics.locations.size();
  drawn.users.clear();
  for (std::size_t r = 0; r < series.minute.size(); ++r) {
    for (const std::size_t i : shown) drawn.users.push_back(series.users[r * stride + i]);
  }
  std::vector<std::string> names;
  for (const std::size_t i : shown) names.push_back(LocationName(statistics.locations[i]));

  html +=
      "<div class=\"legend\"><span><i class=\"line\" style=\"border-top:2px solid "
      "#1f3b73\"></i>In-Use</span>"
      "<span><i class=\"line\" style=\"border-top:2px dashed #c00000\"></i>Total</span>";
  for (std::size_t s = 0; s < shown.size(); ++s) {
    html += std::string("<span><i class=\"swatch\" style=\"background:")
                .append(LocationColour(s))
                .append("\"></i>") +
            names[s] + "</span>";
  }
  html += "</div>\n";
  const Minute from = *overview.first, to = *overview.last;
  html += RenderChartSvg(ThinSeries(drawn, shown.size(), from, to, options.chartColumns), names,
                         from, to);
  html +=
      "<p class=\"muted\">Gestapelt: Nutzer je Standort. Bei vielen Berichten zeigt jeder "
      "Bildpunkt den "
      "h\xC3\xB6"
      "chsten Wert seines Zeitabschnitts; der Punkt markiert den H\xC3\xB6"
      "chststand.</p>\n";

  html += "<div class=\"figures\">\n<table>\n";
  html +=
      "<tr><th>H\xC3\xB6"
      "chststand In-Use</th><td>" +
      std::to_string(summary.peakInUse) + " am " + FormatMinute(summary.peakFirst);
  if (summary.peakReports > 1) {
    AppendF(html, " (in %zu Berichten, zuletzt ", summary.peakReports);
    html += FormatMinute(summary.peakLast) + ")";
  }
  html += "</td></tr>\n";
  html +=
      "<tr><th>Durchschnitt In-Use</th><td>" + Decimal(summary.averageInUse, 1) + "</td></tr>\n";
  html += "<tr><th>Total</th><td>" + std::to_string(summary.minTotal);
  if (summary.maxTotal != summary.minTotal)
    html += " \xE2\x80\x93 " + std::to_string(summary.maxTotal);
  html += "</td></tr>\n";
  html += "<tr><th>Am Limit (In-Use \xE2\x89\xA5 Total)</th><td>" + Percent(summary.atLimitShare);
  AppendF(html, " der Berichte (%zu von %zu)</td></tr>\n", summary.atLimit, summary.counted);
  AppendF(html, "<tr><th>Berichte</th><td>%zu mit Werten", summary.counted);
  if (summary.noHeading > 0) AppendF(html, ", %zu ohne Abschnitt im Bericht", summary.noHeading);
  if (summary.unreadable > 0) AppendF(html, ", %zu nicht lesbar", summary.unreadable);
  html += "</td></tr>\n</table>\n";

  if (!summary.locations.empty()) {
    html +=
        "<table>\n<tr><th>Standort</th><th class=\"num\">Nutzer (Summe \xC3\xBC"
        "ber die Berichte)</th>"
        "<th class=\"num\">Anteil</th></tr>\n";
    for (const LocationShare& location : summary.locations) {
      html += "<tr><td>" + LocationName(location.name) + "</td><td class=\"num\">" +
              std::to_string(location.users) + "</td><td class=\"num\">" + Percent(location.share) +
              "</td></tr>\n";
    }
    html += "</table>\n";
  }
  html += "</div>\n</section>\n";
}

}  // namespace

std::string FormatLineNumbers(const std::vector<std::size_t>& lines, std::size_t maxRanges) {
  std::string text;
  std::size_t ranges = 0;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
    if (ranges == maxRanges) {
      AppendF(text, " \xE2\x80\xA6 und %zu weitere Zeilen", lines.size() - i);
      break;
    }
    if (ranges > 0) text += ", ";
    text += std::to_string(lines[i]);
    if (j > i) text += "\xE2\x80\x93" + std::to_string(lines[j]);
    ++ranges;
    i = j + 1;
  }
  return text;
}

std::vector<std::string> ProblemMessages(const Statistics& statistics) {
  std::vector<std::string> messages;
  for (const LineProblem& problem : statistics.problems) {
    messages.push_back(ToUtf8(problem.reason) +
                       (problem.lines.size() == 1 ? ": Zeile " : ": Zeilen ") +
                       FormatLineNumbers(problem.lines, 20));
  }
  if (statistics.partialLastLine > 0) {
    messages.push_back(
        "Zeile " + std::to_string(statistics.partialLastLine) +
        " hat noch kein Zeilenende (wird vermutlich gerade geschrieben) und wurde nicht gelesen");
  }
  return messages;
}

std::string ToUtf8(std::string_view text) {
  // Characters 0x80-0x9F of Windows-1252; the five unused codes become U+FFFD.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    const char32_t code = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RenderPage(const Statistics& statistics, const PageOptions& options) {
  const Overview overview = SummariseReports(statistics.reports);
  std::string html;
  html.reserve(256 * 1024);
  html +=
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>Lizenznutzung \xE2\x80\x93 " +
      Text(options.sourceName) + "</title>\n<style>" + std::string(kStyle) +
      "</style>\n</head>\n<body>\n";
  html += "<h1>Lizenznutzung</h1>\n";
  AppendOverview(html, statistics, overview, options);

  const std::vector<std::string> notes = ProblemMessages(statistics);
  if (!notes.empty()) {
    html += "<div class=\"notes\"><strong>Hinweise zur Statistikdatei</strong>\n<ul>\n";
    for (const std::string& note : notes) html += "<li>" + EscapeHtml(note) + "</li>\n";
    html += "</ul></div>\n";
  }
  if (overview.reports == 0) {
    html += "<p>Keine auswertbaren Berichte" +
            std::string(options.from || options.to ? " im gew\xC3\xA4hlten Zeitraum" : "") +
            ".</p>\n";
  } else {
    for (const FeatureSeries& series : statistics.features)
      AppendFeature(html, statistics, series, overview, options);
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace keldrun::usage
