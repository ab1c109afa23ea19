#pragma once

#include <cstdint>
#include <deque>
#include <memory>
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
  // even when its bytes changed after the line was written. `file` is the
  // statistics file the line went into (nullopt while the line waits), so
  // that a repeated report names it also after a rotation gave it another
  // name.
  struct LastLine {
    std::string date, time;
    Fingerprint fingerprint;
    std::optional<FileStat> file;
  };
  std::optional<LastLine> last_line;
  // The date and time of every line appended (or put to wait) in this run,
  // the latest kRememberedLines of them, oldest first: a report that comes
  // again after newer ones (a writer falling back to a cached report) gets
  // no second line either. Kept as the fingerprint of the two texts, so that
  // the memory stays the same whatever a report puts there.
  std::deque<Fingerprint> written_times;

  // The single-instance lock (Platform::LockFile) of the statistics file,
  // its lock file ("<resolved Stat path>.lock") and that file as it was
  // when the lock was taken. Checked every round: a lock file removed or
  // replaced is no longer locked by `lock`. Empty lock_path: the run took no
  // lock (the loop run alone, in tests) and checks none.
  std::unique_ptr<FileLock> lock;
  std::string lock_path;
  std::optional<FileStat> lock_file;
  // Why the lock is not held now (it could not be taken again); nothing is
  // collected meanwhile. Empty while it is held.
  std::string lock_problem;

  // What is at the Log path when it is not an ordinary file (the platform's
  // words for it, found by the round's look); nothing is read there.
  std::string report_not_ordinary;
  // Rounds in a row that ended with the report still changing after
  // Limits::max_settle_ms, and the standing warning once there are
  // kUnsettledRoundsWarned of them.
  int unsettled_rounds = 0;

  // Standing warnings (collector/standing_warnings.h): about the setup
  // (SetupWarning, checked every round), about what the round noted (the
  // lock lost, what is at the Log path, a report that never settles:
  // RoundWarning) and about what the last collected report showed
  // (miscounting by the counting rules: ReportWarning); `warning` is them
  // together as last shown (empty: none). report_warning_key names the
  // findings without their counts, so that the warning is shown again only
  // when they change.
  std::string setup_warning, round_warning, report_warning, report_warning_key;
  std::string warning;
  // Log and Stat name one file (checked every round): nothing is collected.
  bool report_is_statistics = false;
  // When the last report's line was appended.
  std::optional<LocalTime> last_collected;
  // When a report was last found at the Log path (the run's start until
  // then), on Platform::MonotonicMilliseconds so that setting the clock
  // neither raises nor hides the silence, and whether the silence since
  // then has been reported.
  std::int64_t last_report_seen_ms = 0;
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
