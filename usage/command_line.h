#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "usage/civil_time.h"

namespace keldrun::usage {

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
// that day. Fills `*line`; a failed Status says in German what is wrong.
Status ParseCommandLine(const std::vector<std::string>& args, CommandLine* line);

}  // namespace keldrun::usage
