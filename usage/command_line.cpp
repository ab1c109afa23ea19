/*
 * Turns the program's argument list into a CommandLine, checking each option's value as it is
 * taken and the combination of options at the end. Problems come back as a Status with a German
 * message. ParseCommandLine walks the arguments once: names in kValueOptions take a value, inline
 * after "=" or from the next argument, and any other argument not starting with "-" is a
 * statistics file. Pool definitions are split by ParsePool, while CheckPoolFiles runs last because
 * it needs the full list of inputs. UsageText describes the same options for --help.
 */
#include "usage/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace keldrun::usage {
namespace {

// Every option that takes a value must be listed here. ParseCommandLine refuses any other argument
// starting with "-" as unknown, and its final else branch treats a listed name that has no branch
// of its own as a percentage.
const char* const kValueOptions[] = {
    "-o",          "--output",     "--csv",         "--csv-daily", "--summary-json",
    "--from",      "--to",         "--work-days",   "--work-hours", "--tight-share",
    "--spare-share", "--min-days", "--min-reports", "--prices", "--chargeback-csv",
    "--renewal", "--pool"};

// "1-5" or "1,3,5" or "1-3,6" with 1 = Monday .. 7 = Sunday.
std::optional<std::uint8_t> ParseDays(const std::string& text) {
  // Bit d - 1 stands for weekday d, so "1-3,6" sets bits 0, 1, 2 and 5, giving 39. A day given
  // twice is simply set again.
  std::uint8_t days = 0;
  std::size_t at = 0;
  // Running while at <= size means an empty text, or a leading, doubled or trailing comma, yields
  // an empty part, which no branch accepts.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, end - at);
    int from = 0, to = 0;
    // Only single digits and ranges of two single digits are taken; a reversed range such as "5-1"
    // is refused rather than wrapped around the week.
    if (part.size() == 1 && part[0] >= '1' && part[0] <= '7') {
      from = to = part[0] - '0';
    } else if (part.size() == 3 && part[1] == '-' && part[0] >= '1' && part[0] <= '7' &&
               part[2] >= '1' && part[2] <= '7' && part[0] <= part[2]) {
      from = part[0] - '0';
      to = part[2] - '0';
    } else {
      return std::nullopt;
    }
    for (int d = from; d <= to; ++d) days = static_cast<std::uint8_t>(days | 1 << (d - 1));
    at = end + 1;
  }
  return days;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "H", "HH" or "HH:MM"; 24 (or 24:00) only as an end.
std::optional<int> ParseClockOfDay(const std::string& text) {
  int hour = 0, minute = 0;
  const std::size_t colon = text.find(':');
  const std::string h = text.substr(0, colon);
  // The hour is not checked against 23 on its own, so "24" and "24:00" pass as 1440, while "24:01"
  // fails the total check below.
  if (h.empty() || h.size() > 2 || !std::all_of(h.begin(), h.end(), IsDigit)) return std::nullopt;
  hour = std::atoi(h.c_str());
  if (colon != std::string::npos) {
    const std::string m = text.substr(colon + 1);
    // After a colon the minutes need exactly two digits, so "8:5" and "8:" are refused.
    if (m.size() != 2 || !std::all_of(m.begin(), m.end(), IsDigit)) return std::nullopt;
    minute = std::atoi(m.c_str());
  }
  if (minute > 59 || hour * 60 + minute > 24 * 60) return std::nullopt;
  return hour * 60 + minute;
}

std::optional<double> ParsePercent(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::string dotted = text;
  // A decimal comma works as well as a point: "2,5" gives 0.025.
  std::replace(dotted.begin(), dotted.end(), ',', '.');
  char* end = nullptr;
  const double value = std::strtod(dotted.c_str(), &end);
  // The whole text must be used up. The negated range test also refuses NaN, for which both
  // comparisons are false.
  if (end != dotted.c_str() + dotted.size() || !(value >= 0 && value <= 100)) return std::nullopt;
  return value / 100;
}

// Matches "8:00" or "18:00", the shape a time takes when it was left unquoted after a date and so
// became an argument of its own.
bool LooksLikeClock(const std::string& text) {
  return (text.size() == 4 || text.size() == 5) && text[text.size() - 3] == ':' &&
         std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || IsDigit(c); });
}

