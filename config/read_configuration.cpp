#include "config/read_configuration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include "base/text_lines.h"

namespace keldrun {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// Checks the first entry of a path section (Log, Stat).
std::optional<std::string> CheckPathSection(const std::vector<std::string>& list,
                                            std::string_view what) {
  if (list.empty() || list.front().empty()) {
    return "Der erste Eintrag (" + std::string(what) + ") fehlt oder ist leer.";
  }
  return std::nullopt;
}

// Checks and converts the first entry of a pause section (Time2Check, Wait).
std::optional<std::string> CheckPauseSection(const std::vector<std::string>& list,
                                             std::uint32_t* milliseconds) {
  if (list.empty()) return "Der erste Eintrag (Pause in Sekunden) fehlt.";
  const std::optional<std::uint32_t> parsed = ParsePauseMilliseconds(list.front());
  if (!parsed) {
    return Quoted(list.front()) +
           " ist keine g\xC3\xBCltige Pause: erwartet wird eine nicht-negative Dezimalzahl von "
           "Sekunden mit Punkt oder Komma (z. B. 5 oder 0,5), h\xC3\xB6"
           "chstens 2147483,647.";
  }
  *milliseconds = *parsed;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadSection(std::vector<std::string>& list, std::string_view name,
                                       const std::vector<std::string_view>& lines) {
  const std::string start = std::string(":").append(name);
  const std::string end = std::string(":End ").append(name);
  list.clear();

  // Pass 1: size of the block after the last start line before the end line.
  std::size_t counter = 0;
  bool start_seen = false;
  bool end_seen = false;
  for (std::string_view line : lines) {
    ++counter;
    if (line == start) {
      counter = 0;
      start_seen = true;
    }
    if (line == end) {
      end_seen = true;
      break;
    }
  }
  if (!start_seen && !end_seen) {
    return "Der Abschnitt fehlt (weder " + Quoted(start) + " noch " + Quoted(end) + " gefunden).";
  }
  if (!end_seen) return "Die Endzeile " + Quoted(end) + " fehlt.";
  if (!start_seen) return "Die Anfangszeile " + Quoted(start) + " fehlt vor " + Quoted(end) + ".";
  const std::size_t size = counter - 1;  // the end line is not an entry
  list.resize(size);

  // Pass 2: store each line by its position after the (last) start line.
  counter = 0;
  bool inside = false;
  for (std::string_view line : lines) {
    ++counter;
    if (line == start) {
      counter = 0;
      inside = true;
    }
    if (line == end) break;
    if (inside && counter > 0 && counter - 1 < size) list[counter - 1] = std::string(line);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ParsePauseMilliseconds(std::string_view seconds) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!seconds.empty() && is_blank(seconds.front())) seconds.remove_prefix(1);
  while (!seconds.empty() && is_blank(seconds.back())) seconds.remove_suffix(1);

  // Digits with at most one decimal separator and at least one digit: no
  // sign, no exponent, no grouping.
  std::string number;
  bool separator_seen = false;
  bool digit_seen = false;
  for (char c : seconds) {
    if (c >= '0' && c <= '9') {
      digit_seen = true;
      number += c;
    } else if ((c == '.' || c == ',') && !separator_seen) {
      separator_seen = true;
      number += '.';
    } else {
      return std::nullopt;
    }
  }
  if (!digit_seen) return std::nullopt;

  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
  // nearbyint rounds in the default mode, to nearest with ties to even.
  const double milliseconds = std::nearbyint(value * 1000.0);
  if (!(milliseconds <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(milliseconds);
}

std::string ConfigurationPath(FileSystem& files) {
  return files.ResolvePath(files.ApplicationDirectory() + files.PathSeparator() +
                              std::string(kConfigurationFileName));
}

Status ReadConfiguration(FileSystem& files, const std::string& path, Settings* settings) {
  if (!files.FileExists(path)) {
    // The system's word on what is there instead: nothing, or a directory.
    std::string ignored;
    const Status looked = files.ReadFile(path, &ignored);
    return Status::Error(std::string(kMissingConfigurationMessage) +
                         "\nGesucht: " + (looked.ok() ? path : looked.message()));
  }

  std::string bytes;
  if (Status read = files.ReadFile(path, &bytes); !read.ok()) {
    return Status::Error("Die Konfigurationsdatei kann nicht gelesen werden: " + read.message());
  }
  const std::vector<std::string_view> lines = SplitLines(bytes);

  Settings result;
  using Check = std::function<std::optional<std::string>()>;
  const auto no_check = [] { return std::optional<std::string>(); };
  struct Section {
    std::string_view name;
    std::vector<std::string>* list;
    Check check;  // what the section must hold beyond its start and end line
  };
  const Section sections[] = {
      {"Log", &result.Log, [&] { return CheckPathSection(result.Log, "Pfad des Berichts"); }},
      {"Stat", &result.Stat,
       [&] { return CheckPathSection(result.Stat, "Pfad der Statistikdatei"); }},
      {"Feature", &result.Feature,
       [&]() -> std::optional<std::string> {
         if (!result.Feature.empty()) return std::nullopt;
         return "Der Abschnitt enth\xC3\xA4lt keine Eintr\xC3\xA4ge; mindestens ein Feature ist "
                "n\xC3\xB6tig.";
       }},
      {"Location", &result.Location, no_check},
      {"Time2Check", &result.Time2Check,
       [&] { return CheckPauseSection(result.Time2Check, &result.poll_pause_ms); }},
      {"Wait", &result.Wait, [&] { return CheckPauseSection(result.Wait, &result.wait_pause_ms); }},
  };
  for (const Section& section : sections) {
    std::optional<std::string> problem = ReadSection(*section.list, section.name, lines);
    if (!problem) problem = section.check();
    if (problem) {
      return Status::Error("Fehler in der Konfigurationsdatei " + Quoted(path) + ", Abschnitt " +
                           Quoted(section.name) + ": " + *problem);
    }
  }
  // Metrics is optional: a file without its start and end line has none;
  // one that has either must give the section whole and with a path.
  const bool has_metrics = std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    return line == ":Metrics" || line == ":End Metrics";
  });
  if (has_metrics) {
    std::optional<std::string> problem = ReadSection(result.Metrics, "Metrics", lines);
    if (!problem) problem = CheckPathSection(result.Metrics, "Pfad der Metrikdatei");
    if (problem) {
      return Status::Error("Fehler in der Konfigurationsdatei " + Quoted(path) +
                           ", Abschnitt \"Metrics\": " + *problem);
    }
  }
  *settings = std::move(result);
  return Status::Ok();
}

}  // namespace keldrun
