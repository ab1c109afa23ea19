#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_lines.h"

namespace keldrun {

// Bounds and pauses the collector keeps whatever the files hold. Not read
// from Tavimo.ini: the defaults are what a run uses; tests lower them to
// reach a bound with small inputs and short waits.
struct Limits {
  // Longest part of a report's line that is read (PieceLineReader).
  std::size_t report_line_bytes = kMaxLineBytes;
  // Settling a report before it is read: the interval its size and time must
  // stay the same over, and how long one round waits for a report that keeps
  // changing or does not look finished (on Clock::MonotonicMilliseconds from
  // the first look; with the minute's round starting after the Time2Check
  // pause, a report that never looks finished still gets its line within the
  // minute).
  std::uint32_t settle_ms = 1000;
  std::uint32_t max_settle_ms = 40000;
  // Most lines kept waiting while another program holds the statistics file
  // (a day of reports); beyond that a report stays where it is.
  std::size_t waiting_lines = 1440;
};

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
  Limits limits;

  // Valid once ReadConfiguration has succeeded (it guarantees both entries).
  const std::string& ReportPath() const { return Log.front(); }
  const std::string& StatisticsPath() const { return Stat.front(); }
};

}  // namespace keldrun