std::optional<std::uint64_t> ParseWhole(const std::string& text) {
  // At most nine digits keeps the value below 10^9, so stoull cannot fail on overflow.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), IsDigit))
    return std::nullopt;
  return std::stoull(text);
}

Status Error(const std::string& message) { return Status::Error(message); }

// Each member's file must be one of the statistics files, named as there:
// the pool reads them again beside each other.
Status CheckPoolFiles(const CommandLine& line) {
  // Only the first failing member is reported, and the message lists every input so the user can
  // compare the spelling.
  for (const PoolDefinition& pool : line.pools) {
    for (const PoolMember& member : pool.members) {
      const auto given = [&](const std::string& file) {
        return std::find(line.inputs.begin(), line.inputs.end(), file) != line.inputs.end();
      };
      if (given(member.file)) continue;
      const std::string text = member.file + ":" + member.feature;
      // If the whole "file:feature" is itself an input, then the file name contains a colon and
      // was split there, so the member really came without a feature.
      if (given(text)) {
        return Error("Pool \"" + pool.name + "\": Mitglied \"" + text +
                     "\" ohne Feature (erwartet DATEI:FEATURE).");
      }
      std::string files;
      for (const std::string& input : line.inputs) files += (files.empty() ? "" : ", ") + input;
      return Error("Pool \"" + pool.name + "\": \"" + member.file +
                   "\" ist keine der angegebenen Statistikdateien (" + files +
                   "); jede Datei eines Pools auch als Statistikdatei angeben, genau so "
                   "geschrieben.");
    }
  }
  return Status::Ok();
}

}  // namespace

Status ParsePool(const std::string& value, PoolDefinition* result) {
  PoolDefinition& pool = *result;
  // The result is reset first, so a failed parse leaves only the members taken before the error.
  pool = PoolDefinition();
  const std::size_t equals = value.find('=');
  // equals == 0 refuses a pool with an empty name. Only the first "=" separates; any later ones
  // belong to the member list.
  if (equals == std::string::npos || equals == 0) {
    return Error("Pool ohne Namen: \"" + value +
                 "\" (erwartet --pool NAME=DATEI:FEATURE,DATEI:FEATURE).");
  }
  pool.name = value.substr(0, equals);
  const std::string list = value.substr(equals + 1);
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string text = list.substr(at, end - at);
    at = end + 1;
    if (text.empty()) {
      return Error("Pool \"" + pool.name +
                   "\": leeres Mitglied (zwei Kommas hintereinander, eines am Anfang oder am "
                   "Ende); Dateinamen mit Komma gehen in einem Pool nicht.");
    }
    // Splitting at the last colon lets a file name contain colons, but a feature name then cannot
    // contain one.
    const std::size_t colon = text.rfind(':');
    // What follows the last ":" of "C:\stat\a.csv" is a path, not a feature:
    // the file came without its feature.
    if (colon == std::string::npos || colon + 1 == text.size() || text[colon + 1] == '/' ||
        text[colon + 1] == '\\') {
      return Error("Pool \"" + pool.name + "\": Mitglied \"" + text +
                   "\" ohne Feature (erwartet DATEI:FEATURE; getrennt wird am letzten "
                   "Doppelpunkt).");
    }
    if (colon == 0) {
      return Error("Pool \"" + pool.name + "\": Mitglied \"" + text +
                   "\" ohne Datei (erwartet DATEI:FEATURE).");
    }
    PoolMember member{.file = text.substr(0, colon), .feature = text.substr(colon + 1)};
    // Duplicates are checked within this pool only; the same member in two pools is not refused
    // here.
    if (std::find(pool.members.begin(), pool.members.end(), member) != pool.members.end())
      return Error("Pool \"" + pool.name + "\": Mitglied \"" + text + "\" ist doppelt.");
    pool.members.push_back(std::move(member));
  }
  // An empty list after "=" never gets here, because it already failed above as an empty member.
  if (pool.members.size() < 2) {
    return Error("Pool \"" + pool.name +
                 "\" hat nur ein Mitglied; ein Pool fasst mindestens zwei zusammen "
                 "(DATEI:FEATURE,DATEI:FEATURE).");
  }
  return Status::Ok();
}

