// The decision table: one row per feature, its columns from one list, and
// the rule behind the verdicts below it.

#include "base/append_format.h"
#include "usage/number_format.h"
#include "usage/render/page_parts.h"

namespace keldrun::usage::page {
namespace {

// A row's cells come in parts; a part may be one spanning cell instead (no
// figures in the range, a pool's money).
enum class Part { kName, kFigures, kVerdict, kMoney };

// A column is data plus three functions. shown decides per page whether the column appears, cell
// writes the whole td for one feature, and sum, when not null, writes its cell in the sum row.
// part tells AppendRow which neighbouring columns belong together and may be merged into one
// spanning cell.
struct Column {
  const char* header;  // HTML
  bool num;            // a figure: the header right-aligned
  const char* group;   // a header over this and its neighbours of the same group; or null
  Part part;
  bool (*shown)(const PageView& view);
  std::string (*cell)(const PageView& view, const FeatureResult& f);  // the whole <td>
  std::string (*sum)(const MoneyResult& money);                       // the sum row's cell, if any
};

bool Always(const PageView&) { return true; }
bool SeveralSources(const PageView& view) { return view.several_sources; }
// Money columns appear only when the result carries money, which is what lets CostCell and
// SavingCell dereference result.money.
bool Priced(const PageView& view) { return view.result.money.has_value(); }

// "↗ 1,2 % → 3,4 %", free to wrap only before the second arrow: the column
// stays narrow and each share stays whole.
std::string TrendText(const Trend& trend) {
  // An unknown trend gets a fixed placeholder.
  if (!trend.known) return "\xE2\x80\x93";
  // No-break spaces keep each arrow with its share and each figure with its percent sign. Only the
  // plain space before the second arrow lets the line wrap.
  constexpr char kNoBreak[] = "\xC2\xA0";
  // Turns a fraction into a percentage with one decimal: 0.012 becomes 1.2, in whatever format
  // Decimal uses.
  const auto share = [&](double value) { return Decimal(value * 100, 1) + kNoBreak + "%"; };
  // The rising, falling or flat arrow is chosen by the sign of direction.
  const char* arrow = trend.direction > 0   ? "\xE2\x86\x97"
                      : trend.direction < 0 ? "\xE2\x86\x98"
                                            : "\xE2\x86\x92";
  return arrow + std::string(kNoBreak) + share(trend.earlier) + " \xE2\x86\x92" + kNoBreak +
         share(trend.recent);
}

// A cell with the working time's value and the whole range's below it.
std::string Both(const std::string& work, const std::string& all) {
  // kStyle makes the small element a block, so the whole range's value sits under the working
  // time's.
  return "<td class=\"num\">" + work + "<small>ges. " + all + "</small></td>";
}

// Links to the feature's anchor only when it has a section on this page, so a summed-up page never
// links to a section that isn't there.
std::string NameCell(const PageView& view, const FeatureResult& f) {
  const std::string name = Text(f.usage->name);
  return view.HasSection(f.index) ? "<td><a href=\"#" + Anchor(f.index) + "\">" + name + "</a></td>"
                                  : "<td>" + name + "</td>";
}

std::string SourceCell(const PageView& view, const FeatureResult& f) {
  return "<td>" + Text(view.usage.sources()[f.usage->source].name) + "</td>";
}

// The last report's total is the main figure. When the total changed during the range, its lowest
// and highest values follow in small text, for example 10 with 8 to 12 beneath.
std::string TotalCell(const PageView&, const FeatureResult& f) {
  const FeatureUsage& u = *f.usage;
  std::string total = std::to_string(u.last_total);
  if (u.min_total != u.max_total) {
    total += "<small>" + std::to_string(u.min_total) + "\xE2\x80\x93" +
             std::to_string(u.max_total) + "</small>";
  }
  return "<td class=\"num\">" + total + "</td>";
}

std::string PeakCell(const PageView&, const FeatureResult& f) {
  return "<td class=\"num\">" + std::to_string(f.usage->peak) + "</td>";
}

// One percentile of both stretches, picked from each Coverage by kValue and
// kCensored.
template <std::uint32_t Coverage::*kValue, bool Coverage::*kCensored>
std::string PercentileCell(const PageView&, const FeatureResult& f) {
  // Instantiated once per percentile through member pointers, so each instance is a plain function
  // that fits the cell pointer of a Column. Needed adds the floor marker for censored values and
  // the placeholder for empty stretches.
  const Coverage& work = f.decision.work;
  const Coverage& all = f.decision.all;
  return Both(Needed(work.*kValue, work.samples, work.*kCensored),
              Needed(all.*kValue, all.samples, all.*kCensored));
}

// Shows the hours at the limit with their share of the stretch, for both stretches.
std::string LimitTimeCell(const PageView&, const FeatureResult& f) {
  const Decision& d = f.decision;
  return Both(Hours(d.work.limit_hours) + " (" + Percent(d.work.limit_share) + ")",
              Hours(d.all.limit_hours) + " (" + Percent(d.all.limit_share) + ")");
}

std::string LimitDaysCell(const PageView&, const FeatureResult& f) {
  return Both(std::to_string(f.decision.work.limit_days),
              std::to_string(f.decision.all.limit_days));
}

std::string TrendCell(const PageView&, const FeatureResult& f) {
  return "<td class=\"trend\">" + TrendText(f.decision.trend) + "</td>";
}

// The badge, and with figures the reason, the seats that can go, the
// what-if line and the forecast line.
std::string VerdictCell(const PageView&, const FeatureResult& f) {
  // AppendRow never merges the verdict part, so this cell is written even for a feature without
  // counted reports, and then it holds only the badge.
  const Decision& d = f.decision;
  std::string cell = "<td class=\"verdict\">" + VerdictBadge(d);
  if (f.usage->counted == 0) return cell + "</td>";
  // The reason, what-if and forecast texts are escaped before they go in.
  cell += "<div class=\"reason\">" + EscapeHtml(d.reason) + "</div>";
  // Singular or plural wording follows the count.
  if (d.drop > 0) {
    cell += "<div class=\"reason\"><b>" + std::to_string(d.drop) +
            (d.drop == 1 ? " Lizenz kann" : " Lizenzen k\xC3\xB6nnen") + " weg</b></div>";
  }
  // An empty line from WhatIfLine or ForecastLine means there is nothing to add, and no div is
  // written.
  if (const std::string what_if = WhatIfLine(d); !what_if.empty())
    cell += "<div class=\"reason\">" + EscapeHtml(what_if) + "</div>";
  if (const std::string forecast = ForecastLine(f.forecast); !forecast.empty())
    cell += "<div class=\"reason\">" + EscapeHtml(forecast) + "</div>";
  return cell + "</td>";
}

std::string CostCell(const PageView& view, const FeatureResult& f) {
  // An unpriced feature gets a muted note instead of an amount.
  if (!f.money.priced) return "<td class=\"num muted\">kein Preis</td>";
  return "<td class=\"num\">" + FormatMoney(f.money.cost, view.result.money->currency) + "</td>";
}

// Unpriced features, and savings of zero or less, get the placeholder.
std::string SavingCell(const PageView& view, const FeatureResult& f) {
  if (!f.money.priced) return "<td class=\"num muted\">\xE2\x80\x93</td>";
  return "<td class=\"num\">" +
         (f.money.saving > 0 ? FormatMoney(f.money.saving, view.result.money->currency)
                             : std::string("\xE2\x80\x93")) +
         "</td>";
}

// The sum cells read the totals already held in MoneyResult; nothing is added up here.
std::string CostSum(const MoneyResult& money) {
  return "<td class=\"num\"><b>" + FormatMoney(money.cost, money.currency) + "</b></td>";
}

std::string SavingSum(const MoneyResult& money) {
  return "<td class=\"num\"><b>" + FormatMoney(money.saving, money.currency) + "</b></td>";
}

// One shared array. AppendHeader groups columns by comparing group pointers, so the three
// percentile columns are grouped only because they all point at this same object.
constexpr char kCoversGroup[] =
    "H\xC3\xB6"
    "chstens belegt<br>in \xE2\x80\xA6 der Berichte";

// The order here is the table's left-to-right order. Columns of the same part must stand next to
// each other for AppendRow to merge them. The money columns, the only ones with a sum, come last
// so that the sum row's label can span every column before them.
const Column kColumns[] = {
    {"Feature", false, nullptr, Part::kName, Always, NameCell, nullptr},
    {"Quelle", false, nullptr, Part::kName, SeveralSources, SourceCell, nullptr},
    {"Lizenzen<br>(Total)", true, nullptr, Part::kFigures, Always, TotalCell, nullptr},
    {"Spitze<br>In-Use", true, nullptr, Part::kFigures, Always, PeakCell, nullptr},
    {"95 %", true, kCoversGroup, Part::kFigures, Always,
     PercentileCell<&Coverage::p95, &Coverage::p95_censored>, nullptr},
    {"99 %", true, kCoversGroup, Part::kFigures, Always,
     PercentileCell<&Coverage::p99, &Coverage::p99_censored>, nullptr},
    {"100 %", true, kCoversGroup, Part::kFigures, Always,
     PercentileCell<&Coverage::p100, &Coverage::p100_censored>, nullptr},
    {"Zeit am Limit", true, nullptr, Part::kFigures, Always, LimitTimeCell, nullptr},
    {"Tage am<br>Limit", true, nullptr, Part::kFigures, Always, LimitDaysCell, nullptr},
    {"Trend am Limit<br>(4 Wochen)", false, nullptr, Part::kFigures, Always, TrendCell, nullptr},
    {"Urteil", false, nullptr, Part::kVerdict, Always, VerdictCell, nullptr},
    {"Kosten<br>pro Jahr", true, nullptr, Part::kMoney, Priced, CostCell, CostSum},
    {"Einsparung<br>pro Jahr", true, nullptr, Part::kMoney, Priced, SavingCell, SavingSum},
};

// Keeps the order of kColumns; the pointers stay valid because kColumns has static storage.
std::vector<const Column*> ShownColumns(const PageView& view) {
  std::vector<const Column*> shown;
  for (const Column& column : kColumns) {
    if (column.shown(view)) shown.push_back(&column);
  }
  return shown;
}

// Two header rows: a column without a group spans both, a group heads its
// columns in the first row and they name themselves in the second.
void AppendHeader(std::string& html, const std::vector<const Column*>& columns) {
  // Each ungrouped column takes both rows with rowspan 2. A group writes its header once, at its
  // first column, spanning its run of columns, and its columns' own headers go in the second row.
  // For the percentile columns this gives one group cell with colspan 3 over 95 %, 99 % and 100 %.
  std::string first = "<tr>", second = "<tr>";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = *columns[i];
    const char* cls = c.num ? " class=\"num\"" : "";
    if (c.group == nullptr) {
      first += std::string("<th rowspan=\"2\"") + cls + ">" + c.header + "</th>";
      continue;
    }
    second += std::string("<th") + cls + ">" + c.header + "</th>";
    // Any later member of a run already has its group header.
    if (i > 0 && columns[i - 1]->group == c.group) continue;
    std::size_t span = 1;
    while (i + span < columns.size() && columns[i + span]->group == c.group) ++span;
    // Headers and group texts are inserted as they are, as HTML.
    AppendF(first, "<th colspan=\"%zu\" class=\"group\">%s</th>", span, c.group);
  }
  html += first + "</tr>\n" + second + "</tr>\n";
}

// The one cell that stands for the whole part `part` of `f`'s row, or "".
std::string SpanText(Part part, const FeatureResult& f) {
  // The figures part collapses when no report had values, and the money part collapses for a pool.
  if (part == Part::kFigures && f.usage->counted == 0) return "keine Werte im Zeitraum";
  if (part == Part::kMoney && f.usage->pool) return "Pool: bei den Mitgliedern";
  return "";
}

// Cells are written column by column, except that a part with a span text becomes one muted cell
// across its adjacent columns of that part. For a feature without counted reports, the eight
// figure columns from Total through Trend become one cell with colspan 8.
void AppendRow(std::string& html, const PageView& view, const std::vector<const Column*>& columns,
               const FeatureResult& f) {
  html += "<tr>";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Part part = columns[i]->part;
    const std::string span = SpanText(part, f);
    if (span.empty()) {
      html += columns[i]->cell(view, f);
      continue;
    }
    std::size_t width = 1;
    while (i + width < columns.size() && columns[i + width]->part == part) ++width;
    AppendF(html, "<td colspan=\"%zu\" class=\"muted\">%s</td>", width, span.c_str());
    // Skips the merged columns; the loop's own ++i steps past the last of them.
    i += width - 1;
  }
  html += "</tr>\n";
}

