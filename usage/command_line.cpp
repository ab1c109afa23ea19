#include "usage/command_line.h"

namespace keldrun::usage {

std::string UsageText() {
  return "Aufruf: keldrun-report STATISTIKDATEI -o SEITE.html [--from DATUM] [--to DATUM]\n"
         "\n"
         "Liest die Statistikdatei von Keldrun (sie wird nie ver\xC3\xA4ndert und darf gerade\n"
         "beschrieben werden) und schreibt eine eigenst\xC3\xA4ndige HTML-Seite mit Diagrammen:\n"
         "je Feature In-Use gegen Total, die Nutzer je Standort gestapelt, und eine\n"
         "Zusammenfassung (H\xC3\xB6"
         "chststand, Durchschnitt, Anteil am Limit, Anteil je Standort).\n"
         "\n"
         "  -o, --output SEITE.html  die zu schreibende Seite (wird ersetzt, nie halb "
         "geschrieben)\n"
         "  --from DATUM             nur Berichte ab DATUM\n"
         "  --to DATUM               nur Berichte bis DATUM (ohne Uhrzeit: bis Ende des Tages)\n"
         "  -h, --help               diese Hilfe\n"
         "\n"
         "DATUM: JJJJ-MM-TT oder \"JJJJ-MM-TT HH:MM\", z. B. --from 2008-04-01 --to \"2008-04-30 "
         "18:00\".\n"
         "Fortschritt und Hinweise zu nicht lesbaren Zeilen stehen auf stderr.\n"
         "Beendet sich mit 0 bei Erfolg, 1 bei Fehlern beim Lesen oder Schreiben, 2 bei falschem "
         "Aufruf.\n";
}

Status ParseCommandLine(const std::vector<std::string>& args, CommandLine* result) {
  CommandLine& line = *result;
  line = CommandLine();
  bool haveInput = false, haveOutput = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      line.help = true;
      return Status::Ok();
    }
    std::string name = arg, value;
    bool inlineValue = false;
    if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      inlineValue = true;
    }
    const bool takesValue =
        name == "-o" || name == "--output" || name == "--from" || name == "--to";
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size())
        return Status::Error(std::string("Option ").append(name).append(" ohne Wert."));
      value = args[++i];
    }
    if (name == "-o" || name == "--output") {
      if (value.empty())
        return Status::Error(std::string("Option ").append(name).append(" ohne Wert."));
      line.output = value;
      haveOutput = true;
    } else if (name == "--from" || name == "--to") {
      const bool isTo = name == "--to";
      const std::optional<Minute> minute = ParseIsoMinute(value, isTo);
      if (!minute) {
        return Status::Error(std::string("Datum f\xC3\xBCr ")
                                 .append(name)
                                 .append(" nicht lesbar: \"")
                                 .append(value)
                                 .append("\" (erwartet JJJJ-MM-TT oder \"JJJJ-MM-TT HH:MM\")."));
      }
      (isTo ? line.to : line.from) = minute;
    } else if (arg.starts_with("-") && arg != "-") {
      return Status::Error(std::string("Unbekannte Option: ").append(arg));
    } else if (haveInput) {
      return Status::Error(
          std::string("Nur eine Statistikdatei erwartet, zus\xC3\xA4tzlich: ").append(arg));
    } else {
      line.input = arg;
      haveInput = true;
    }
  }
  if (!haveInput) return Status::Error(std::string("Keine Statistikdatei angegeben."));
  if (!haveOutput)
    return Status::Error(std::string("Keine Ausgabedatei angegeben (-o SEITE.html)."));
  if (line.from && line.to && *line.from > *line.to)
    return Status::Error(std::string("--from liegt nach --to."));
  return Status::Ok();
}

}  // namespace keldrun::usage