std::string UsageText() {
  // The options described here must match kValueOptions and the branches of ParseCommandLine;
  // nothing reads this text back.
  return "Aufruf: keldrun-report STATISTIKDATEI... [-o SEITE.html] [--csv TABELLE.csv]\n"
         "                      [--summary-json ZUSAMMENFASSUNG.json] [--from DATUM] [--to DATUM]\n"
         "\n"
         "Liest eine oder mehrere Statistikdateien von Keldrun (sie werden nie ver\xC3\xA4ndert "
         "und\n"
         "d\xC3\xBCrfen gerade beschrieben werden) in einem Durchgang und schreibt:\n"
         "  -o, --output SEITE.html   eine eigenst\xC3\xA4ndige HTML-Seite: oben die "
         "Entscheidungs-\n"
         "                            tabelle (wie viele Lizenzen je Feature reichen), dann je\n"
         "                            Feature Diagramme, Wochentag \xC3\x97 Stunde und Dauerlinie\n"
         "  --csv TABELLE.csv         eine lange Tabelle (RFC 4180), eine Zeile je Bericht, "
         "Feature\n"
         "                            und Standort: "
         "source,time,feature,total,in_use,location,users\n"
         "  --csv-daily TABELLE.csv   eine Zeile je Tag, Feature und Standort: Spitze, Mittel,\n"
         "                            Minuten am Limit, dasselbe f\xC3\xBCr die Arbeitszeit\n"
         "  --summary-json DATEI      die Entscheidungstabelle als JSON (f\xC3\xBCr n\xC3\xA4"
         "chtliche Pr\xC3\xBC"
         "fungen)\n"
         "  --chargeback-csv DATEI    die Kostenverteilung auf die Standorte (nur mit --prices):\n"
         "                            location,source,feature,user_hours,cost,currency\n"
         "Mindestens eine Ausgabe ist n\xC3\xB6tig. Jede Ausgabe wird ersetzt, nie halb "
         "geschrieben.\n"
         "\n"
         "  --from DATUM              nur Berichte ab DATUM\n"
         "  --to DATUM                nur Berichte bis DATUM (ohne Uhrzeit: bis Ende des Tages)\n"
         "  --work-days TAGE          Arbeitstage, 1 = Montag .. 7 = Sonntag (Vorgabe 1-5)\n"
         "  --work-hours VON-BIS      Arbeitszeit am Tag (Vorgabe 08:00-18:00; 18:00-08:00 ist\n"
         "                            eine Nachtschicht bis zum Morgen des Folgetags)\n"
         "  --tight-share PROZENT     \"zu knapp\" ab so viel Arbeitszeit am Limit (Vorgabe 1)\n"
         "  --spare-share PROZENT     \"\xC3\xBC"
         "berdimensioniert\", wenn 99 % der Zeit so viel "
         "der\n"
         "                            Lizenzen frei bleibt (Vorgabe 20)\n"
         "  --min-days TAGE           \"zu wenig Daten\" bei weniger Tagen mit Arbeitszeit\n"
         "                            (Vorgabe 5)\n"
         "  --min-reports ANZAHL      \"zu wenig Daten\" bei weniger Berichten (Vorgabe 1000)\n"
         "  --prices DATEI            Preise je Lizenz und Jahr, eine Zeile je Feature:\n"
         "                            Feature;Preis[;W\xC3\xA4hrung] (# f\xC3\xBChrt "
         "Kommentare ein);\n"
         "                            dann Kosten, Einsparung und Verteilung auf die Standorte\n"
         "  --renewal DATUM           Verl\xC3\xA4ngerungstermin der Lizenzen (JJJJ-MM-TT): "
         "je\n"
         "                            Feature der 95-%-Wert, den der Trend der Monatswerte "
         "dann\n"
         "                            erwartet, mit Band\n"
         "  --pool NAME=DATEI:FEATURE,DATEI:FEATURE\n"
         "                            dieselben Lizenzen auf mehreren Servern als ein Feature:\n"
         "                            Total und In-Use je Minute summiert; jede DATEI ist auch\n"
         "                            als Statistikdatei anzugeben (getrennt wird am letzten\n"
         "                            Doppelpunkt); mehrmals f\xC3\xBCr mehrere Pools\n"
         "  -h, --help                diese Hilfe\n"
         "  --version                 die Versionsnummer\n"
         "\n"
         "DATUM: JJJJ-MM-TT oder \"JJJJ-MM-TT HH:MM\" (mit Anf\xC3\xBChrungszeichen), z. B.\n"
         "--from 2008-04-01 --to \"2008-04-30 18:00\".\n"
         "Hinweise zu nicht lesbaren Zeilen stehen auf stderr, am Terminal auch der Fortschritt.\n"
         "Beendet sich mit 0 bei Erfolg, 1 wenn nichts auszuwerten ist oder beim Lesen oder\n"
         "Schreiben ein Fehler auftrat, 2 bei falschem Aufruf.\n";
}

