#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keldrun {

// The six sections of Tavimo.ini and the optional seventh, Metrics, entries
// verbatim and in file order, plus the two pauses converted once at start.
// ReadConfiguration guarantees that Log, Stat and Feature hold at least one
// entry, that Log[0] and Stat[0] (and Metrics[0] when there is a Metrics
// section) are not empty, and that the pauses are the first entries of Time2Check and Wait.
// Unchanged for the rest of the run.
struct Settings {
  std::vector<std::string> Log;         // Log[0]: path of the status report
  std::vector<std::string> Stat;        // Stat[0]: path of the statistics file
  std::vector<std::string> Feature;     // all but the last are counted
  std::vector<std::string> Location;    // host-name prefixes, as written
  std::vector<std::string> Time2Check;  // Time2Check[0]: polling pause, seconds
  std::vector<std::string> Wait;        // Wait[0]: pause before deleting, seconds
  // Optional: Metrics[0] is the path of the metrics file rewritten after
  // every round; empty when Tavimo.ini has no Metrics section.
  std::vector<std::string> Metrics;

  std::uint32_t poll_pause_ms = 0;  // Time2Check[0] in milliseconds
  std::uint32_t wait_pause_ms = 0;  // Wait[0] in milliseconds

  // Valid once ReadConfiguration has succeeded (it guarantees both entries).
  const std::string& ReportPath() const { return Log.front(); }
  const std::string& StatisticsPath() const { return Stat.front(); }
};

}  // namespace keldrun
