// The money's own part of the page: who bears which costs.

#include "usage/number_format.h"
#include "usage/render/page_parts.h"

namespace keldrun::usage::page {

// Who pays what: each location's share of the user-hours of each priced
// feature times that feature's yearly cost, summed.
void AppendChargeback(std::string& html, const MoneyResult& money) {
  // One row per location in the order of by_location. Example: 250 of a total of 1000 gives 25 %.
  // A zero total gives 0 rather than dividing by zero.
  const Chargeback& chargeback = money.chargeback;
  html +=
      "<h2 id=\"kosten\">Wer tr\xC3\xA4gt welche Kosten?</h2>\n<table class=\"overview\">\n"
      "<tr><th>Standort</th><th class=\"num\">Kosten pro Jahr</th><th class=\"num\">Anteil"
      "</th></tr>\n";
  for (const auto& [location, location_cost] : chargeback.by_location) {
    // The empty location name stands for costs no location used, shown in italics instead of as an
    // empty cell.
    html += "<tr><td>" +
            (location.empty() ? std::string("<i>keinem Standort zuzuordnen</i>")
                              : EscapeHtml(location)) +
            "</td><td class=\"num\">" + FormatMoney(location_cost, money.currency) +
            "</td><td class=\"num\">" +
            Percent(chargeback.total == 0 ? 0
                                          : static_cast<double>(location_cost) /
                                                static_cast<double>(chargeback.total)) +
            "</td></tr>\n";
  }
  // The sum row shows chargeback.total as stored; it is not added up from the rows here.
  html += "<tr class=\"sum\"><th>Summe</th><td class=\"num\"><b>" +
          FormatMoney(chargeback.total, money.currency) + "</b></td><td></td></tr>\n</table>\n";
  html +=
      "<p class=\"muted\">Je Feature mit Preis: seine Kosten pro Jahr nach dem Anteil jedes "
      "Standorts an seinen Nutzerstunden im Zeitraum, auf den Cent so gerundet, dass die Teile "
      "die Kosten ergeben (gr\xC3\xB6\xC3\x9Fte Reste), dann je Standort summiert. Kosten "
      "eines Features, das kein Standort genutzt hat, sind keinem Standort zuzuordnen. Die "
      "Aufstellung je Standort und Feature schreibt --chargeback-csv.</p>\n";
}

}  // namespace keldrun::usage::page
