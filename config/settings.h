#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keldrun {

// The six sections of Tavimo.ini, entries verbatim and in file order, plus the
// two pauses converted once at start. ReadConfiguration guarantees that Log,
// Stat and Feature hold at least one entry, that Log[0] and Stat[0] are not
// empty, and that the pauses are the first entries of Time2Check and Wait.
// Unchanged for the rest of the run.
struct Settings {
  std::vector<std::string> Log;         // Log[0]: path of the status report
  std::vector<std::string> Stat;        // Stat[0]: path of the statistics file
  std::vector<std::string> Feature;     // all but the last are counted
  std::vector<std::string> Location;    // host-name prefixes, as written
  std::vector<std::string> Time2Check;  // Time2Check[0]: polling pause, seconds
  std::vector<std::string> Wait;        // Wait[0]: pause before deleting, seconds

  std::uint32_t pollPauseMs = 0;  // Time2Check[0] in milliseconds
  std::uint32_t waitPauseMs = 0;  // Wait[0] in milliseconds

  const std::string& ReportPath() const { return Log.front(); }
  const std::string& StatisticsPath() const { return Stat.front(); }
};

}  // namespace keldrun
