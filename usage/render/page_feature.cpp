// A feature's section: its charts, how long how many seats were in use, the
// what-if table, what its figures project, and its figures in numbers.

#include <algorithm>

#include "base/append_format.h"
#include "usage/number_format.h"
#include "usage/render/charts.h"
#include "usage/render/page_parts.h"

namespace keldrun::usage::page {
namespace {

// The duration curve of `figures` with its caption. Where the feature was at
// its limit, the share of time N licenses were enough is known only for N
// below the In-Use of those samples.
void AppendDuration(std::string& html, const Figures& figures, std::uint32_t seats,
                    const char* stretch) {
  // The minutes add up the distribution's weights. With no minutes, the share at the limit is 0
  // instead of a division by zero.
  const std::uint64_t minutes = figures.by_minutes.Sum();
  const double at_limit =
      minutes == 0 ? 0 : static_cast<double>(figures.limit_minutes) / static_cast<double>(minutes);
  html += RenderDurationSvg(figures.by_minutes, seats, at_limit);
  html += std::string(
              "<p class=\"muted\">In-Use der Gr\xC3\xB6\xC3\x9F"
              "e nach \xC3\xBC"
              "ber den Anteil der Zeit ") +
          stretch + "; gestrichelt das Total.";
  // top is the key of the last entry of Values(), taken as the highest In-Use value seen; it is 0
  // when there are no values.
  const auto values = figures.by_minutes.Values();
  const std::uint32_t top = values.empty() ? 0 : values.back().first;
  // known_up_to is the first N whose share is unknown. When samples hit the limit, it is
  // limit_in_use_low; otherwise it is one above top, so every value up to top is known.
  const std::uint32_t known_up_to = figures.limit_samples > 0 ? figures.limit_in_use_low : top + 1;
  if (minutes > 0 && top > 0) {
    html +=
        " Anteil der Zeit, in dem h\xC3\xB6"
        "chstens N Lizenzen belegt waren:";
    // Lists at most four values of N, ending at the highest known one. With top 12 and no limit
    // samples, known_up_to is 13, high is 12 and low is 9, so N runs from 9 to 12. With
    // limit_in_use_low 8 instead, high is 7 and low is 4.
    const std::uint32_t high = std::min(top, known_up_to - (known_up_to > 0 ? 1 : 0));
    const std::uint32_t low = high > 3 ? high - 3 : 1;
    bool first = true;
    // The n > 0 check ends the loop when high is 0. The share for N is one minus the share with at
    // least N + 1 in use, which is the time with at most N in use.
    for (std::uint32_t n = low; n <= high && n > 0; ++n) {
      html += (first ? " " : ", ") + std::to_string(n) + " \xE2\x86\x92 " +
              Percent(1 - static_cast<double>(figures.by_minutes.AtLeast(n + 1)) /
                              static_cast<double>(minutes));
      first = false;
    }
    html += ".";
  }
  // The sentence on time at the limit gives known_up_to as the lower bound of what would have been
  // needed.
  if (figures.limit_samples > 0) {
    html += " ";
    html += Percent(at_limit) +
            " der Zeit am Limit: wie viele Lizenzen dann gebraucht "
            "worden w\xC3\xA4ren, ist unbekannt (\xE2\x89\xA5 " +
            std::to_string(known_up_to) + "; abgewiesene Nutzer z\xC3\xA4hlt kein Bericht).";
  }
  html += "</p>\n";
}

// The what-if table: with N seats, how much of the stretch would have been
// at the limit. It ends at the seats: above them demand was not observed.
void AppendWhatIf(std::string& html, const Decision& d) {
  // Without what-if rows, neither the heading nor the table is written.
  if (d.what_if.empty()) return;
  // The wording follows the stretch the decision was made on.
  const char* stretch = d.on_work ? "der Arbeitszeit" : "der Zeit";
  html += std::string(
              "<h3>Was w\xC3\xA4re mit N Lizenzen?</h3>\n<table class=\"whatif\">\n"
              "<tr><th class=\"num\">N Lizenzen</th><th class=\"num\">Anteil ") +
          stretch + " am Limit</th><th class=\"num\">Tage am Limit</th></tr>\n";
  for (const WhatIf& row : d.what_if) {
    // A row that is only a lower bound gets the floor marker on both its share and its days.
    const std::string at_least = row.lower_bound ? "\xE2\x89\xA5 " : "";
    // Today's seats are marked. When seats can go, the row at seats minus drop is marked as
    // enough.
    html += "<tr><td class=\"num\">" + std::to_string(row.seats) +
            (row.seats == d.seats ? " (heute)" : "") +
            (d.drop > 0 && row.seats == d.seats - d.drop ? " (genug)" : "") +
            "</td><td class=\"num\">" + at_least + Percent(row.limit_share) +
            "</td><td class=\"num\">" + at_least + std::to_string(row.limit_days) + "</td></tr>\n";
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

// The time chart of a short range: In-Use, Total and the users per location
// stacked.
void AppendDetailedChart(std::string& html, const UsageAggregate& usage, const FeatureUsage& f) {
  const SourceUsage& source = usage.sources()[f.source];
  const Minute first = *usage.first(), last = *usage.last();
  // Only the locations that ever had users get a stack.
  std::vector<std::size_t> shown;
  std::vector<std::string> names;
  // Walks only the indices that exist in both the user minutes and the source's locations, and
  // skips locations with no user minutes.
  for (std::size_t i = 0; i < f.user_minutes.size() && i < source.locations.size(); ++i) {
    if (f.user_minutes[i] == 0) continue;
    // shown holds the original location indices, which go to ColumnsOf; names holds their labels
    // at the same positions.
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
      "<p class=\"muted\">Hellblau hinterlegt: die Arbeitszeit. Gestapelt: Nutzer je Standort. Bei "
      "vielen Berichten zeigt jeder "
      "Bildpunkt den h\xC3\xB6"
      "chsten Wert seines Zeitabschnitts; der Punkt markiert den H\xC3\xB6"
      "chststand.</p>\n";
}

// A long range's chart per day or week, of the stretch the verdict looks at,
// and of the whole range folded away.
void AppendDailyChart(std::string& html, const UsageAggregate& usage, const FeatureUsage& f,
                      const Decision& d) {
  const Minute first = *usage.first(), last = *usage.last();
  // The day count is inclusive, so first and last on the same day make 1. Beyond kDailyUpToDays
  // days, the chart and legend switch to weeks.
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
  // The visible chart uses the stretch the verdict used. The copy inside details passes false to
  // cover the whole range.
  html += RenderDailySvg(f.days, DayOf(first), DayOf(last), d.on_work);
  html +=
      "<details><summary>Ganzer Zeitraum, auch N\xC3\xA4"
      "chte und Wochenenden</summary>\n";
  html += RenderDailySvg(f.days, DayOf(first), DayOf(last), false);
  html += "</details>\n";
}

// When in the week, and how long how many seats were in use.
void AppendShape(std::string& html, const UsageAggregate& usage, const FeatureUsage& f,
                 const Decision& d) {
  html += "<h3>Wochentag und Uhrzeit</h3>\n";
  html += RenderHeatmapSvg(f.heat, d.seats, usage.working());
  html +=
      "<p class=\"muted\">Je Feld eine Stunde eines Wochentags \xC3\xBC"
      "ber den ganzen Zeitraum; je dunkler, desto mehr. Umrahmt: die Arbeitszeit.</p>\n";
  html += "<h3>Wie lange wie viele Lizenzen belegt waren</h3>\n";
  // The first duration curve covers the stretch the verdict used. Only when that stretch is the
  // working time does the whole range follow in details, since otherwise it would repeat the first
  // curve.
  AppendDuration(html, d.on_work ? f.work : f.all, d.seats,
                 d.on_work ? "in der Arbeitszeit" : "im ganzen Zeitraum");
  if (d.on_work) {
    html +=
        "<details><summary>Ganzer Zeitraum, auch N\xC3\xA4"
        "chte und Wochenenden</summary>\n";
    AppendDuration(html, f.all, d.seats, "im ganzen Zeitraum");
    html += "</details>\n";
  }
}

// Opens div.figures and leaves it open. AppendFeature closes it after the optional location table,
// so the figures and that table share one flex container.
void AppendFigures(std::string& html, const FeatureUsage& f, const Decision& d) {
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
  // Counts are cast to unsigned long long to match %llu.
  AppendF(html, "<tr><th>Berichte</th><td>%llu mit Werten",
          static_cast<unsigned long long>(f.counted));
  if (f.no_heading > 0)
    AppendF(html, ", %llu ohne Abschnitt im Bericht",
            static_cast<unsigned long long>(f.no_heading));
  if (f.unreadable > 0)
    AppendF(html, ", %llu nicht lesbar", static_cast<unsigned long long>(f.unreadable));
  if (f.incomplete > 0)
    AppendF(html, ", %llu %s ohne alle Mitglieder (nicht mitgez\xC3\xA4hlt)",
            static_cast<unsigned long long>(f.incomplete),
            f.incomplete == 1 ? "Minute" : "Minuten");
  html += "</td></tr>\n</table>\n";
}

}  // namespace

void AppendFeature(std::string& html, const PageView& view, const FeatureResult& result) {
  const UsageAggregate& usage = view.usage;
  const FeatureUsage& f = *result.usage;
  const Decision& d = result.decision;
  const SourceUsage& source = usage.sources()[f.source];
  // The h2 id comes from Anchor(result.index), the same anchor NameCell links to in the decision
  // table.
  html += "<section class=\"feature\">\n<h2 id=\"" + Anchor(result.index) + "\">" + Text(f.name);
  if (view.several_sources) html += " <span class=\"muted\">(" + Text(source.name) + ")</span>";
  html += "</h2>\n<p>" + VerdictBadge(d) + " " + EscapeHtml(d.reason) + "</p>\n";
  // A feature without counted reports gets only a note. The format string closes the section
  // itself, because the function returns before the closing tags at the end.
  if (f.counted == 0) {
    AppendF(
        html,
        "<p class=\"muted\">Keiner der %llu Berichte im Zeitraum enth\xC3\xA4lt Werte f\xC3\xBCr "
        "dieses Feature.</p>\n</section>\n",
        static_cast<unsigned long long>(f.samples));
    return;
  }
  // Ranges of at most kDetailedUpTo, which is fourteen days, get the detailed time chart; longer
  // ranges get the daily or weekly one.
  if (*usage.last() - *usage.first() <= kDetailedUpTo) {
    AppendDetailedChart(html, usage, f);
  } else {
    AppendDailyChart(html, usage, f, d);
  }
  AppendShape(html, usage, f, d);
  AppendWhatIf(html, d);
  AppendLossModel(html, result.loss_model);
  AppendForecast(html, result.forecast);
  AppendFigures(html, f, d);
  if (!source.locations.empty()) AppendLocationTable(html, source.locations, f.user_minutes);
  // Closes the figures div opened by AppendFigures, then the section.
  html += "</div>\n</section>\n";
}

}  // namespace keldrun::usage::page
