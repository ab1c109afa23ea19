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

  // The statistics file as it was after the last append: a file at the
  // Stat path that is another one (moved away, recreated) or empty gets the
  // header in front of its first line.
  std::optional<FileStat> statistics_file;
  // A header went into the statistics file and its directory has not been
  // flushed yet; no report is deleted while this holds.
  bool directory_flush_pending = false;
  // The statistics file's file system cannot flush directories (said once);
  // its appends count as durable without.
  bool directory_flush_unsupported = false;

  // Lines that could not be appended because another program held the
  // statistics file, oldest first, each with its CR LF; appended in front of
  // the next line once the file can be written. At most Limits::waiting_lines.
  std::vector<std::string> waiting_lines;

  // Date, time and fingerprint of the report whose line was appended (or put
  // to wait) last. A report with the same date and time gets no second line,
  // even when its bytes changed after the line was written.
  struct LastLine {
    std::string date, time;
    Fingerprint fingerprint;
  };
  std::optional<LastLine> last_line;

  // Standing warnings: about the setup (checked every round) and about what
  // the last collected report showed (miscounting by the counting rules);
  // `warning` is the two together as last shown (empty: none).
  // report_warning_key names the findings without their counts, so that the
  // warning is shown again only when they change.
  std::string setup_warning, report_warning, report_warning_key;
  std::string warning;
  // Log and Stat name one file (checked every round): nothing is collected.
  bool report_is_statistics = false;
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
