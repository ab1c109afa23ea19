// What the page says about its inputs: the notes on lines not used, the
// statistics files with their gaps, the pools with their members and
// incomplete minutes, and the locations' user-hours.

#include "base/append_format.h"
#include "usage/number_format.h"
#include "usage/render/page_parts.h"

namespace keldrun::usage::page {
namespace {

// A list of stretches as the gap lists show them: "from – to (duration)",
// the longest first.
std::string Stretches(const GapList& list) {
  // Joins only the stretches in list.longest. list.count may be larger, so callers add "die
  // längsten" when entries are missing.
  std::string text;
  for (const auto& [from, to] : list.longest) {
    text += (text.empty() ? "" : ", ") + FormatMinute(from) + " \xE2\x80\x93 " + FormatMinute(to) +
            " (" + FormatDuration(to - from) + ")";
  }
  return text;
}

}  // namespace

// Collects all sources' notes first, in source order, so the box is written only when there is at
// least one note. Each note is escaped.
void AppendNotes(std::string& html, const PageView& view) {
  std::vector<std::string> notes;
  for (const SourceResult& source : view.result.sources) {
    for (const std::string& note : source.notes) notes.push_back(note);
  }
  if (notes.empty()) return;
  html += "<div class=\"notes\"><strong>Hinweise zu den Statistikdateien</strong>\n<ul>\n";
  for (const std::string& note : notes) html += "<li>" + EscapeHtml(note) + "</li>\n";
  html += "</ul></div>\n";
}

// One row per non-pool source. The range appears only when the source has a first minute, and the
// gap part only when it has at least one gap.
void AppendSources(std::string& html, const PageView& view) {
  const UsageAggregate& usage = view.usage;
  html += "<h2>Statistikdateien</h2>\n<table class=\"overview\">\n";
  for (const SourceUsage& source : usage.sources()) {
    if (source.pool) continue;
    html += "<tr><th>" + Text(source.name) + "</th><td>";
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
      // "die längsten" appears when fewer stretches are listed than were counted; for example, 12
      // gaps with 5 listed.
      html += source.gaps.longest.size() < source.gaps.count ? ", die l\xC3\xA4ngsten: " : ": ";
      bool first = true;
      // Same form as Stretches: "from – to (duration)", joined with commas.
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

// Each pool with its members, linked to their sections where they have one,
// and the minutes in which not every member had a report: those are left out
// of the pool's figures, not counted as zero.
void AppendPools(std::string& html, const PageView& view) {
  const UsageAggregate& usage = view.usage;
  if (usage.pools().empty()) return;
  // Links the text to the feature's section only when that section is on this page; otherwise the
  // text stays plain.
  const auto linked = [&](std::size_t index, const std::string& text) {
    return view.HasSection(index) ? "<a href=\"#" + Anchor(index) + "\">" + text + "</a>" : text;
  };
  html +=
      "<h2 id=\"pools\">Pools</h2>\n<p class=\"muted\">Ein Pool fasst dieselben Lizenzen auf "
      "mehreren Servern zu einem Feature zusammen: Total, In-Use und die Nutzer je Standort "
      "(nach Namen) der Berichte derselben Minute werden summiert und wie ein Feature "
      "beurteilt. Eine Minute, in der nicht jedes Mitglied einen Bericht mit Werten hat, "
      "z\xC3\xA4hlt nicht mit (auch nicht als 0) und wird unten gezeigt.</p>\n"
      "<table class=\"overview\">\n";
  // Chooses singular only for exactly 1: "1 Minute", but "0 Minuten" and "2 Minuten".
  const auto count = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  for (const PoolUsage& pool : usage.pools()) {
    html += "<tr><th>" + linked(pool.feature, Text(pool.name)) + "</th><td>" +
            count(pool.complete, "Minute", "Minuten") + " mit allen Mitgliedern";
    if (pool.incomplete == 0) {
      html += ", keine ohne alle Mitglieder";
    } else {
      const GapList& stretches = pool.incomplete_stretches;
      // The share is incomplete minutes over all of the pool's minutes; for example, 30 of 1440 is
      // about 2 %.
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
      // Linear search for the member's own feature: a non-pool feature with the same name whose
      // source has the member's file name. The first match is linked; with no match, the name
      // stays plain.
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
      // The counts of lines not used are written only when nonzero.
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

void AppendLocationTable(std::string& html, const std::vector<std::string>& names,
                         const std::vector<std::uint64_t>& user_minutes) {
  // The share denominator is the sum of every entry in user_minutes. A name with no entry in the
  // vector counts as 0 minutes.
  std::uint64_t sum = 0;
  for (const std::uint64_t m : user_minutes) sum += m;
  html +=
      "<table>\n<tr><th>Standort</th><th class=\"num\">Nutzerstunden</th>"
      "<th class=\"num\">Anteil</th></tr>\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t m = i < user_minutes.size() ? user_minutes[i] : 0;
    // User-minutes are divided by 60 and shown with no decimals, so 90 minutes are 1.5 hours shown
    // without a fraction. With a zero sum, every share is 0.
    html += "<tr><td>" + LocationName(names[i]) + "</td><td class=\"num\">" +
            Decimal(static_cast<double>(m) / 60, 0) + "</td><td class=\"num\">" +
            Percent(sum == 0 ? 0 : static_cast<double>(m) / static_cast<double>(sum)) +
            "</td></tr>\n";
  }
  html += "</table>\n";
}

void AppendLocations(std::string& html, const PageView& view) {
  const UsageAggregate& usage = view.usage;
  html +=
      "<h2>Standorte</h2>\n<p class=\"muted\">Nutzerstunden: Nutzer mal Zeit \xE2\x80\x93 "
      "ein Nutzer, der eine Stunde lang eine Lizenz h\xC3\xA4lt, ist eine Nutzerstunde. Summe "
      "\xC3\xBC"
      "ber alle Features; der Anteil zeigt, welcher Standort wie viel der Nutzung "
      "tr\xC3\xA4gt.</p>\n";
  // For each non-pool source with locations, adds up its features' user-minutes location by
  // location, cut to the number of the source's locations.
  for (std::size_t s = 0; s < usage.sources().size(); ++s) {
    const SourceUsage& source = usage.sources()[s];
    if (source.locations.empty() || source.pool) continue;
    std::vector<std::uint64_t> sum(source.locations.size(), 0);
    for (const FeatureUsage& f : usage.features()) {
      if (f.source != s) continue;
      for (std::size_t i = 0; i < f.user_minutes.size() && i < sum.size(); ++i)
        sum[i] += f.user_minutes[i];
    }
    // The per-source heading is written only when the aggregate has more than one source, pool
    // sources included.
    if (usage.sources().size() > 1) html += "<h3>" + Text(source.name) + "</h3>\n";
    AppendLocationTable(html, source.locations, sum);
  }
}

}  // namespace keldrun::usage::page
