#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fingerprint.h"
#include "config/settings.h"
#include "metrics/exposition.h"
#include "platform/platform.h"

namespace keldrun {

// Everything that lives for one run of the program, passed explicitly to the
// polling loop and the collection cycle.
struct RunState {
  Settings settings;
  // settings.Location lowered by Platform::LowerLocation; filled once by
  // PrepareRun at the start of the run.
  std::vector<std::string> lowered_locations;

  // Set once the run's header line has been appended (not merely built).
  bool HeaderWritten = false;

  // Fingerprint of a report whose line was appended but which was not
  // deleted (the deletion failed, or the report could not be read after the
  // Wait pause). While the report at the Log path has this fingerprint its
  // line is not appended again; only its deletion is retried.
  std::optional<Fingerprint> appended_not_deleted;

  // The setup warning last shown (empty: none).
  std::string warning;
  // When the last report's line was appended.
  std::optional<LocalTime> last_collected;
  // When a report was last found at the Log path (the run's start until
  // then), and whether the silence since then has been reported.
  std::int64_t last_report_seen_seconds = 0;
  bool silence_reported = false;

  // What the metrics file (Settings::Metrics) shows: counters of this run and
  // the latest collected report's figures; kept whether or not it is written.
  MetricsFigures metrics;
  // The failure to write the metrics file last shown (empty: none), so a
  // lasting failure is shown once, not every round.
  std::string metrics_failure;
  // The problem last written with Platform::LogEvent, until a report is
  // collected again; and whether a collected report has been logged.
  std::string logged_problem;
  bool collection_logged = false;
};

}  // namespace keldrun