Status ParseCommandLine(const std::vector<std::string>& args, CommandLine* result) {
  CommandLine& line = *result;
  line = CommandLine();
  // One key covers both -o and --output. --pool is exempt so that it can be repeated, and its
  // names are checked for duplicates separately.
  std::set<std::string> seen;
  std::string last_date_option, last_date;  // a --from or --to just taken with a date only
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help and version end the parse at once, before the final checks, so they need no input or
    // output. An error in an earlier argument still wins, because it has already returned.
    if (arg == "-h" || arg == "--help") {
      line.help = true;
      return Status::Ok();
    }
    if (arg == "--version") {
      line.version = true;
      return Status::Ok();
    }
    std::string name = arg, value;
    bool inline_value = false;
    // Only long options take an inline "=value"; "-o=x" is not split and falls to the
    // unknown-option error.
    if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      inline_value = true;
    }
    const bool takes_value = std::find(std::begin(kValueOptions), std::end(kValueOptions), name) !=
                             std::end(kValueOptions);
    if (!takes_value) {
      // A lone "-" is not an option and is taken as an input name like any other.
      if (arg.starts_with("-") && arg != "-") {
        return Error("Unbekannte Option: " + arg + ".");
      }
      // Right after a --from or --to with a date only, an argument like "18:00" is read as that
      // date's unquoted time, not as a file. For example, --from 2008-04-01 18:00 gets a hint to
      // write --from "2008-04-01 18:00".
      if (!last_date_option.empty() && LooksLikeClock(arg)) {
        return Error("\"" + arg + "\" sieht aus wie die Uhrzeit zu " + last_date_option +
                     ". Datum und Uhrzeit geh\xC3\xB6ren in Anf\xC3\xBChrungszeichen, z. B. " +
                     last_date_option + " \"" + last_date + " " + arg + "\".");
      }
      // Any argument in between, file or option, clears the remembered date, so only the argument
      // directly after it is checked.
      last_date_option.clear();
      line.inputs.push_back(arg);
      continue;
    }
    last_date_option.clear();
    if (!inline_value) {
      if (i + 1 >= args.size()) return Error("Option " + name + " ohne Wert.");
      // The next argument is taken whatever it looks like, so "-o --csv" sets the output to
      // "--csv".
      value = args[++i];
    }
    const std::string key = name == "-o" ? "--output" : name;
    if (key != "--pool" && !seen.insert(key).second) {
      return Error("Option " + key + " ist mehrfach angegeben; bitte nur einmal.");
    }
    // An empty value, whether inline ("--csv=") or given as "", is refused like a missing one.
    if (value.empty()) return Error("Option " + name + " ohne Wert.");
    if (key == "--output") {
      line.output = value;
    } else if (key == "--csv") {
      line.csv = value;
    } else if (key == "--csv-daily") {
      line.csv_daily = value;
    } else if (key == "--summary-json") {
      line.summary_json = value;
    } else if (key == "--prices") {
      line.prices = value;
    } else if (key == "--chargeback-csv") {
      line.chargeback_csv = value;
    } else if (key == "--pool") {
      PoolDefinition pool;
      if (Status parsed = ParsePool(value, &pool); !parsed.ok()) return parsed;
      for (const PoolDefinition& other : line.pools) {
        if (other.name == pool.name)
          return Error("Pool \"" + pool.name + "\" ist mehrfach angegeben; jeder Name nur einmal.");
      }
      line.pools.push_back(std::move(pool));
    } else if (key == "--from" || key == "--to") {
      const bool is_to = key == "--to";
      // A --to date without a time means the day's last minute: --to 2008-04-30 gives 2008-04-30
      // 23:59.
      const std::optional<Minute> minute = ParseIsoMinute(value, is_to);
      if (!minute) {
        return Error("Datum f\xC3\xBCr " + name + " nicht lesbar: \"" + value +
                     "\" (erwartet JJJJ-MM-TT oder \"JJJJ-MM-TT HH:MM\").");
      }
      (is_to ? line.to : line.from) = minute;
      // Ten characters is exactly "YYYY-MM-DD", so only a date without a time arms the clock hint
      // above.
      if (value.size() == 10) {
        last_date_option = key;
        last_date = value;
      }
    } else if (key == "--renewal") {
      // A date only: the trend is read per month, a time of day means nothing.
      const std::optional<Minute> date =
          value.size() == 10 ? ParseIsoMinute(value, false) : std::nullopt;
      if (!date) {
        return Error("Datum f\xC3\xBCr --renewal nicht lesbar: \"" + value +
                     "\" (erwartet JJJJ-MM-TT, z. B. 2027-03-31).");
      }
      line.renewal = date;
    } else if (key == "--work-days") {
      const auto days = ParseDays(value);
      if (!days) {
        return Error("Arbeitstage nicht lesbar: \"" + value +
                     "\" (erwartet z. B. 1-5 f\xC3\xBCr Montag bis Freitag oder 1,2,3).");
      }
      line.working.days = *days;
    } else if (key == "--work-hours") {
      const std::size_t dash = value.find('-');
      const auto from = ParseClockOfDay(value.substr(0, dash));
      const auto to =
          dash == std::string::npos ? std::nullopt : ParseClockOfDay(value.substr(dash + 1));
      // Equal ends are refused, and 24:00 is allowed only as the end. A start after the end, as in
      // 18:00-08:00 (1080 and 480), is stored as given: a night shift into the next day.
      if (!from || !to || *from == *to || *from == 24 * 60) {
        return Error("Arbeitszeit nicht lesbar: \"" + value +
                     "\" (erwartet z. B. 08:00-18:00 oder 18:00-08:00 f\xC3\xBCr eine "
                     "Nachtschicht).");
      }
      line.working.from_minute = *from;
      line.working.to_minute = *to;
    } else if (key == "--min-days" || key == "--min-reports") {
      const auto whole = ParseWhole(value);
      if (!whole) {
        return Error("Anzahl f\xC3\xBCr " + name + " nicht lesbar: \"" + value +
                     "\" (erwartet eine ganze Zahl ab 0).");
      }
      (key == "--min-days" ? line.thresholds.min_days : line.thresholds.min_samples) = *whole;
    } else {
      // Only --tight-share and --spare-share reach this branch. The stored value is a fraction, so
      // 1 gives 0.01.
      const auto share = ParsePercent(value);
      if (!share) {
        return Error("Prozentwert f\xC3\xBCr " + name + " nicht lesbar: \"" + value +
                     "\" (erwartet eine Zahl von 0 bis 100).");
      }
      (key == "--tight-share" ? line.thresholds.tight_share : line.thresholds.spare_share) = *share;
    }
  }
  // These checks run only after every argument is read, and their order decides which single error
  // is shown: no input, then no output, then chargeback without prices, then the date order.
  if (line.inputs.empty()) return Error("Keine Statistikdatei angegeben.");
  if (line.output.empty() && line.csv.empty() && line.csv_daily.empty() &&
      line.summary_json.empty() && line.chargeback_csv.empty())
    return Error(
        "Keine Ausgabe angegeben (-o SEITE.html, --csv, --csv-daily, --summary-json oder "
        "--chargeback-csv).");
  if (!line.chargeback_csv.empty() && line.prices.empty())
    return Error("--chargeback-csv braucht Preise: --prices DATEI.");
  // The comparison uses the expanded minutes, so --from 2008-04-30 --to 2008-04-30 passes: 00:00
  // is before 23:59.
  if (line.from && line.to && *line.from > *line.to) return Error("--from liegt nach --to.");
  // Pool files are checked last because a --pool option may name files listed after it.
  return CheckPoolFiles(line);
}

}  // namespace keldrun::usage
