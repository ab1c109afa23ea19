// What a feature's figures project: the monthly figures with their trend,
// and the loss model beyond the seats measured. Both say how they are made
// and that they are no measurement.

#include <cstdio>

#include "base/append_format.h"
#include "usage/number_format.h"
#include "usage/render/page_parts.h"

namespace keldrun::usage::page {
namespace {

// The sentence is chosen by fc.no_trend. kTooFewMonths counts the months whose flag `counted` is
// set; kWithinNoise gives the slope and its error; kNone describes the trend itself.
std::string TrendSentence(const Forecast& fc) {
  switch (fc.no_trend) {
    case NoTrend::kTooFewMonths: {
      std::size_t counted = 0;
      // Only months marked counted enter; greyed months are left out. Two counted months read "2
      // Monate mit genug Daten".
      for (const MonthFigure& m : fc.months) counted += m.counted ? 1 : 0;
      return "Kein Trend: " + std::to_string(counted) + (counted == 1 ? " Monat" : " Monate") +
             " mit genug Daten, n\xC3\xB6tig sind " + std::to_string(kMinTrendMonths) + ".";
    }
    case NoTrend::kWithinNoise: {
      const TrendLine& line = fc.fit;
      // Zero residual and zero slope mean every counted month had the same value, so the text says
      // that instead of comparing a slope with its error.
      if (line.residual == 0 && line.per_month == 0)
        return "Kein Trend: alle " + std::to_string(line.months) +
               " gez\xC3\xA4hlten Monate zeigen denselben Wert.";
      return "Kein Trend: die Steigung der Monatswerte (" + Signed(line.per_month, 2) +
             " je Monat) ist kleiner als zweimal ihr Standardfehler (" +
             Decimal(line.slope_error, 2) + ").";
    }
    // kNone breaks out to the trend text, which dereferences fc.trend, so kNone must come with a
    // trend set.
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
  // fc.months is not empty here, because AppendForecast returns early when it is, before calling
  // this.
  const std::int64_t last = fc.months.back().month;
  // A falling line gets no month. Otherwise there are three cases: it does not reach the seats
  // within the horizon; it reached them in or before the last data month ("seit"); or it reaches
  // them in a later month.
  if (line.per_month < 0) {
    text += "Die Gerade f\xC3\xA4llt.";
  } else if (!line.reaches_seats) {
    // Integer division gives whole years, so a horizon of 30 months would read "2 Jahren".
    text += "Die Gerade erreicht die " + seats + " nicht in den " +
            std::to_string(kHorizonMonths / 12) + " Jahren nach den Daten.";
  } else if (*line.reaches_seats <= last) {
    text += "Die Gerade liegt seit " + FormatMonth(*line.reaches_seats) + " bei den " + seats + ".";
  } else {
    text += "Die Gerade erreicht die " + seats + " im " + FormatMonth(*line.reaches_seats) + ".";
  }
  return text;
}

// Returns the renewal sentence, or empty without a renewal. kNotAfterData leaves the switch and
// takes the last return.
std::string RenewalSentence(const Forecast& fc) {
  if (!fc.renewal) return "";
  const RenewalForecast& r = *fc.renewal;
  const CivilDate date = DateOf(r.date);
  char day[16];
  // Writes the date as day.month.year with zero padding. snprintf is bounded by the 16-byte
  // buffer, so a longer result is cut short and cannot overrun it.
  std::snprintf(day, sizeof day, "%02d.%02d.%04d", date.day, date.month, date.year);
  std::string text = "Zur Verl\xC3\xA4ngerung am " + std::string(day);
  switch (r.outcome) {
    case RenewalForecast::Outcome::kProjected:
      // expected is the line's value for the renewal month, and low to high is its band, all with
      // one decimal.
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

// Shares of the model: small ones with two decimals, so that the last rows
// do not all read "0,0 %".
std::string ModelPercent(double share) {
  // Below 1 %, the percent value gets two decimals: a share of 0.0004 becomes 0.04 with two
  // decimals plus " %". Larger shares go through Percent.
  return share < 0.01 ? Decimal(share * 100, 2) + " %" : Percent(share);
}

}  // namespace

// The decision table's short line; empty when there is neither a trend nor
// a renewal date.
std::string ForecastLine(const Forecast& fc) {
  // Joins the trend part and the renewal part with "; "; either can be absent.
  std::string line;
  if (fc.trend) {
    line = "Trend 95 %: " + Signed(fc.trend->per_month, 2) + " je Monat";
    // The month the seats are reached is shown only for a rising line; a flat or falling line
    // never shows it.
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
        // Here kNotAfterData gets the short wording "im Zeitraum der Daten"; the section's
        // RenewalSentence gives the longer one.
        line += "im Zeitraum der Daten";
        break;
    }
  }
  return line;
}

void AppendForecast(std::string& html, const Forecast& fc) {
  // Nothing is written without monthly figures. This also keeps TrendSentence from reading the
  // last month of an empty list.
  if (fc.months.empty()) return;
  // Used three times in the closing explanation, matching whether the figures cover work time or
  // all time.
  const char* stretch = fc.on_work ? "der Arbeitszeit" : "der Zeit";
  // The trend sentence is escaped as plain text. The censored-months text after it is literal
  // markup-free text and is appended as is.
  html += "<h3>Monatswerte und Trend</h3>\n<p>" + EscapeHtml(TrendSentence(fc));
  // In months at the limit, the 95 % figure is only a floor, so the text warns that need and
  // growth may be larger.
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
  // The month table starts open for up to 13 months and closed for more.
  html += std::string("<details") + (fc.months.size() <= 13 ? " open" : "") +
          "><summary>Monatswerte (" + std::to_string(fc.months.size()) +
          (fc.months.size() == 1 ? " Monat" : " Monate") +
          ")</summary>\n<table class=\"whatif\">\n<tr><th>Monat</th><th class=\"num\">95 %</th>"
          "<th class=\"num\">Zeit am Limit</th><th class=\"num\">Abdeckung</th>";
  // The "Gerade" header appears only with a trend, matching the per-row cell written further down
  // under the same condition.
  if (fc.trend) html += "<th class=\"num\">Gerade</th>";
  html += "</tr>\n";
  for (const MonthFigure& m : fc.months) {
    // Months that do not count are greyed through the muted class but still listed.
    html += std::string("<tr") + (m.counted ? "" : " class=\"muted\"") + "><td>" +
            FormatMonth(m.month) + "</td>";
    // A month without samples shows dashes for the 95 % figure and the limit share; its coverage
    // is still shown.
    if (m.samples == 0) {
      html += "<td class=\"num\">\xE2\x80\x93</td><td class=\"num\">\xE2\x80\x93</td>";
    } else {
      html += "<td class=\"num\">" + Needed(m.p95, m.samples, m.p95_censored) +
              "</td><td class=\"num\">" + Percent(m.limit_share) + "</td>";
    }
    html += "<td class=\"num\">" + Percent(m.coverage) + "</td>";
    // The fitted line's value at this month, with one decimal, is shown next to the measured
    // figure.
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

// The loss model's block: apart from the measured figures, with its
// assumptions, how it is fitted and the check of the fit; numbers for more
// seats only when the fit is good.
void AppendLossModel(std::string& html, const LossModel& m) {
  // Nothing is written when the model does not apply.
  if (!m.applies) return;
  const std::string n = std::to_string(m.seats);
  html += "<div class=\"model\">\n<h3>Modell, nicht gemessen: mehr als " + n +
          " Lizenzen</h3>\n<p>Mit mehr als " + n +
          " Lizenzen wurde nie gemessen. Was sie gebracht h\xC3\xA4tten, sch\xC3\xA4tzt das "
          "Verlustmodell der Nachrichtentechnik (Erlang B) aus den gemessenen Stunden \xE2\x80\x93 "
          "eine Sch\xC3\xA4tzung unter den Annahmen unten, keine Messung.</p>\n";
  // Figures appear only when fit_ok is set. The first row sets the model's share for today's seats
  // beside the measured one, so the fit can be checked; the rows for more seats follow.
  if (m.fit_ok) {
    html +=
        "<table class=\"whatif\">\n<tr><th class=\"num\">N Lizenzen</th><th class=\"num\">"
        "erwarteter Anteil der Arbeitszeit am Limit</th></tr>\n";
    html += "<tr><td class=\"num\">" + n + " (heute)</td><td class=\"num\">" +
            ModelPercent(m.model_limit_share) + " (gemessen " +
            ModelPercent(m.observed_limit_share) + ")</td></tr>\n";
    for (const LossModelRow& row : m.rows) {
      html += "<tr><td class=\"num\">" + std::to_string(row.seats) + "</td><td class=\"num\">" +
              ModelPercent(row.limit_share) + "</td></tr>\n";
    }
    html += "</table>\n";
  } else {
    html += "<p><b>Keine Sch\xC3\xA4tzung:</b> " + EscapeHtml(m.poor_reason) +
            ". Das Modell passt nicht zu den Messungen, also zeigt die Seite keine Zahlen "
            "daf\xC3\xBCr.</p>\n";
  }
  html += "<p class=\"muted\">";
  // The check paragraph appears only for a fitted model. It ends by opening a new muted paragraph,
  // so the explanation below, which closes with </p>, always closes the paragraph that is still
  // open.
  if (m.fitted) {
    AppendF(html,
            "Pr\xC3\xBC"
            "fung der Anpassung \xC3\xBC"
            "ber %zu volle Stunden der Arbeitszeit: "
            "Verteilung von In-Use gemessen gegen Modell, Totalvariationsabstand ",
            m.hours);
    // The allowed limit is only printed here. Whether the fit passed comes from fit_ok, not from
    // comparing fit_error on this page.
    html += Percent(m.fit_error) + " (erlaubt " + Percent(kLossModelFitLimit) +
            "; der Anteil der Berichte, der anders verteilt ist als im Modell); Zeit am Limit "
            "gemessen " +
            ModelPercent(m.observed_limit_share) + ", Modell " + ModelPercent(m.model_limit_share) +
            ". Angebot je Stunde " + Decimal(m.offered_low, 1) + " bis " +
            Decimal(m.offered_high, 1) + " Erlang.</p>\n<p class=\"muted\">";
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
      "mittelt ihn \xC3\xBC"
      "ber die Stunden, gewogen nach ihren Berichten. Die Pr\xC3\xBC"
      "fung "
      "vergleicht, was nicht angepasst wurde: wie oft jede Zahl von In-Use vorkam. Keine "
      "Sch\xC3\xA4tzung, wenn eine Stunde in jedem Bericht am Limit war (dann erkl\xC3\xA4rt "
      "kein Angebot die Messung), wenn sich Total im Zeitraum \xC3\xA4nderte oder der Abstand "
      "die Grenze \xC3\xBC"
      "bersteigt.</p>\n";
  html +=
      "<p class=\"muted\"><b>Annahmen:</b> Wer am Limit abgewiesen wird, versucht es nicht "
      "erneut (abgewiesene Anfragen gehen verloren). Die Stunden sind voneinander unabh\xC3\xA4"
      "ngig, und innerhalb einer Stunde ist die Last gleichm\xC3\xA4\xC3\x9F"
      "ig. Anfragen kommen zuf\xC3\xA4llig und unabh\xC3\xA4ngig voneinander (Poisson); wie "
      "lange eine Lizenz gehalten wird, z\xC3\xA4hlt nur \xC3\xBC"
      "ber ihr Mittel. Erlang B "
      "statt Engset: Engset br\xC3\xA4uchte die Zahl der Personen, die die Lizenz nutzen "
      "k\xC3\xB6nnten; die Statistik z\xC3\xA4hlt nur gleichzeitige Nutzer je Standort, und am "
      "Limit ist auch deren H\xC3\xB6"
      "chstwert abgeschnitten.</p>\n</div>\n";
}

}  // namespace keldrun::usage::page
