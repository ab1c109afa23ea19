/*
 * Holds shared helpers for the report page and the function that puts the page together. The small
 * text helpers in page turn raw names and numbers into escaped HTML fragments, and the section
 * appenders reuse them. A PageView is built once per page and decides which features get a row in
 * the decision table and which get a section of their own. Every appender reads that same view.
 * RenderPage writes the head with the inline style, then calls the appenders in a fixed order,
 * which is the order of the page, and ends with the feature sections.
 */
#include "usage/render/html_page.h"

#include <algorithm>

#include "usage/number_format.h"
#include "usage/render/page_parts.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace page {
namespace {

// The whole style sheet, inlined into the head so the page loads nothing from elsewhere. Its class
// names are the ones the appenders write, and the .v- rules pair with the class that VerdictBadge
// builds from VerdictKey.
constexpr std::string_view kStyle = R"(
body{font-family:"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:#222;max-width:1200px;margin:0 auto;padding:12px 20px 40px;line-height:1.35}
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
.lead{margin:.2em 0 .6em}
table.decision{width:100%;font-size:.86em}
table.decision th{border-bottom:1px solid #999;font-weight:600;vertical-align:bottom;padding:2px 6px 2px 0}
table.decision td{border-bottom:1px solid #e4e4e4;padding:3px 6px 3px 0;overflow-wrap:anywhere}
table.decision td small{display:block;color:#777;font-size:.85em}
table.decision td.num,table.decision td small{white-space:nowrap}
table.decision th.group{text-align:center;border-bottom:1px solid #ccc}
table.decision td.verdict{min-width:10em}
.v{display:inline-block;padding:1px 6px;border-radius:3px;font-weight:600;white-space:nowrap}
.v-tight{background:#f8d0d0;color:#8a0000}
.v-oversized{background:#fde9c4;color:#6b4500}
.v-fitting{background:#d6ecd2;color:#1d5a16}
.v-no_data{background:#eee;color:#555}
.v-too_little_data{background:#e4e4f2;color:#33335a}
table.decision th.num{white-space:nowrap}
.counts{font-weight:600;margin:.3em 0}
.glance{background:#f4f6fa;border-left:4px solid #36c;padding:.2em 1em;margin:.5em 0}.glance ul{margin:.4em 0;padding-left:1.2em}
.workband{fill:#edf2fa}
.limitband{fill:#f6f6f6;stroke:#bbb;stroke-width:.5}
.bandlabel{font-size:9px;fill:#666;text-anchor:end}
.unknown{fill:#f8e6e6;stroke:#c00000;stroke-width:1;stroke-dasharray:2 2}
.unknownlabel{font-size:11px;fill:#8a0000}
.rest{font-size:.9em}
.reason{font-size:.92em}
.mean{fill:#c5d3ea;stroke:none}
.limitday{fill:#e07020}
.curve{fill:#c5d3ea;stroke:#1f3b73;stroke-width:1.6}
.worktime{fill:none;stroke:#222;stroke-width:1}
.panel{font-size:12px;fill:#222}
.unit{font-size:11px;fill:#444;text-anchor:middle}
details{margin:.4em 0}
nav.features{font-size:.9em;margin:.6em 0}
nav.features a{margin-right:10px;white-space:nowrap}
h3{font-size:1em;margin:1em 0 .2em}
.model{border-left:4px solid #8a6bb8;background:#f7f4fb;padding:2px 12px 6px;margin:1em 0}
@media print{body{max-width:none;padding:0;font-size:10pt}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}.notes{break-inside:avoid}}
)";

}  // namespace

// Converts to UTF-8 before escaping, so the escaped text matches the charset the page declares.
std::string Text(std::string_view raw) { return EscapeHtml(ToUtf8(raw)); }

// An empty location gets a fixed label instead of an empty cell. That label is a literal and goes
// in unescaped; every other name is escaped through Text.
std::string LocationName(const std::string& name) {
  return name.empty() ? std::string(
                            "(leer: alle \xC3\xBC"
                            "brigen Rechner)")
                      : Text(name);
}

// Shows one decimal below ten hours and none from ten up: 9.5 keeps its decimal, while 12.3 is
// shown without one.
std::string Hours(double hours) {
  return hours >= 10 ? Decimal(hours, 0) + " h" : Decimal(hours, 1) + " h";
}

// Appended rather than "f" + ...: GCC 12 warns falsely (-Wrestrict) about the
// inlined operator+ of a literal and a temporary string.
std::string Anchor(std::size_t index) { return std::string("f").append(std::to_string(index)); }

std::string VerdictBadge(const Decision& d) {
  return std::string("<span class=\"v v-") + VerdictKey(d.verdict) + "\">" +
         VerdictName(d.verdict) + "</span>";
}

// A censored percentile is a floor: "≥ N".
std::string Needed(std::uint32_t value, std::uint64_t samples, bool censored) {
  // With no samples there is no percentile, so a fixed placeholder stands in rather than a 0 that
  // would read as no licenses needed.
  if (samples == 0) return "\xE2\x80\x93";
  return censored ? "\xE2\x89\xA5 " + std::to_string(value) : std::to_string(value);
}

// Appended for the same false -Wrestrict as Anchor.
std::string Signed(double value, int digits) {
  // Only positive values get an explicit +; zero gets none.
  return std::string(value > 0 ? "+" : "").append(Decimal(value, digits));
}

// Only tight and oversized verdicts count here. On a summed-up page, features with any other
// verdict get neither a row nor a section.
bool NeedsDecision(const Decision& d) {
  return d.verdict == Verdict::kTight || d.verdict == Verdict::kOversized;
}

// everything holds when the feature count is within all_details_up_to (100 by default), and then
// every feature gets a row and a section. Otherwise only features that need a decision qualify,
// and rows and sections are capped separately. With the defaults, the first 200 of them get rows
// and the first 50 also get sections. several_sources counts every source, pools included.
PageView::PageView(const ReportResult& result, const PageLimits& limits)
    : result(result),
      usage(*result.usage),
      limits(limits),
      everything(result.features.size() <= limits.all_details_up_to),
      several_sources(result.usage->sources().size() > 1) {
  // Walking result.features in its own order means the caps keep the earliest features of that
  // order.
  for (const FeatureResult& f : result.features) {
    if (everything) {
      rows.push_back(&f);
      sections.insert(f.index);
    } else if (NeedsDecision(f.decision)) {
      if (rows.size() < limits.most_rows) rows.push_back(&f);
      if (sections.size() < limits.most_sections) sections.insert(f.index);
    }
  }
}

}  // namespace page

// Replaces the five characters one by one. Every other byte, UTF-8 sequences included, is copied
// unchanged, so the output is at least as long as the input.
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

std::string RenderPage(const ReportResult& result, const PageLimits& limits) {
  using namespace page;
  const PageView view(result, limits);
  std::string names;
  for (const SourceUsage& source : view.usage.sources()) {
    // Pools are left out of the title; the other source names are escaped and joined with commas.
    if (!source.pool) names += (names.empty() ? "" : ", ") + Text(source.name);
  }
  std::string html;
  // Reserves 256 KiB up front so the many appends below rarely reallocate.
  html.reserve(256 * 1024);
  html +=
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>Lizenznutzung \xE2\x80\x93 " +
      names + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  AppendFirstLines(html, view);
  AppendDecisionTable(html, view);
  // The rest list is only needed when the decision table left features out.
  if (!view.everything) AppendRest(html, view);
  AppendNotes(html, view);
  AppendSources(html, view);
  AppendPools(html, view);
  AppendLocations(html, view);
  // The chargeback appears only when the result carries money results.
  if (result.money) AppendChargeback(html, *result.money);
  // In the order of the files, or, when summed up, of the decision table.
  std::vector<const FeatureResult*> shown;
  for (const FeatureResult& f : result.features) {
    if (view.HasSection(f.index)) shown.push_back(&f);
  }
  // When everything is shown, the sections follow the features' index order. Otherwise they keep
  // the order of result.features, which is also the order the decision table's rows were taken in.
  if (view.everything) {
    std::sort(shown.begin(), shown.end(),
              [](const FeatureResult* a, const FeatureResult* b) { return a->index < b->index; });
  }
  for (const FeatureResult* f : shown) AppendFeature(html, view, *f);
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace keldrun::usage
