#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/civil_time.h"
#include "usage/decide/decision.h"
#include "usage/read/pools.h"

namespace keldrun::usage {

struct CommandLine {
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs;  // the statistics files, in order
  std::string output;               // the HTML page to write; empty: none
  std::string csv;                  // the long table to write; empty: none
  std::string csv_daily;            // the table per day, feature and location; empty: none
  std::string summary_json;         // the decision table as JSON; empty: none
  std::string prices;               // the prices file to read; empty: nothing in money
  std::string chargeback_csv;       // the costs per location (needs prices); empty: none
  std::vector<PoolDefinition> pools;  // in the order given
  std::optional<Minute> from, to;
  std::optional<Minute> renewal;  // the licenses' renewal date: the trend's figure then
  WorkingTime working;
  Thresholds thresholds;
};

// The usage text for --help (German).
std::string UsageText();

// What a wrong call prints after its reason: one line pointing at --help.
inline constexpr char kSeeHelp[] = "Alle Optionen: keldrun-report --help";

// Parses the arguments after the program name:
//   STATISTICS_FILE... [-o PAGE.html] [--csv FILE] [--csv-daily FILE]
//   [--summary-json FILE] [--from DATE] [--to DATE] [--work-days D-D]
//   [--work-hours HH:MM-HH:MM] [--tight-share PERCENT] [--spare-share PERCENT]
//   [--min-days N] [--min-reports N] [--prices FILE] [--chargeback-csv FILE]
//   [--renewal YYYY-MM-DD] [--pool NAME=FILE:FEATURE,FILE:FEATURE...]...
//   | --help | --version
// Working hours whose end lies before their start ("18:00-08:00") cross
// midnight.
// Options take their value as the next argument or after "="; each may be
// given once, except --pool (see ParsePool). At least one output is
// needed; --chargeback-csv needs --prices.
// DATE is "YYYY-MM-DD" or "YYYY-MM-DD HH:MM"; a --to without a time means
// the end of that day. Fills `*line`; a failed Status says in German what is wrong and what to do.
Status ParseCommandLine(const std::vector<std::string>& args, CommandLine* line);

// The value of one --pool: "NAME=FILE:FEATURE,FILE:FEATURE,...". The name
// ends at the first "=", members are split at ",", and each member at its
// last ":", so that a file may have a drive letter ("C:\stat\a.csv:CAD") but
// neither a file name with "," nor a feature name with ":" fits. At least
// two members, none twice. Whether the files are among the statistics files
// is checked by ParseCommandLine.
Status ParsePool(const std::string& value, PoolDefinition* pool);

}  // namespace keldrun::usage
