#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "report/civil_time.h"

namespace keldrun::report {

struct CommandLine {
  bool help = false;
  std::string input;   // the statistics file
  std::string output;  // the HTML page to write
  std::optional<Minute> from, to;
};

// The usage text for --help (German).
std::string UsageText();

// Parses the arguments after the program name:
//   STATISTICS_FILE -o PAGE.html [--from DATE] [--to DATE] | --help
// Options take their value as the next argument or after "=". DATE is
// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM"; a --to without a time means the end of
// that day. Returns the German error message when the arguments are unusable.
std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& args);

}  // namespace keldrun::report
