/*
 * Renders the whole German report as one HTML string with its stylesheet inlined: the lead with
 * range and sources, counts per verdict, an at-a-glance box, the decision table, notes on the
 * statistics files, sources, pools, locations, chargeback and one section per feature. RenderPage
 * decides all features once and passes the decisions down. Forecasts and loss models are computed
 * again wherever they are shown. Up to kAllDetailsUpTo features every one gets a row and a
 * section. Beyond that only tight and oversized features get them, up to capped counts, and
 * AppendRest names the rest. Names read from the files pass through Text.
 */
#include "usage/html_page.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/append_format.h"
#include "usage/forecast.h"
#include "usage/loss_model.h"
#include "usage/number_format.h"
#include "usage/problem_messages.h"
#include "usage/text_encoding.h"
#include "usage/usage_chart.h"

namespace keldrun::usage {
namespace {

// Inlined in the head so the page is a single file. The v-* classes are chosen by VerdictBadge
// from VerdictKey, and the print rules keep background colours and keep feature sections whole.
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
table.decision{width:100%;font-size:.92em}
table.decision th{border-bottom:1px solid #999;font-weight:600;vertical-align:bottom}
table.decision td{border-bottom:1px solid #e4e4e4;padding:3px 8px 3px 0}
table.decision td small{display:block;color:#777;font-size:.85em}
table.decision td.num,table.decision td small,td.trend{white-space:nowrap}
table.decision th.group{text-align:center;border-bottom:1px solid #ccc}
table.decision td.verdict{min-width:12em}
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

// Converts to UTF-8 first and escapes after, so the escaping works on the converted text.
std::string Text(std::string_view raw) { return EscapeHtml(ToUtf8(raw)); }

// An empty location name gets a fixed German label instead of an empty cell; other names are
// converted and escaped.
std::string LocationName(const std::string& name) {
  return name.empty() ? std::string(
                            "(leer: alle \xC3\xBC"
                            "brigen Rechner)")
                      : Text(name);
}

// Ten hours or more have no decimals, fewer have one. Examples: 12.4 gives "12 h", 3.26 gives "3,3
// h".
std::string Hours(double hours) {
  return hours >= 10 ? Decimal(hours, 0) + " h" : Decimal(hours, 1) + " h";
}

// Appended rather than "f" + ...: GCC 12 warns falsely (-Wrestrict) about the
// inlined operator+ of a literal and a temporary string.
std::string Anchor(std::size_t index) { return std::string("f").append(std::to_string(index)); }

// The class v-<key> picks the badge colours from the stylesheet. VerdictName returns fixed
// literals, so the text goes in unescaped.
std::string VerdictBadge(const Decision& d) {
  return std::string("<span class=\"v v-") + VerdictKey(d.verdict) + "\">" +
         VerdictName(d.verdict) + "</span>";
}

// An unknown trend shows a dash. Otherwise an arrow chosen by direction comes first, then the
// earlier and recent shares. Example: direction 1 with 0.05 and 0.062 gives the arrow, then 5,0 %
// and 6,2 %.
std::string TrendText(const Trend& trend) {
  if (!trend.known) return "\xE2\x80\x93";
  const char* arrow = trend.direction > 0   ? "\xE2\x86\x97 "
                      : trend.direction < 0 ? "\xE2\x86\x98 "
                                            : "\xE2\x86\x92 ";
  return arrow + Percent(trend.earlier) + " \xE2\x86\x92 " + Percent(trend.recent);
}

// A cell with the working time's value and the whole range's below it.
std::string Both(const std::string& work, const std::string& all) {
  // Used for every figure column of the decision table, so the working time always sits on top and
  // the whole range in a small line below.
  return "<td class=\"num\">" + work + "<small>ges. " + all + "</small></td>";
}

// A censored percentile is a floor: "≥ N".
std::string Needed(std::uint32_t value, std::uint64_t samples, bool censored) {
  // Without samples there is no percentile, so the cell gets a dash.
  if (samples == 0) return "\xE2\x80\x93";
  return censored ? "\xE2\x89\xA5 " + std::to_string(value) : std::to_string(value);
}

// The forecast: monthly figures and a straight line through them. Its words
// say how the line is drawn and that it is no promise.
std::string Signed(double value, int digits) {
  // Only positive values get a '+'. Example with 2 digits: 0.5 gives "+0,50" and -0.5 gives
  // "-0,50".
  return (value > 0 ? "+" : "") + Decimal(value, digits);
}

// One sentence chosen by fc.no_trend: too few counted months, a slope within noise (or all months
// equal), or the fitted line and where it meets today's seats. In the kNone case fc.trend is
// dereferenced, so it must be set then.
std::string TrendSentence(const Forecast& fc) {
  switch (fc.no_trend) {
    case NoTrend::kTooFewMonths: {
      std::size_t counted = 0;
      // Counts only the months flagged counted. Example: 2 counted of 5 gives "2 Monate" against
      // kMinTrendMonths.
      for (const MonthFigure& m : fc.months) counted += m.counted ? 1 : 0;
      return "Kein Trend: " + std::to_string(counted) + (counted == 1 ? " Monat" : " Monate") +
             " mit genug Daten, n\xC3\xB6tig sind " + std::to_string(kMinTrendMonths) + ".";
    }
    case NoTrend::kWithinNoise: {
      const TrendLine& line = fc.fit;
      // Zero residual and zero slope means every counted month had the same value, and that case
      // gets its own wording instead of the standard-error comparison.
      if (line.residual == 0 && line.per_month == 0)
        return "Kein Trend: alle " + std::to_string(line.months) +
               " gez\xC3\xA4hlten Monate zeigen denselben Wert.";
      return "Kein Trend: die Steigung der Monatswerte (" + Signed(line.per_month, 2) +
             " je Monat) ist kleiner als zweimal ihr Standardfehler (" +
             Decimal(line.slope_error, 2) + ").";
    }
    case NoTrend::kNone:
      break;
  }
  const TrendLine& line = *fc.trend;
  std::string text = "Trend der monatlichen 95-%-Werte: " + Signed(line.per_month, 2) +
                     " Lizenzen je Monat (Standardfehler " + Decimal(line.slope_error, 2) +
                     ", aus " + std::to_string(line.months) + " Monaten). ";
  // Without seats (Total 0) there is nothing to reach.
  if (fc.seats == 0) return text;
  const std::string seats = std::to_string(fc.seats) + " Lizenzen (heute)";
  // The month of the last figure, compared with the month in which the line reaches the seats;
  // fc.months must not be empty here.
  const std::int64_t last = fc.months.back().month;
  // Checked in order: a falling line, a rising line that misses the seats within kHorizonMonths
  // (shown as whole years, since /12 truncates), a line that already reached them by the last data
  // month, and one that reaches them later.
  if (line.per_month < 0) {
    text += "Die Gerade f\xC3\xA4llt.";
  } else if (!line.reaches_seats) {
    text += "Die Gerade erreicht die " + seats + " nicht in den " +
            std::to_string(kHorizonMonths / 12) + " Jahren nach den Daten.";
  } else if (*line.reaches_seats <= last) {
    text += "Die Gerade liegt seit " + FormatMonth(*line.reaches_seats) + " bei den " + seats + ".";
  } else {
    text += "Die Gerade erreicht die " + seats + " im " + FormatMonth(*line.reaches_seats) + ".";
  }
  return text;
}

// Empty without a renewal date. Otherwise the date as DD.MM.YYYY, followed by the projection with
// its band, by no trend, or by a note that the date is not after the data.
std::string RenewalSentence(const Forecast& fc) {
  if (!fc.renewal) return "";
  const RenewalForecast& r = *fc.renewal;
  const CivilDate date = DateOf(r.date);
  char day[16];
  std::snprintf(day, sizeof day, "%02d.%02d.%04d", date.day, date.month, date.year);
  std::string text = "Zur Verl\xC3\xA4ngerung am " + std::string(day);
  switch (r.outcome) {
    case RenewalForecast::Outcome::kProjected:
      return text + " erwartet die Gerade f\xC3\xBCr " + FormatMonth(r.month) +
             " einen 95-%-Wert von " + Decimal(r.expected, 1) + " (Band " + Decimal(r.low, 1) +
             "\xE2\x80\x93" + Decimal(r.high, 1) + ") bei " + std::to_string(fc.seats) +
             " Lizenzen heute.";
    case RenewalForecast::Outcome::kNoTrend:
      return text + ": kein Trend, also keine Vorhersage.";
    case RenewalForecast::Outcome::kNotAfterData:
      break;
  }
  return text + ": liegt nicht nach dem letzten Monat der Daten, keine Vorhersage.";
}

// The decision table's short line; empty when there is neither a trend nor
// a renewal date.
std::string ForecastLine(const Forecast& fc) {
  // Joins the trend part and the renewal part with "; ". Either part alone gives no separator, and
  // neither gives an empty line, which the table leaves out.
  std::string line;
  if (fc.trend) {
    line = "Trend 95 %: " + Signed(fc.trend->per_month, 2) + " je Monat";
    // The month of reaching the seats is shown only for a rising line; a falling line may also
    // carry a reaches_seats month.
    if (fc.trend->reaches_seats && fc.trend->per_month > 0)
      line +=
          ", " + std::to_string(fc.seats) + " erreicht " + FormatMonth(*fc.trend->reaches_seats);
  }
  if (fc.renewal) {
    if (!line.empty()) line += "; ";
    const RenewalForecast& r = *fc.renewal;
    line += "zur Verl\xC3\xA4ngerung " + FormatMonth(r.month) + ": ";
    switch (r.outcome) {
      case RenewalForecast::Outcome::kProjected:
        line += Decimal(r.expected, 1) + " (" + Decimal(r.low, 1) + "\xE2\x80\x93" +
                Decimal(r.high, 1) + ")";
        break;
      case RenewalForecast::Outcome::kNoTrend:
        line += "kein Trend";
        break;
      case RenewalForecast::Outcome::kNotAfterData:
        line += "im Zeitraum der Daten";
        break;
    }
  }
  return line;
}

// Nothing without monthly figures. Otherwise it writes the trend sentence, a censoring note, the
// renewal sentence, a table of months and the method text.
void AppendForecast(std::string& html, const Forecast& fc) {
  if (fc.months.empty()) return;
  const char* stretch = fc.on_work ? "der Arbeitszeit" : "der Zeit";
  html += "<h3>Monatswerte und Trend</h3>\n<p>" + EscapeHtml(TrendSentence(fc));
  // Counted months at the limit make the 95 % value only a lower bound, so the rise may be
  // understated; singular and plural follow the count.
  if (fc.censored_counted > 0) {
    html +=
        " " + std::to_string(fc.censored_counted) +
        (fc.censored_counted == 1 ? " Monat war" : " Monate waren") +
        " am Limit: dort ist der Wert eine Untergrenze, der Bedarf und sein Anstieg k\xC3\xB6nnen "
        "gr\xC3\xB6\xC3\x9F"
        "er sein.";
  }
  if (fc.renewal) html += "<br>" + EscapeHtml(RenewalSentence(fc));
  html += "</p>\n";
  // Up to 13 months the list is open; with 14 or more it starts folded.
  html += std::string("<details") + (fc.months.size() <= 13 ? " open" : "") +
          "><summary>Monatswerte (" + std::to_string(fc.months.size()) +
          (fc.months.size() == 1 ? " Monat" : " Monate") +
          ")</summary>\n<table class=\"whatif\">\n<tr><th>Monat</th><th class=\"num\">95 %</th>"
          "<th class=\"num\">Zeit am Limit</th><th class=\"num\">Abdeckung</th>";
  if (fc.trend) html += "<th class=\"num\">Gerade</th>";
  html += "</tr>\n";
  for (const MonthFigure& m : fc.months) {
    // Months that are not counted stay visible but grey, as the explanation below describes.
    html += std::string("<tr") + (m.counted ? "" : " class=\"muted\"") + "><td>" +
            FormatMonth(m.month) + "</td>";
    // A month without samples gets dashes for its 95 % value and limit share, but its coverage is
    // still printed.
    if (m.samples == 0) {
      html += "<td class=\"num\">\xE2\x80\x93</td><td class=\"num\">\xE2\x80\x93</td>";
    } else {
      html += "<td class=\"num\">" + Needed(m.p95, m.samples, m.p95_censored) +
              "</td><td class=\"num\">" + Percent(m.limit_share) + "</td>";
    }
    html += "<td class=\"num\">" + Percent(m.coverage) + "</td>";
    // With a trend, every month shows the line's value, including the grey months the fit did not
    // use.
    if (fc.trend) html += "<td class=\"num\">" + Decimal(fc.trend->At(m.month), 1) + "</td>";
    html += "</tr>\n";
  }
  html +=
      "</table></details>\n<p class=\"muted\">Je Kalendermonat: der 95-%-Wert der Berichte " +
      std::string(stretch) + " (wie in der Entscheidungstabelle) und der Anteil " + stretch +
      " am Limit. Abdeckung: wie viel " + stretch + " des Monats Berichte abdecken; Monate unter " +
      Percent(kMinMonthCoverage) +
      " (etwa der angebrochene erste und letzte) stehen grau da und z\xC3\xA4hlen nicht. "
      "Trend: eine Gerade durch die Monatswerte nach der Methode der kleinsten Quadrate, "
      "erst ab " +
      std::to_string(kMinTrendMonths) +
      " Monaten und nur, wenn ihre Steigung mindestens zwei Standardfehler von null "
      "entfernt ist. Band: \xC2\xB1 zwei Standardfehler eines Monatswerts um die Gerade. "
      "Eine Gerade durch vergangene Monate beschreibt, wie es war \xE2\x80\x93 kein Versprechen, "
      "wie es wird.</p>\n";
}

// More features than this: the page shows only those that need a decision
// in detail and sums up the rest, so that it stays small.
constexpr std::size_t kAllDetailsUpTo = 100;
// Caps that apply only when the page is summed up: rows in the decision table, feature sections,
// and names per verdict in the rest list.
constexpr std::size_t kMostRows = 200, kMostSections = 50, kMostNames = 300;

// Only tight and oversized features count as needing a decision, and only they are kept in the
// summed-up table.
bool NeedsDecision(const Decision& d) {
  return d.verdict == Verdict::kTight || d.verdict == Verdict::kOversized;
}

// `decisions` are the table's rows; `sections` the indices (into
// usage.features()) of the features with a section to link to.
void AppendDecisionTable(std::string& html, const UsageAggregate& usage,
                         const std::vector<FeatureDecision>& decisions,
                         const std::set<std::size_t>& sections, const PageOptions& options) {
  // Columns before money: Feature, optional Quelle, Total, peak, three percentiles, time at limit,
  // days at limit, trend and verdict, which makes 10 or 11. The empty-row colspan and the sum row
  // rely on that count.
  const bool several_sources = usage.sources().size() > 1;
  html += "<h2 id=\"entscheidung\">Wie viele Lizenzen brauchen wir?</h2>\n";
  // Each first-row header except the percentile group spans both header rows, so the second row
  // holds only the 95/99/100 % headers.
  const std::string single = "<th rowspan=\"2\"";
  html += "<table class=\"decision\">\n<tr>" + single + ">Feature</th>";
  if (several_sources) html += single + ">Quelle</th>";
  html += single + " class=\"num\">Lizenzen<br>(Total)</th>" + single +
          " class=\"num\">Spitze<br>In-Use</th><th colspan=\"3\" class=\"group\">H\xC3\xB6"
          "chstens belegt<br>in \xE2\x80\xA6 der Berichte</th>" +
          single + " class=\"num\">Zeit am Limit</th>" + single +
          " class=\"num\">Tage am<br>Limit</th>" + single + ">Trend am Limit<br>(4 Wochen)</th>" +
          single + ">Urteil</th>";
  const Prices* prices = options.prices;
  if (prices != nullptr) {
    html += single + " class=\"num\">Kosten<br>pro Jahr</th>" + single +
            " class=\"num\">Einsparung<br>pro Jahr</th>";
  }
  html +=
      "</tr>\n<tr><th class=\"num\">95 %</th><th class=\"num\">99 %</th>"
      "<th class=\"num\">100 %</th></tr>\n";
  // Filled by money_cells as rows are written, so the sum row covers only the features in this
  // table.
  std::int64_t cost = 0, saving = 0;
  // The money cells of a row and its closing tag.
  const auto money_cells = [&](const FeatureUsage& f, const Decision& d) {
    // Without prices the row just closes. A pool gets one muted cell over both money columns,
    // since its money sits with the members. An unpriced feature gets a note and a dash and adds
    // nothing to the sums.
    if (prices == nullptr) return std::string("</tr>\n");
    if (f.pool) {
      return std::string(
          "<td colspan=\"2\" class=\"muted\">Pool: bei den Mitgliedern</td></tr>\n");
    }
    const FeatureMoney money = MoneyOf(f, d, *prices);
    if (!money.priced) {
      return std::string(
          "<td class=\"num muted\">kein Preis</td><td class=\"num muted\">\xE2\x80\x93</td>"
          "</tr>\n");
    }
    cost += money.cost;
    saving += money.saving;
    // A saving of zero or less shows a dash instead of an amount.
    return "<td class=\"num\">" + FormatMoney(money.cost, prices->currency) +
           "</td><td class=\"num\">" +
           (money.saving > 0 ? FormatMoney(money.saving, prices->currency)
                             : std::string("\xE2\x80\x93")) +
           "</td></tr>\n";
  };
  for (const FeatureDecision& fd : decisions) {
    const FeatureUsage& f = *fd.feature;
    const Decision& d = fd.decision;
    // Position in usage.features(). The same number forms AppendFeature's anchor and is the key in
    // `sections`.
    const auto index = static_cast<std::size_t>(&f - usage.features().data());
    // Only features with a section get a link, so no link points to a missing anchor.
    html += sections.contains(index)
                ? "<tr><td><a href=\"#" + Anchor(index) + "\">" + Text(f.name) + "</a></td>"
                : "<tr><td>" + Text(f.name) + "</td>";
    if (several_sources) html += "<td>" + Text(usage.sources()[f.source].name) + "</td>";
    // One muted cell spans the eight figure columns, so the verdict and money cells stay in their
    // columns.
    if (f.counted == 0) {
      html += "<td colspan=\"8\" class=\"muted\">keine Werte im Zeitraum</td><td class=\"verdict\">" +
              VerdictBadge(d) + "</td>" + money_cells(f, d);
      continue;
    }
    std::string total = std::to_string(f.last_total);
    // A Total that changed shows its range under the last value. Example: last 20, min 18, max 20
    // gives 20 with 18–20 below.
    if (f.min_total != f.max_total) {
      total += "<small>" + std::to_string(f.min_total) + "\xE2\x80\x93" +
               std::to_string(f.max_total) + "</small>";
    }
    html += "<td class=\"num\">" + total + "</td>";
    html += "<td class=\"num\">" + std::to_string(f.peak) + "</td>";
    html += Both(Needed(d.work.p95, d.work.samples, d.work.p95_censored),
                 Needed(d.all.p95, d.all.samples, d.all.p95_censored));
    html += Both(Needed(d.work.p99, d.work.samples, d.work.p99_censored),
                 Needed(d.all.p99, d.all.samples, d.all.p99_censored));
    html += Both(Needed(d.work.p100, d.work.samples, d.work.p100_censored),
                 Needed(d.all.p100, d.all.samples, d.all.p100_censored));
    html += Both(Hours(d.work.limit_hours) + " (" + Percent(d.work.limit_share) + ")",
                 Hours(d.all.limit_hours) + " (" + Percent(d.all.limit_share) + ")");
    html += Both(std::to_string(d.work.limit_days), std::to_string(d.all.limit_days));
    html += "<td class=\"trend\">" + TrendText(d.trend) + "</td>";
    html += "<td class=\"verdict\">" + VerdictBadge(d) + "<div class=\"reason\">" + EscapeHtml(d.reason) + "</div>";
    // The singular and plural wording follows the count.
    if (d.drop > 0) {
      html += "<div class=\"reason\"><b>" + std::to_string(d.drop) +
              (d.drop == 1 ? " Lizenz kann" : " Lizenzen k\xC3\xB6nnen") + " weg</b></div>";
    }
    if (const std::string what_if = WhatIfLine(d); !what_if.empty())
      html += "<div class=\"reason\">" + EscapeHtml(what_if) + "</div>";
    // Computed again here for the short line; AppendFeature computes the same forecast for the
    // section.
    if (const std::string forecast =
            ForecastLine(ForecastOf(f, d, usage.working(), options.renewal));
        !forecast.empty())
      html += "<div class=\"reason\">" + EscapeHtml(forecast) + "</div>";
    html += "</td>" + money_cells(f, d);
  }
  if (prices != nullptr) {
    // The sum spans all the columns before the two money columns, 11 with the source column and 10
    // without.
    AppendF(html, "<tr class=\"sum\"><th colspan=\"%d\">Summe der Features mit Preis</th>",
            several_sources ? 11 : 10);
    html += "<td class=\"num\"><b>" + FormatMoney(cost, prices->currency) +
            "</b></td><td class=\"num\"><b>" + FormatMoney(saving, prices->currency) +
            "</b></td></tr>\n";
  }
  html += "</table>\n";
  html += "<p class=\"muted\">Oben jeweils die Arbeitszeit (" + usage.working().Describe() +
          "), darunter grau (ges.) der ganze Zeitraum. 95 %, 99 %, 100 %: so viele Lizenzen waren "
          "in diesem Anteil der Berichte h\xC3\xB6"
          "chstens belegt (genaues Perzentil von In-Use). Am Limit: In-Use \xE2\x89\xA5 Total. "
          "<b>\xE2\x89\xA5 N</b>: am Limit, wo weitere Nutzer abgewiesen und nicht gez\xC3\xA4hlt "
          "wurden \xE2\x80\x93 der tats\xC3\xA4"
          "chliche Bedarf ist N oder mehr, wie viel mehr, ist unbekannt.</p>\n";
  html += "<details><summary>Wie das Urteil entsteht</summary>\n<ul>\n";
  html +=
      "<li>Betrachtet wird die Arbeitszeit (liegt keine im Zeitraum: die ganze Zeit); "
      "Lizenzen = Total des letzten Berichts.</li>\n";
  // The explanation reads the same thresholds as the decision, so changing options.thresholds
  // changes the text as well.
  html += "<li><b>zu knapp</b>: mindestens " + Percent(options.thresholds.tight_share) +
          " der Zeit am Limit (In-Use \xE2\x89\xA5 Total). Dann wurden Nutzer vermutlich "
          "abgewiesen.</li>\n";
  html +=
      "<li><b>\xC3\xBC"
      "berdimensioniert</b>: sonst, wenn in 99 % der Berichte h\xC3\xB6"
      "chstens " +
      Percent(1 - options.thresholds.spare_share) +
      " der Lizenzen (abgerundet) gebraucht wurden.</li>\n";
  html += "<li><b>passend</b>: alles andere.</li>\n";
  html += "<li>Lizenzen, die weg k\xC3\xB6nnen (\xC3\xBC"
          "berdimensioniert): behalten werden die wenigsten, von denen in 99 % der Zeit noch " +
          Percent(options.thresholds.spare_share) +
          " frei bleiben (99-%-Wert geteilt durch " +
          Percent(1 - options.thresholds.spare_share) +
          ", aufgerundet, mindestens 1). Die Zeile darunter stammt aus der Tabelle \"Was "
          "w\xC3\xA4re mit N Lizenzen?\" des Features: gemessen, nie \xC3\xBC"
          "ber die heutigen Lizenzen hinaus.</li>\n";
  // min_samples and min_days appear only in this text here; whatever applies them is in DecideAll.
  html += "<li><b>zu wenig Daten</b>: vor allem anderen, wenn weniger als " +
          std::to_string(options.thresholds.min_samples) + " Berichte oder weniger als " +
          std::to_string(options.thresholds.min_days) +
          " Tage mit Berichten in der betrachteten Zeit vorliegen.</li>\n";
  html +=
      "<li>Reihenfolge: zu knapp nach Zeit am Limit, \xC3\xBC"
      "berdimensioniert nach freien Lizenzen (Lizenzen minus 99-%-Wert), je das meiste "
      "zuerst.</li>\n";
  html +=
      "<li>Trend: Anteil der Arbeitszeit am Limit in den letzten vier Wochen gegen die vier "
      "davor; \xE2\x86\x97 ab einem Prozentpunkt mehr, \xE2\x86\x98 ab einem weniger.</li>\n";
  html +=
      "<li>Ein Bericht z\xC3\xA4hlt f\xC3\xBC"
      "r die Minuten seit dem vorigen Bericht derselben Datei (nach einer L\xC3\xBC"
      "cke oder beim ersten: f\xC3\xBCr den letzten regul\xC3\xA4ren Abstand).</li>\n";
  html +=
      "</ul>\nSchwellen \xC3\xA4ndern: --tight-share, --spare-share, --min-days und "
      "--min-reports.</details>\n";
  // Explains the money columns only when they are present.
  if (prices != nullptr) {
    html +=
        "<p class=\"muted\">Kosten pro Jahr: Lizenzen (Total des letzten Berichts) mal Preis "
        "pro Lizenz und Jahr aus der Preisliste. Einsparung: die Lizenzen, die weg "
        "k\xC3\xB6nnen, mal derselbe Preis. Features ohne Preis z\xC3\xA4hlen in keiner "
        "Summe.</p>\n";
  }
}

// One row per statistics file; pools are left out because AppendPools lists them.
void AppendSources(std::string& html, const UsageAggregate& usage) {
  html += "<h2>Statistikdateien</h2>\n<table class=\"overview\">\n";
  for (const SourceUsage& source : usage.sources()) {
    if (source.pool) continue;
    html += "<tr><th>" + Text(source.name) + "</th><td>";
    // The range appears only when the source had a first report. The counts of reports and
    // collector runs follow in every case.
    if (source.first) {
      html += FormatMinute(*source.first) + " \xE2\x80\x93 " + FormatMinute(*source.last);
    }
    AppendF(html, "; %llu Berichte, %zu L\xC3\xA4ufe des Sammlers",
            static_cast<unsigned long long>(source.samples), source.runs);
    if (source.gaps.count > 0) {
      AppendF(html,
              "; %llu L\xC3\xBC"
              "cken (\xC3\xBC"
              "ber eine Stunde ohne Bericht), zusammen ",
              static_cast<unsigned long long>(source.gaps.count));
      html += FormatDuration(source.gaps.minutes);
      // When gaps.longest holds fewer entries than gaps.count, the lead-in says these are the
      // longest.
      html += source.gaps.longest.size() < source.gaps.count ? ", die l\xC3\xA4ngsten: " : ": ";
      bool first = true;
      for (const auto& [from, to] : source.gaps.longest) {
        html += (first ? "" : ", ") + FormatMinute(from) + " \xE2\x80\x93 " + FormatMinute(to) +
                " (" + FormatDuration(to - from) + ")";
        first = false;
      }
    }
    html += "</td></tr>\n";
  }
  html += "</table>\n";
}

// A list of stretches as the gap lists show them: "from – to (duration)",
// the longest first.
std::string Stretches(const GapList& list) {
  std::string text;
  for (const auto& [from, to] : list.longest) {
    text += (text.empty() ? "" : ", ") + FormatMinute(from) + " \xE2\x80\x93 " +
            FormatMinute(to) + " (" + FormatDuration(to - from) + ")";
  }
  return text;
}

// Each pool with its members, linked to their sections where they have one,
// and the minutes in which not every member had a report: those are left out
// of the pool's figures, not counted as zero.
void AppendPools(std::string& html, const UsageAggregate& usage,
                 const std::set<std::size_t>& sections) {
  // Aggregates without pools get no section at all.
  if (usage.pools().empty()) return;
  // Links only to indices that have a section, so no link points to a missing anchor.
  const auto linked = [&](std::size_t index, const std::string& text) {
    return sections.contains(index) ? "<a href=\"#" + Anchor(index) + "\">" + text + "</a>"
                                    : text;
  };
  html +=
      "<h2 id=\"pools\">Pools</h2>\n<p class=\"muted\">Ein Pool fasst dieselben Lizenzen auf "
      "mehreren Servern zu einem Feature zusammen: Total, In-Use und die Nutzer je Standort "
      "(nach Namen) der Berichte derselben Minute werden summiert und wie ein Feature "
      "beurteilt. Eine Minute, in der nicht jedes Mitglied einen Bericht mit Werten hat, "
      "z\xC3\xA4hlt nicht mit (auch nicht als 0) und wird unten gezeigt.</p>\n"
      "<table class=\"overview\">\n";
  // Singular only for exactly 1. Example: 1 gives "1 Minute", 0 gives "0 Minuten".
  const auto count = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  for (const PoolUsage& pool : usage.pools()) {
    // pool.feature is the pool's own index in usage.features(), which makes the pool name link to
    // its section.
    html += "<tr><th>" + linked(pool.feature, Text(pool.name)) + "</th><td>" +
            count(pool.complete, "Minute", "Minuten") + " mit allen Mitgliedern";
    if (pool.incomplete == 0) {
      html += ", keine ohne alle Mitglieder";
    } else {
      const GapList& stretches = pool.incomplete_stretches;
      // The share is incomplete minutes over all the pool's minutes. Example: 30 of 1200 gives 2,5
      // %.
      html += "; <b>" + count(pool.incomplete, "Minute", "Minuten") +
              " ohne alle Mitglieder</b> (" +
              Percent(static_cast<double>(pool.incomplete) / static_cast<double>(pool.minutes)) +
              "), in " + count(stretches.count, "Abschnitt", "Abschnitten") +
              (stretches.longest.size() < stretches.count ? ", die l\xC3\xA4ngsten: " : ": ") +
              Stretches(stretches);
    }
    html += "<ul>";
    for (const PoolMemberUsage& member : pool.members) {
      std::string name = Text(member.feature) + " in " + Text(member.file);
      // Each member is linked by a search of usage.features() for a non-pool feature with the
      // member's name whose source has the member's file name. The first match wins, and without
      // one the name stays plain.
      for (std::size_t f = 0; f < usage.features().size(); ++f) {
        const FeatureUsage& feature = usage.features()[f];
        if (!feature.pool && feature.name == member.feature &&
            usage.sources()[feature.source].name == member.file) {
          name = linked(f, name);
          break;
        }
      }
      html += "<li>" + name + ": " +
              (member.minutes_missing == 0
                   ? std::string("in jeder Minute mit Werten")
                   : "ohne Werte in " + count(member.minutes_missing, "Minute", "Minuten"));
      // Lines of this member that were read but not used are counted here, by reason.
      if (member.lines_outside_window > 0) {
        AppendF(html,
                "; %llu Zeilen zu weit au\xC3\x9F"
                "er der zeitlichen Reihenfolge, nicht verwendet",
                static_cast<unsigned long long>(member.lines_outside_window));
      }
      if (member.lines_same_minute > 0) {
        AppendF(html, "; %llu weitere Zeilen einer schon gelesenen Minute, nicht verwendet",
                static_cast<unsigned long long>(member.lines_same_minute));
      }
      html += "</li>";
    }
    html += "</ul></td></tr>\n";
  }
  html += "</table>\n";
}

// Hours are rounded to whole numbers and shares taken of the sum. Example: 180 and 60 user-minutes
// give 3 and 1 hours, 75,0 % and 25,0 %. A name without a matching entry counts as 0, and a zero
// sum gives 0 % shares.
void AppendLocationTable(std::string& html, const std::vector<std::string>& names,
                         const std::vector<std::uint64_t>& user_minutes) {
  std::uint64_t sum = 0;
  for (const std::uint64_t m : user_minutes) sum += m;
  html +=
      "<table>\n<tr><th>Standort</th><th class=\"num\">Nutzerstunden</th>"
      "<th class=\"num\">Anteil</th></tr>\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // user_minutes may be shorter than names; the missing entries read as 0.
    const std::uint64_t m = i < user_minutes.size() ? user_minutes[i] : 0;
    html += "<tr><td>" + LocationName(names[i]) + "</td><td class=\"num\">" +
            Decimal(static_cast<double>(m) / 60, 0) + "</td><td class=\"num\">" +
            Percent(sum == 0 ? 0 : static_cast<double>(m) / static_cast<double>(sum)) +
            "</td></tr>\n";
  }
  html += "</table>\n";
}

// Who pays what: each location's share of the user-hours of each priced
// feature times that feature's yearly cost, summed.
void AppendChargeback(std::string& html, const Chargeback& chargeback, const Prices& prices) {
  html +=
      "<h2 id=\"kosten\">Wer tr\xC3\xA4gt welche Kosten?</h2>\n<table class=\"overview\">\n"
      "<tr><th>Standort</th><th class=\"num\">Kosten pro Jahr</th><th class=\"num\">Anteil"
      "</th></tr>\n";
  // Walks by_location in its own order. An empty key collects cost that no location used and gets
  // a label instead of a blank.
  for (const auto& [location, location_cost] : chargeback.by_location) {
    html += "<tr><td>" +
            (location.empty() ? std::string("<i>keinem Standort zuzuordnen</i>")
                              : EscapeHtml(location)) +
            "</td><td class=\"num\">" + FormatMoney(location_cost, prices.currency) +
            "</td><td class=\"num\">" +
            Percent(chargeback.total == 0 ? 0
                                          : static_cast<double>(location_cost) /
                                                static_cast<double>(chargeback.total)) +
            "</td></tr>\n";
  }
  html += "<tr class=\"sum\"><th>Summe</th><td class=\"num\"><b>" +
          FormatMoney(chargeback.total, prices.currency) + "</b></td><td></td></tr>\n</table>\n";
  html +=
      "<p class=\"muted\">Je Feature mit Preis: seine Kosten pro Jahr nach dem Anteil jedes "
      "Standorts an seinen Nutzerstunden im Zeitraum, auf den Cent so gerundet, dass die Teile "
      "die Kosten ergeben (gr\xC3\xB6\xC3\x9Fte Reste), dann je Standort summiert. Kosten "
      "eines Features, das kein Standort genutzt hat, sind keinem Standort zuzuordnen. Die "
      "Aufstellung je Standort und Feature schreibt --chargeback-csv.</p>\n";
}

void AppendLocations(std::string& html, const UsageAggregate& usage) {
  html +=
      "<h2>Standorte</h2>\n<p class=\"muted\">Nutzerstunden: Nutzer mal Zeit \xE2\x80\x93 "
      "ein Nutzer, der eine Stunde lang eine Lizenz h\xC3\xA4lt, ist eine Nutzerstunde. Summe "
      "\xC3\xBC"
      "ber alle Features; der Anteil zeigt, welcher Standort wie viel der Nutzung "
      "tr\xC3\xA4gt.</p>\n";
  // One table per non-pool source that has locations. The user-minutes of that source's features
  // are added position by position, and entries beyond the location list are ignored.
  for (std::size_t s = 0; s < usage.sources().size(); ++s) {
    const SourceUsage& source = usage.sources()[s];
    if (source.locations.empty() || source.pool) continue;
    std::vector<std::uint64_t> sum(source.locations.size(), 0);
    for (const FeatureUsage& f : usage.features()) {
      if (f.source != s) continue;
      for (std::size_t i = 0; i < f.user_minutes.size() && i < sum.size(); ++i)
        sum[i] += f.user_minutes[i];
    }
    // A heading per source appears only when there are several sources.
    if (usage.sources().size() > 1) html += "<h3>" + Text(source.name) + "</h3>\n";
    AppendLocationTable(html, source.locations, sum);
  }
}

// The duration curve of `figures` with its caption. Where the feature was at
// its limit, the share of time N licenses were enough is known only for N
// below the In-Use of those samples.
void AppendDuration(std::string& html, const Figures& figures, std::uint32_t seats,
                    const char* stretch) {
  // Total minutes come from the by-minutes histogram, and at_limit is the limit minutes over them,
  // with 0 when there are no minutes.
  const std::uint64_t minutes = figures.by_minutes.Sum();
  const double at_limit =
      minutes == 0 ? 0
                   : static_cast<double>(figures.limit_minutes) / static_cast<double>(minutes);
  html += RenderDurationSvg(figures.by_minutes, seats, at_limit);
  html += std::string("<p class=\"muted\">In-Use der Gr\xC3\xB6\xC3\x9F"
                      "e nach \xC3\xBC"
                      "ber den Anteil der Zeit ") +
          stretch + "; gestrichelt das Total.";
  const auto values = figures.by_minutes.Values();
  // top is the In-Use of the last entry of Values(), used as the highest value listed; it is 0
  // when there are none.
  const std::uint32_t top = values.empty() ? 0 : values.back().first;
  // Shares are known only below the lowest In-Use of any sample at the limit. Without such samples
  // every value up to top is known.
  const std::uint32_t known_up_to =
      figures.limit_samples > 0 ? figures.limit_in_use_low : top + 1;
  if (minutes > 0 && top > 0) {
    html += " Anteil der Zeit, in dem h\xC3\xB6"
            "chstens N Lizenzen belegt waren:";
    // Lists up to four values of N ending at min(top, known_up_to − 1). Example: top 12 with
    // limit_in_use_low 10 gives N 6..9; top 3 without limit samples gives N 1..3. When high is 0
    // the n > 0 test ends the loop at once.
    const std::uint32_t high = std::min(top, known_up_to - (known_up_to > 0 ? 1 : 0));
    const std::uint32_t low = high > 3 ? high - 3 : 1;
    bool first = true;
    for (std::uint32_t n = low; n <= high && n > 0; ++n) {
      // The share with at most N in use is 1 minus the minutes with at least N+1 over all minutes.
      html += (first ? " " : ", ") + std::to_string(n) + " \xE2\x86\x92 " +
              Percent(1 - static_cast<double>(figures.by_minutes.AtLeast(n + 1)) /
                              static_cast<double>(minutes));
      first = false;
    }
    html += ".";
  }
  // At the limit the demand is unknown, so a known_up_to of N is printed as a floor.
  if (figures.limit_samples > 0) {
    html += " " + Percent(at_limit) + " der Zeit am Limit: wie viele Lizenzen dann gebraucht "
            "worden w\xC3\xA4ren, ist unbekannt (\xE2\x89\xA5 " +
            std::to_string(known_up_to) + "; abgewiesene Nutzer z\xC3\xA4hlt kein Bericht).";
  }
  html += "</p>\n";
}

// The what-if table: with N seats, how much of the stretch would have been
// at the limit. It ends at the seats: above them demand was not observed.
void AppendWhatIf(std::string& html, const Decision& d) {
  // Nothing without what-if rows. Today's seats are marked, and when seats can go, so is the row
  // at seats − drop. Example: 10 seats, drop 3 marks row 7.
  if (d.what_if.empty()) return;
  const char* stretch = d.on_work ? "der Arbeitszeit" : "der Zeit";
  html += std::string("<h3>Was w\xC3\xA4re mit N Lizenzen?</h3>\n<table class=\"whatif\">\n"
                      "<tr><th class=\"num\">N Lizenzen</th><th class=\"num\">Anteil ") +
          stretch + " am Limit</th><th class=\"num\">Tage am Limit</th></tr>\n";
  for (const WhatIf& row : d.what_if) {
    // Rows flagged lower_bound get the prefix on both the share and the days.
    const std::string at_least = row.lower_bound ? "\xE2\x89\xA5 " : "";
    html += "<tr><td class=\"num\">" + std::to_string(row.seats) +
            (row.seats == d.seats ? " (heute)" : "") +
            (d.drop > 0 && row.seats == d.seats - d.drop ? " (genug)" : "") +
            "</td><td class=\"num\">" + at_least + Percent(row.limit_share) +
            "</td><td class=\"num\">" + at_least + std::to_string(row.limit_days) +
            "</td></tr>\n";
  }
  html += "</table>\n<p class=\"muted\">Gemessen: Anteil " + std::string(stretch) +
          ", in dem mindestens N Lizenzen belegt waren, und Tage, an denen das vorkam. Mit "
          "mehr als " +
          std::to_string(d.seats) +
          " Lizenzen: nicht beobachtet \xE2\x80\x93 wer am Limit abgewiesen wurde, wurde nie "
          "gez\xC3\xA4hlt.";
  if (d.drop > 0) {
    html += " Genug: die wenigsten Lizenzen, von denen in 99 % " + std::string(stretch) +
            " noch der Reserveanteil frei bleibt.";
  }
  html += "</p>\n";
}

// Shares of the model: small ones with two decimals, so that the last rows
// do not all read "0,0 %".
std::string ModelPercent(double share) {
  // Below 1 % two decimals are used. Examples: 0.0042 gives "0,42 %" and 0.05 gives "5,0 %".
  return share < 0.01 ? Decimal(share * 100, 2) + " %" : Percent(share);
}

// The loss model's block: apart from the measured figures, with its
// assumptions, how it is fitted and the check of the fit; numbers for more
// seats only when the fit is good.
void AppendLossModel(std::string& html, const LossModel& m) {
  // Only for models that apply. Today's and the further rows appear only when fit_ok; otherwise
  // poor_reason is given and the page shows no model numbers.
  if (!m.applies) return;
  const std::string n = std::to_string(m.seats);
  html += "<div class=\"model\">\n<h3>Modell, nicht gemessen: mehr als " + n +
          " Lizenzen</h3>\n<p>Mit mehr als " + n +
          " Lizenzen wurde nie gemessen. Was sie gebracht h\xC3\xA4tten, sch\xC3\xA4tzt das "
          "Verlustmodell der Nachrichtentechnik (Erlang B) aus den gemessenen Stunden \xE2\x80\x93 "
          "eine Sch\xC3\xA4tzung unter den Annahmen unten, keine Messung.</p>\n";
  if (m.fit_ok) {
    html +=
        "<table class=\"whatif\">\n<tr><th class=\"num\">N Lizenzen</th><th class=\"num\">"
        "erwarteter Anteil der Arbeitszeit am Limit</th></tr>\n";
    html += "<tr><td class=\"num\">" + n + " (heute)</td><td class=\"num\">" +
            ModelPercent(m.model_limit_share) + " (gemessen " +
            ModelPercent(m.observed_limit_share) + ")</td></tr>\n";
    for (const LossModelRow& row : m.rows) {
      html += "<tr><td class=\"num\">" + std::to_string(row.seats) +
              "</td><td class=\"num\">" + ModelPercent(row.limit_share) + "</td></tr>\n";
    }
    html += "</table>\n";
  } else {
    html += "<p><b>Keine Sch\xC3\xA4tzung:</b> " + EscapeHtml(m.poor_reason) +
            ". Das Modell passt nicht zu den Messungen, also zeigt die Seite keine Zahlen "
            "daf\xC3\xBCr.</p>\n";
  }
  html += "<p class=\"muted\">";
  // The check paragraph depends on `fitted`, not on fit_ok, so a fitted model that failed the
  // check still shows its distance and limits.
  if (m.fitted) {
    AppendF(html, "Pr\xC3\xBC" "fung der Anpassung \xC3\xBC" "ber %zu volle Stunden der Arbeitszeit: "
            "Verteilung von In-Use gemessen gegen Modell, Totalvariationsabstand ",
            m.hours);
    html += Percent(m.fit_error) + " (erlaubt " + Percent(kLossModelFitLimit) +
            "; der Anteil der Berichte, der anders verteilt ist als im Modell); Zeit am Limit "
            "gemessen " +
            ModelPercent(m.observed_limit_share) + ", Modell " +
            ModelPercent(m.model_limit_share) + ". Angebot je Stunde " +
            Decimal(m.offered_low, 1) + " bis " + Decimal(m.offered_high, 1) +
            " Erlang.</p>\n<p class=\"muted\">";
  }
  html +=
      "So entsteht es: je volle Stunde der Arbeitszeit (Wochentag \xC3\x97 Uhrzeit) wird das "
      "Angebot A in Erlang (Anfragen mal mittlere Nutzungsdauer) so gew\xC3\xA4hlt, dass das "
      "Modell mit " +
      n +
      " Lizenzen das gemessene mittlere In-Use der Stunde tr\xC3\xA4gt: A \xC2\xB7 (1 \xE2\x88\x92 "
      "B(" +
      n +
      ", A)) = Mittel. Mit N Lizenzen ist B(N, A) der Anteil der Zeit am Limit; die Tabelle "
      "mittelt ihn \xC3\xBC" "ber die Stunden, gewogen nach ihren Berichten. Die Pr\xC3\xBC" "fung "
      "vergleicht, was nicht angepasst wurde: wie oft jede Zahl von In-Use vorkam. Keine "
      "Sch\xC3\xA4tzung, wenn eine Stunde in jedem Bericht am Limit war (dann erkl\xC3\xA4rt "
      "kein Angebot die Messung), wenn sich Total im Zeitraum \xC3\xA4nderte oder der Abstand "
      "die Grenze \xC3\xBC" "bersteigt.</p>\n";
  html +=
      "<p class=\"muted\"><b>Annahmen:</b> Wer am Limit abgewiesen wird, versucht es nicht "
      "erneut (abgewiesene Anfragen gehen verloren). Die Stunden sind voneinander unabh\xC3\xA4"
      "ngig, und innerhalb einer Stunde ist die Last gleichm\xC3\xA4\xC3\x9F"
      "ig. Anfragen kommen zuf\xC3\xA4llig und unabh\xC3\xA4ngig voneinander (Poisson); wie "
      "lange eine Lizenz gehalten wird, z\xC3\xA4hlt nur \xC3\xBC" "ber ihr Mittel. Erlang B "
      "statt Engset: Engset br\xC3\xA4uchte die Zahl der Personen, die die Lizenz nutzen "
      "k\xC3\xB6nnten; die Statistik z\xC3\xA4hlt nur gleichzeitige Nutzer je Standort, und am "
      "Limit ist auch deren H\xC3\xB6" "chstwert abgeschnitten.</p>\n</div>\n";
}

// Writes the section with anchor f<index>. A feature without counted reports ends after a note.
// Short ranges (up to kDetailedUpTo) get the chart of every report with stacked locations; longer
// ones a daily or weekly chart. Then come the heatmap, the duration curves, what-if, loss model,
// forecast and a small table of figures.
void AppendFeature(std::string& html, const UsageAggregate& usage, const FeatureUsage& f,
                   const Decision& d, std::size_t index, std::optional<Minute> renewal) {
  const SourceUsage& source = usage.sources()[f.source];
  html += "<section class=\"feature\">\n<h2 id=\"" + Anchor(index) + "\">" + Text(f.name);
  if (usage.sources().size() > 1)
    html += " <span class=\"muted\">(" + Text(source.name) + ")</span>";
  html += "</h2>\n<p>" + VerdictBadge(d) + " " + EscapeHtml(d.reason) + "</p>\n";
  if (f.counted == 0) {
    AppendF(
        html,
        "<p class=\"muted\">Keiner der %llu Berichte im Zeitraum enth\xC3\xA4lt Werte f\xC3\xBCr "
        "dieses Feature.</p>\n</section>\n",
        static_cast<unsigned long long>(f.samples));
    return;
  }
  // Expects usage.first() and usage.last() to be set, since both are dereferenced here.
  const Minute first = *usage.first(), last = *usage.last();
  if (last - first <= kDetailedUpTo) {
    // Only the locations that ever had users get a stack.
    std::vector<std::size_t> shown;
    std::vector<std::string> names;
    // shown holds location indices and names their labels in the same order, so colour s, column s
    // and legend entry s all mean one location. Locations without users are left out.
    for (std::size_t i = 0; i < f.user_minutes.size() && i < source.locations.size(); ++i) {
      if (f.user_minutes[i] == 0) continue;
      shown.push_back(i);
      names.push_back(LocationName(source.locations[i]));
    }
    html +=
        "<div class=\"legend\"><span><i class=\"line\" style=\"border-top:2px solid "
        "#1f3b73\"></i>In-Use</span>"
        "<span><i class=\"line\" style=\"border-top:2px dashed #c00000\"></i>Total</span>";
    for (std::size_t s = 0; s < shown.size(); ++s) {
      html += std::string("<span><i class=\"swatch\" style=\"background:") + LocationColour(s) +
              "\"></i>" + names[s] + "</span>";
    }
    html += "</div>\n";
    html += RenderChartSvg(ColumnsOf(f.series, shown), names, first, last, usage.working());
    html +=
        "<p class=\"muted\">Hellblau hinterlegt: die Arbeitszeit. Gestapelt: Nutzer je Standort. Bei vielen Berichten zeigt jeder "
        "Bildpunkt den h\xC3\xB6"
        "chsten Wert seines Zeitabschnitts; der Punkt markiert den H\xC3\xB6"
        "chststand.</p>\n";
  } else {
    // The day count includes both ends: first and last on the same day count as 1. More than
    // kDailyUpToDays days switch to weeks.
    const bool weekly = DayOf(last) - DayOf(first) + 1 > kDailyUpToDays;
    const std::string legend =
        "<div class=\"legend\"><span><i class=\"line\" style=\"border-top:2px "
        "solid #1f3b73\"></i>H\xC3\xB6"
        "chstwert In-Use</span><span><i class=\"swatch\" style=\"background:#c5d3ea\"></i>"
        "Mittelwert In-Use</span><span><i class=\"line\" style=\"border-top:2px dashed "
        "#c00000\"></i>Total</span><span><i class=\"swatch\" style=\"background:#e07020\"></i>" +
        std::string(weekly ? "Woche" : "Tag") + " mit Zeit am Limit (Streifen oben)</span></div>\n";
    html += std::string("<h3>") + (weekly ? "Je Woche" : "Je Tag") + ", Arbeitszeit (" +
            usage.working().Describe() + ")</h3>\n" + legend;
    // The main chart follows the stretch the verdict used; the folded one always covers the whole
    // range.
    html += RenderDailySvg(f.days, DayOf(first), DayOf(last), d.on_work);
    html += "<details><summary>Ganzer Zeitraum, auch N\xC3\xA4"
            "chte und Wochenenden</summary>\n";
    html += RenderDailySvg(f.days, DayOf(first), DayOf(last), false);
    html += "</details>\n";
  }
  html += "<h3>Wochentag und Uhrzeit</h3>\n";
  html += RenderHeatmapSvg(f.heat, d.seats, usage.working());
  html +=
      "<p class=\"muted\">Je Feld eine Stunde eines Wochentags \xC3\xBC"
      "ber den ganzen Zeitraum; je dunkler, desto mehr. Umrahmt: die Arbeitszeit.</p>\n";
  html += "<h3>Wie lange wie viele Lizenzen belegt waren</h3>\n";
  // The curve follows the stretch the verdict used. The whole range is folded in below only when
  // that stretch was the working time, so it is not shown twice.
  AppendDuration(html, d.on_work ? f.work : f.all, d.seats,
                 d.on_work ? "in der Arbeitszeit" : "im ganzen Zeitraum");
  if (d.on_work) {
    html += "<details><summary>Ganzer Zeitraum, auch N\xC3\xA4"
            "chte und Wochenenden</summary>\n";
    AppendDuration(html, f.all, d.seats, "im ganzen Zeitraum");
    html += "</details>\n";
  }

  AppendWhatIf(html, d);
  // The loss model and the forecast are computed here for this section only.
  AppendLossModel(html, FitLossModel(f, d, usage.working()));
  AppendForecast(html, ForecastOf(f, d, usage.working(), renewal));
  html += "<div class=\"figures\">\n<table>\n";
  html +=
      "<tr><th>H\xC3\xB6"
      "chststand In-Use</th><td>" +
      std::to_string(f.peak) + ", zuerst " + FormatMinute(f.peak_first);
  // The last time of the peak is shown only when it differs from the first.
  if (f.peak_last != f.peak_first) html += ", zuletzt " + FormatMinute(f.peak_last);
  html += "</td></tr>\n";
  html += "<tr><th>Mittel In-Use</th><td>" + Decimal(d.work.mean_in_use, 1) +
          " in der Arbeitszeit, " + Decimal(d.all.mean_in_use, 1) + " insgesamt</td></tr>\n";
  AppendF(html, "<tr><th>Berichte</th><td>%llu mit Werten",
          static_cast<unsigned long long>(f.counted));
  if (f.no_heading > 0)
    AppendF(html, ", %llu ohne Abschnitt im Bericht",
            static_cast<unsigned long long>(f.no_heading));
  if (f.unreadable > 0)
    AppendF(html, ", %llu nicht lesbar", static_cast<unsigned long long>(f.unreadable));
  // Minutes of a pool without every member are named apart, since they are left out of the
  // figures, not counted as zero.
  if (f.incomplete > 0)
    AppendF(html, ", %llu %s ohne alle Mitglieder (nicht mitgez\xC3\xA4hlt)",
            static_cast<unsigned long long>(f.incomplete),
            f.incomplete == 1 ? "Minute" : "Minuten");
  html += "</td></tr>\n</table>\n";
  // Per-feature location table, only for sources that name locations.
  if (!source.locations.empty()) AppendLocationTable(html, source.locations, f.user_minutes);
  html += "</div>\n</section>\n";
}

// Counts per verdict in a fixed order, leaving out verdicts with none. Example: 5 features, 2
// tight and 3 fitting give "5 Features: 2 zu knapp, 3 passend".
std::string CountVerdicts(const std::vector<FeatureDecision>& decisions) {
  constexpr Verdict kOrder[] = {Verdict::kTight, Verdict::kOversized, Verdict::kFitting,
                                Verdict::kTooLittleData, Verdict::kNoData};
  std::string text = std::to_string(decisions.size()) +
                     (decisions.size() == 1 ? " Feature:" : " Features:");
  bool first = true;
  for (const Verdict verdict : kOrder) {
    const auto n = std::count_if(decisions.begin(), decisions.end(),
                                 [&](const FeatureDecision& fd) { return fd.decision.verdict == verdict; });
    if (n == 0) continue;
    text += (first ? " " : ", ") + std::to_string(n) + " " + VerdictName(verdict);
    first = false;
  }
  return text;
}

// The answers the page exists for, before any table: what to buy more of
// (and that how much more is unknown), which seats can go and what that
// saves, and which location pays what. Names are cut after kGlanceNames;
// the decision table below has them all.
void AppendAtAGlance(std::string& html, const std::vector<FeatureDecision>& decisions,
                     const Prices* prices, const Chargeback* chargeback) {
  constexpr std::size_t kGlanceNames = 6;
  const auto name_of = [](const FeatureUsage& f) {
    return f.pool ? "Pool " + Text(f.name) : Text(f.name);
  };
  std::string tight, drop;
  std::size_t tight_count = 0, drop_count = 0;
  bool censored = false;
  std::int64_t saving = 0;
  for (const FeatureDecision& fd : decisions) {
    const Decision& d = fd.decision;
    // Uses the coverage of the stretch the verdict was based on.
    const Coverage& c = d.on_work ? d.work : d.all;
    if (d.verdict == Verdict::kTight) {
      // tight_count keeps counting past kGlanceNames, so more() can say how many were left
      // unnamed.
      if (tight_count++ < kGlanceNames) {
        tight += (tight.empty() ? "" : ", ") + name_of(*fd.feature) + " (" +
                 Percent(c.limit_share) + (d.on_work ? " der Arbeitszeit" : " der Zeit") +
                 " am Limit)";
      }
      // Censoring from any tight feature sets the note, named or not.
      censored = censored || c.p95_censored;
    } else if (d.drop > 0) {
      std::string item = name_of(*fd.feature) + ": " + std::to_string(d.drop) +
                         (d.drop == 1 ? " Lizenz" : " Lizenzen");
      if (prices != nullptr && !fd.feature->pool) {
        const FeatureMoney money = MoneyOf(*fd.feature, d, *prices);
        if (money.priced) {
          item += " (" + FormatMoney(money.saving, prices->currency) + " pro Jahr)";
          // The saving adds up every priced drop, including those past the name cap.
          saving += money.saving;
        }
      }
      if (drop_count++ < kGlanceNames) drop += (drop.empty() ? "" : ", ") + item;
    }
  }
  const auto more = [](std::size_t count) {
    return count > kGlanceNames ? " und " + std::to_string(count - kGlanceNames) + " weitere"
                                : std::string();
  };
  html += "<div class=\"glance\"><ul>\n";
  if (tight_count > 0) {
    html += "<li><b>Mehr kaufen:</b> " + tight + more(tight_count) + ".";
    if (censored) {
      html += " Wie viele mehr gebraucht w\xC3\xBCrden, zeigen die Berichte nicht: am Limit "
              "wurden weitere Nutzer abgewiesen und nicht gez\xC3\xA4hlt.";
    }
    html += "</li>\n";
  } else {
    html += "<li><b>Mehr kaufen:</b> bei keinem Feature n\xC3\xB6tig.</li>\n";
  }
  if (drop_count > 0) {
    html += "<li><b>Kann weg:</b> " + drop + more(drop_count) + ".";
    // The total appears only with more than one droppable feature, because a single one shows its
    // saving in its own item.
    if (prices != nullptr && saving > 0 && drop_count > 1)
      html += " Spart zusammen " + FormatMoney(saving, prices->currency) + " pro Jahr.";
    html += "</li>\n";
  } else {
    html += "<li><b>Kann weg:</b> keine Lizenz.</li>\n";
  }
  // FormatMoney dereferences prices here. RenderPage passes a chargeback only when it also passes
  // prices.
  if (chargeback != nullptr && !chargeback->by_location.empty()) {
    html += "<li><b>Wer zahlt:</b> ";
    std::size_t shown = 0;
    for (const auto& [location, cost] : chargeback->by_location) {
      // shown is raised before the test, so at most kGlanceNames locations are listed.
      if (shown++ == kGlanceNames) break;
      html += (shown > 1 ? ", " : "") +
              (location.empty() ? std::string("keinem Standort zuzuordnen")
                                : EscapeHtml(location)) +
              " " + FormatMoney(cost, prices->currency);
    }
    html += more(chargeback->by_location.size()) + " (zusammen " +
            FormatMoney(chargeback->total, prices->currency) +
            " pro Jahr; <a href=\"#kosten\">Aufstellung</a>).</li>\n";
  }
  html += "</ul></div>\n";
}

// The features beyond the table, by verdict, named up to kMostNames each.
void AppendRest(std::string& html, const std::vector<FeatureDecision>& decisions,
                std::size_t in_table) {
  html += "<div class=\"rest\"><p>Zu viele Features f\xC3\xBCr eine Seite: die Tabelle zeigt " +
          std::to_string(in_table) +
          " Features, die eine Entscheidung brauchen (zu knapp und \xC3\xBC"
          "berdimensioniert, die dringendsten zuerst), mit Einzelheiten f\xC3\xBCr die ersten " +
          std::to_string(kMostSections) +
          ". Alle Zahlen aller Features: --summary-json und --csv-daily.</p>\n<ul>\n";
  constexpr Verdict kRest[] = {Verdict::kTight, Verdict::kOversized, Verdict::kFitting,
                               Verdict::kTooLittleData, Verdict::kNoData};
  std::size_t needing = 0;  // of those needing a decision, in the table's order
  for (const Verdict verdict : kRest) {
    std::size_t named = 0;
    std::string names;
    for (const FeatureDecision& fd : decisions) {
      if (fd.decision.verdict != verdict) continue;
      // Skips the first in_table features needing a decision, counted tight first and then
      // oversized. These are the table's rows when the decisions list tight before oversized.
      if (NeedsDecision(fd.decision) && needing++ < in_table) continue;
      if (named < kMostNames) names += (named == 0 ? "" : ", ") + Text(fd.feature->name);
      ++named;
    }
    if (named == 0) continue;
    // "weitere" only for tight and oversized, whose first ones are already in the table.
    const bool more = verdict == Verdict::kTight || verdict == Verdict::kOversized;
    html += "<li><b>" + std::string(VerdictName(verdict)) + "</b> (" + std::to_string(named) +
            (more ? " weitere" : "") + "): " + names;
    // Past kMostNames only the count of unnamed features follows.
    if (named > kMostNames) html += " \xE2\x80\xA6 und " + std::to_string(named - kMostNames) + " weitere";
    html += "</li>\n";
  }
  html += "</ul></div>\n";
}

}  // namespace

// Escapes the five characters special in HTML text and attributes. Example: a<b & "c" becomes
// a&lt;b &amp; &quot;c&quot;. Every other byte, including UTF-8 sequences, passes unchanged.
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

std::string RenderPage(const UsageAggregate& usage, const PageOptions& options) {
  std::string names;
  // Non-pool source names, used in the title and the lead.
  for (const SourceUsage& source : usage.sources()) {
    if (!source.pool) names += (names.empty() ? "" : ", ") + Text(source.name);
  }
  std::string html;
  // Reserves 256 KiB up front to cut reallocations while the page is appended.
  html.reserve(256 * 1024);
  html +=
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>Lizenznutzung \xE2\x80\x93 " +
      names + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  html += "<h1>Lizenznutzung</h1>\n<p class=\"lead\">";
  if (usage.first()) {
    html += FormatMinute(*usage.first()) + " \xE2\x80\x93 " + FormatMinute(*usage.last()) + " (" +
            FormatDuration(*usage.last() - *usage.first()) + ")";
  }
  AppendF(html, ", %llu Berichte aus ", static_cast<unsigned long long>(usage.samples()));
  html += names;
  if (options.from || options.to) {
    html += "; gew\xC3\xA4hlter Zeitraum " +
            (options.from ? FormatMinute(*options.from) : std::string("Anfang")) +
            " \xE2\x80\x93 " + (options.to ? FormatMinute(*options.to) : std::string("Ende"));
  }
  html += ". Arbeitszeit: " + usage.working().Describe() + ".</p>\n";

  // Decided once; the table, the glance box, the rest list and the sections all read these
  // decisions.
  const std::vector<FeatureDecision> decisions = DecideAll(usage, options.thresholds);
  html += "<p class=\"counts\">" + CountVerdicts(decisions) + "</p>\n";
  std::optional<Chargeback> chargeback;
  // The chargeback exists only with prices, and later steps test it rather than prices.
  if (options.prices != nullptr) chargeback = ChargeBack(usage, decisions, *options.prices);
  AppendAtAGlance(html, decisions, options.prices, chargeback ? &*chargeback : nullptr);
  const bool everything = decisions.size() <= kAllDetailsUpTo;
  std::vector<FeatureDecision> rows;
  std::set<std::size_t> sections;
  // When summed up, rows and sections both take tight and oversized features in decision order,
  // the first kMostRows as rows and the first kMostSections as sections. So every section also has
  // a row and a link.
  for (const FeatureDecision& fd : decisions) {
    const auto index = static_cast<std::size_t>(fd.feature - usage.features().data());
    if (everything) {
      rows.push_back(fd);
      sections.insert(index);
    } else if (NeedsDecision(fd.decision)) {
      if (rows.size() < kMostRows) rows.push_back(fd);
      if (sections.size() < kMostSections) sections.insert(index);
    }
  }
  AppendDecisionTable(html, usage, rows, sections, options);
  if (!everything) AppendRest(html, decisions, rows.size());

  std::vector<std::string> notes;
  // Notes from all sources, pools included, gathered into one box.
  for (const SourceUsage& source : usage.sources()) {
    for (std::string& note : ProblemMessages(source)) notes.push_back(std::move(note));
  }
  if (!notes.empty()) {
    html += "<div class=\"notes\"><strong>Hinweise zu den Statistikdateien</strong>\n<ul>\n";
    for (const std::string& note : notes) html += "<li>" + EscapeHtml(note) + "</li>\n";
    html += "</ul></div>\n";
  }
  AppendSources(html, usage);
  AppendPools(html, usage, sections);
  AppendLocations(html, usage);
  if (chargeback) AppendChargeback(html, *chargeback, *options.prices);
  // In the order of the files, or, when summed up, of the decision table.
  std::vector<const FeatureDecision*> shown;
  for (const FeatureDecision& fd : decisions) {
    if (sections.contains(static_cast<std::size_t>(fd.feature - usage.features().data())))
      shown.push_back(&fd);
  }
  // With everything shown, sections follow pointer order, which is the order of usage.features().
  // Summed up, they keep the decision order.
  if (everything) {
    std::sort(shown.begin(), shown.end(),
              [](const FeatureDecision* a, const FeatureDecision* b) { return a->feature < b->feature; });
  }
  for (const FeatureDecision* fd : shown) {
    AppendFeature(html, usage, *fd->feature, fd->decision,
                  static_cast<std::size_t>(fd->feature - usage.features().data()), options.renewal);
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace keldrun::usage