// The totals under the columns that have one, labelled across the others.
void AppendSumRow(std::string& html, const std::vector<const Column*>& columns,
                  const MoneyResult& money) {
  // The label spans every column before the first one with a sum, and every column from there on
  // is asked for its sum. This works because only the money columns have a sum and they come last.
  // With both money columns shown and no source column, the label spans 10 columns.
  std::size_t label = 0;
  while (label < columns.size() && columns[label]->sum == nullptr) ++label;
  AppendF(html, "<tr class=\"sum\"><th colspan=\"%zu\">Summe der Features mit Preis</th>", label);
  for (std::size_t i = label; i < columns.size(); ++i) html += columns[i]->sum(money);
  html += "</tr>\n";
}

// The explanation is built from the thresholds in the settings, so the numbers it states are the
// ones the verdicts used. For example, with a spare_share of 0.2, the oversized rule states at
// most 80 % of the licenses in 99 % of reports.
void AppendExplanation(std::string& html, const PageView& view) {
  const UsageAggregate& usage = view.usage;
  const Thresholds& thresholds = view.result.settings.thresholds;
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
  html += "<li><b>zu knapp</b>: mindestens " + Percent(thresholds.tight_share) +
          " der Zeit am Limit (In-Use \xE2\x89\xA5 Total). Dann wurden Nutzer vermutlich "
          "abgewiesen.</li>\n";
  html +=
      "<li><b>\xC3\xBC"
      "berdimensioniert</b>: sonst, wenn in 99 % der Berichte h\xC3\xB6"
      "chstens " +
      Percent(1 - thresholds.spare_share) + " der Lizenzen (abgerundet) gebraucht wurden.</li>\n";
  html += "<li><b>passend</b>: alles andere.</li>\n";
  html +=
      "<li>Lizenzen, die weg k\xC3\xB6nnen (\xC3\xBC"
      "berdimensioniert): behalten werden die wenigsten, von denen in 99 % der Zeit noch " +
      Percent(thresholds.spare_share) + " frei bleiben (99-%-Wert geteilt durch " +
      Percent(1 - thresholds.spare_share) +
      ", aufgerundet, mindestens 1). Die Zeile darunter stammt aus der Tabelle \"Was "
      "w\xC3\xA4re mit N Lizenzen?\" des Features: gemessen, nie \xC3\xBC"
      "ber die heutigen Lizenzen hinaus.</li>\n";
  html += "<li><b>zu wenig Daten</b>: vor allem anderen, wenn weniger als " +
          std::to_string(thresholds.min_samples) + " Berichte oder weniger als " +
          std::to_string(thresholds.min_days) +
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
  // The cost note appears only together with the money columns.
  if (view.result.money) {
    html +=
        "<p class=\"muted\">Kosten pro Jahr: Lizenzen (Total des letzten Berichts) mal Preis "
        "pro Lizenz und Jahr aus der Preisliste. Einsparung: die Lizenzen, die weg "
        "k\xC3\xB6nnen, mal derselbe Preis. Features ohne Preis z\xC3\xA4hlen in keiner "
        "Summe.</p>\n";
  }
}

}  // namespace

void AppendDecisionTable(std::string& html, const PageView& view) {
  // The columns are chosen once and shared by the header, the rows and the sum row, so every row
  // has the same number of cells.
  const std::vector<const Column*> columns = ShownColumns(view);
  html += "<h2 id=\"entscheidung\">Wie viele Lizenzen brauchen wir?</h2>\n";
  html += "<table class=\"decision\">\n";
  AppendHeader(html, columns);
  // view.rows holds every feature or, on a summed-up page, the capped list of features that need a
  // decision.
  for (const FeatureResult* f : view.rows) AppendRow(html, view, columns, *f);
  // The sum row needs the money columns, which are shown exactly when result.money is set.
  if (view.result.money) AppendSumRow(html, columns, *view.result.money);
  html += "</table>\n";
  AppendExplanation(html, view);
}

}  // namespace keldrun::usage::page
