// The page's first lines: the range and the files, the verdicts counted, and
// the answers the page exists for; and, on a page that sums up, the features
// beyond its decision table.

#include <algorithm>

#include "base/append_format.h"
#include "usage/number_format.h"
#include "usage/render/page_parts.h"

namespace keldrun::usage::page {
namespace {

// Order in which CountVerdicts lists the counts and AppendRest groups the features beyond the
// table. A verdict not in this array is neither counted nor listed there.
constexpr Verdict kVerdictOrder[] = {Verdict::kTight, Verdict::kOversized, Verdict::kFitting,
                                     Verdict::kTooLittleData, Verdict::kNoData};

// Writes the heading and the lead paragraph: the span from the aggregate's first to last minute
// with its length, the number of reports, the names of the non-pool sources, the chosen period
// when a bound is set, and the working time.
void AppendLead(std::string& html, const PageView& view) {
  const UsageAggregate& usage = view.usage;
  const ReportSettings& settings = view.result.settings;
  html += "<h1>Lizenznutzung</h1>\n<p class=\"lead\">";
  // The range is written only when a first minute exists; last() is then dereferenced without its
  // own check, so it must be set whenever first() is.
  if (usage.first()) {
    html += FormatMinute(*usage.first()) + " \xE2\x80\x93 " + FormatMinute(*usage.last()) + " (" +
            FormatDuration(*usage.last() - *usage.first()) + ")";
  }
  // The cast to unsigned long long matches %llu whatever the width of the samples count.
  AppendF(html, ", %llu Berichte aus ", static_cast<unsigned long long>(usage.samples()));
  std::string names;
  for (const SourceUsage& source : usage.sources()) {
    // Pool sources are left out, as in the file table of AppendSources; the separator goes only
    // before the second and later names.
    if (!source.pool) names += (names.empty() ? "" : ", ") + Text(source.name);
  }
  html += names;
  // One bound alone is enough; the missing one reads "Anfang" or "Ende", so a period with only
  // `to` set gives "Anfang – <to>".
  if (settings.from || settings.to) {
    html += "; gew\xC3\xA4hlter Zeitraum " +
            (settings.from ? FormatMinute(*settings.from) : std::string("Anfang")) +
            " \xE2\x80\x93 " + (settings.to ? FormatMinute(*settings.to) : std::string("Ende"));
  }
  html += ". Arbeitszeit: " + usage.working().Describe() + ".</p>\n";
}

// Builds the count line. Example: 5 features, 2 tight and 3 fitting give "5 Features: 2 <tight
// name>, 3 <fitting name>", with tight listed first. Each verdict in the order array takes its own
// count_if pass over the features.
std::string CountVerdicts(const std::vector<FeatureResult>& features) {
  std::string text =
      std::to_string(features.size()) + (features.size() == 1 ? " Feature:" : " Features:");
  bool first = true;
  for (const Verdict verdict : kVerdictOrder) {
    const auto n = std::count_if(features.begin(), features.end(), [&](const FeatureResult& f) {
      return f.decision.verdict == verdict;
    });
    // Verdicts with no features are skipped, and `first` is cleared only after a count is written,
    // so the text has no stray comma.
    if (n == 0) continue;
    text += (first ? " " : ", ") + std::to_string(n) + " " + VerdictName(verdict);
    first = false;
  }
  return text;
}

// Names are cut after this many; the decision table has them all.
constexpr std::size_t kGlanceNames = 6;

// Suffix for lists cut at kGlanceNames. For count 9 it gives " und 3 weitere"; for 6 or fewer it
// gives nothing.
std::string More(std::size_t count) {
  return count > kGlanceNames ? " und " + std::to_string(count - kGlanceNames) + " weitere"
                              : std::string();
}

// Pool features get a "Pool " prefix, so they read differently from a single file's feature of the
// same name.
std::string NameOf(const FeatureUsage& f) { return f.pool ? "Pool " + Text(f.name) : Text(f.name); }

// What to buy more of, and that how much more is unknown where the figures
// are floors.
void AppendBuy(std::string& html, const std::vector<FeatureResult>& features) {
  std::string tight;
  std::size_t count = 0;
  bool censored = false;
  for (const FeatureResult& f : features) {
    const Decision& d = f.decision;
    if (d.verdict != Verdict::kTight) continue;
    // Work time or all time is chosen by d.on_work, and the same choice picks the "der
    // Arbeitszeit" or "der Zeit" wording below.
    const Coverage& c = d.on_work ? d.work : d.all;
    // count goes up for every tight feature, but only the first six are named, so More() reports
    // how many were left out.
    if (count++ < kGlanceNames) {
      tight += (tight.empty() ? "" : ", ") + NameOf(*f.usage) + " (" + Percent(c.limit_share) +
               (d.on_work ? " der Arbeitszeit" : " der Zeit") + " am Limit)";
    }
    // Collected over all tight features, including those not named. One floor anywhere adds the
    // warning.
    censored = censored || c.p95_censored;
  }
  // With no tight feature, the item still appears and says none is needed, rather than being left
  // out.
  if (count == 0) {
    html += "<li><b>Mehr kaufen:</b> bei keinem Feature n\xC3\xB6tig.</li>\n";
    return;
  }
  html += "<li><b>Mehr kaufen:</b> " + tight + More(count) + ".";
  if (censored) {
    html +=
        " Wie viele mehr gebraucht w\xC3\xBCrden, zeigen die Berichte nicht: am Limit "
        "wurden weitere Nutzer abgewiesen und nicht gez\xC3\xA4hlt.";
  }
  html += "</li>\n";
}

// Which seats can go, with what each saves, and the sum.
void AppendDrop(std::string& html, const ReportResult& result) {
  std::string drop;
  std::size_t count = 0;
  for (const FeatureResult& f : result.features) {
    const Decision& d = f.decision;
    // Tight features are never offered for dropping, even when their drop is nonzero. Features
    // with nothing to drop are skipped.
    if (d.verdict == Verdict::kTight || d.drop == 0) continue;
    std::string item =
        NameOf(*f.usage) + ": " + std::to_string(d.drop) + (d.drop == 1 ? " Lizenz" : " Lizenzen");
    // For a priced feature, result.money is dereferenced for the currency, so it must be present
    // whenever any feature is priced.
    if (f.money.priced) {
      item += " (" + FormatMoney(f.money.saving, result.money->currency) + " pro Jahr)";
    }
    // Each item is built, but only the first six are joined into the text; count covers all, for
    // More().
    if (count++ < kGlanceNames) drop += (drop.empty() ? "" : ", ") + item;
  }
  if (count == 0) {
    html += "<li><b>Kann weg:</b> keine Lizenz.</li>\n";
    return;
  }
  html += "<li><b>Kann weg:</b> " + drop + More(count) + ".";
  // The total is added only for a positive saving and more than one item; with a single item, its
  // own figure already gives the sum.
  if (result.money && result.money->saving > 0 && count > 1)
    html += " Spart zusammen " + FormatMoney(result.money->saving, result.money->currency) +
            " pro Jahr.";
  html += "</li>\n";
}

// Who pays what, from the chargeback.
void AppendWhoPays(std::string& html, const MoneyResult& money) {
  const Chargeback& chargeback = money.chargeback;
  // With no location in the chargeback, the "Wer zahlt" item is left out entirely.
  if (chargeback.by_location.empty()) return;
  html += "<li><b>Wer zahlt:</b> ";
  std::size_t shown = 0;
  for (const auto& [location, cost] : chargeback.by_location) {
    // shown is incremented before the comparison, so the loop breaks on the seventh entry after
    // six are written. shown > 1 puts a comma before every entry but the first.
    if (shown++ == kGlanceNames) break;
    html += (shown > 1 ? ", " : "") +
            (location.empty() ? std::string("keinem Standort zuzuordnen") : EscapeHtml(location)) +
            " " + FormatMoney(cost, money.currency);
  }
  // More() uses the full number of locations, and the total covers all of them. The link points to
  // the "kosten" heading that AppendChargeback writes.
  html += More(chargeback.by_location.size()) + " (zusammen " +
          FormatMoney(chargeback.total, money.currency) +
          " pro Jahr; <a href=\"#kosten\">Aufstellung</a>).</li>\n";
}

}  // namespace

// Order on the page: the lead, the verdict counts, then one list with the buy line, the drop line
// and, only when there is a money result, who pays.
void AppendFirstLines(std::string& html, const PageView& view) {
  const ReportResult& result = view.result;
  AppendLead(html, view);
  html += "<p class=\"counts\">" + CountVerdicts(result.features) + "</p>\n";
  html += "<div class=\"glance\"><ul>\n";
  AppendBuy(html, result.features);
  AppendDrop(html, result);
  if (result.money) AppendWhoPays(html, *result.money);
  html += "</ul></div>\n";
}

// The features beyond the table, by verdict, named up to most_names each.
void AppendRest(std::string& html, const PageView& view) {
  const std::size_t in_table = view.rows.size(), most_names = view.limits.most_names;
  html += "<div class=\"rest\"><p>Zu viele Features f\xC3\xBCr eine Seite: die Tabelle zeigt " +
          std::to_string(in_table) +
          " Features, die eine Entscheidung brauchen (zu knapp und \xC3\xBC"
          "berdimensioniert, die dringendsten zuerst), mit Einzelheiten f\xC3\xBCr die ersten " +
          std::to_string(view.limits.most_sections) +
          ". Alle Zahlen aller Features: --summary-json und --csv-daily.</p>\n<ul>\n";
  // Counts, across all verdict groups, the features that need a decision, in kVerdictOrder order
  // and then in feature order. The first in_table of them are taken to be the table's rows and are
  // skipped.
  std::size_t needing = 0;  // of those needing a decision, in the table's order
  for (const Verdict verdict : kVerdictOrder) {
    std::size_t named = 0;
    std::string names;
    for (const FeatureResult& f : view.result.features) {
      if (f.decision.verdict != verdict) continue;
      // Because of &&, needing advances only for features that need a decision. With in_table 30
      // and 45 such features, the first 30 met are skipped and the other 15 are listed.
      if (NeedsDecision(f.decision) && needing++ < in_table) continue;
      // Names stop at most_names, but named keeps counting, so the group's total and the "… und N
      // weitere" tail stay right.
      if (named < most_names) names += (named == 0 ? "" : ", ") + Text(f.usage->name);
      ++named;
    }
    if (named == 0) continue;
    // Only tight and oversized groups say "weitere": their other members are in the table. The
    // other verdicts' groups list all their features.
    const bool more = verdict == Verdict::kTight || verdict == Verdict::kOversized;
    html += "<li><b>" + std::string(VerdictName(verdict)) + "</b> (" + std::to_string(named) +
            (more ? " weitere" : "") + "): " + names;
    // Example: 14 named with most_names 10 add "… und 4 weitere".
    if (named > most_names)
      html += " \xE2\x80\xA6 und " + std::to_string(named - most_names) + " weitere";
    html += "</li>\n";
  }
  html += "</ul></div>\n";
}

}  // namespace keldrun::usage::page
