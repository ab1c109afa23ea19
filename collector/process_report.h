#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collector/run_state.h"
#include "platform/platform.h"
#include "statistics_line/stat_record.h"

namespace keldrun {

// Starts a run on `state.settings`: derives what every cycle needs from them
// (state.lowered_locations) and marks the header as not yet written. Called
// once, before the first ProcessReport of a run.
void PrepareRun(RunState& state, FileSystem& files);

// Pure part of a cycle: the data record for the report whose bytes are
// `report`, laid out as RecordLayout(settings.Feature.size(),
// settings.Location.size()) says: what ReportScanner reads from the report
// with `lowered_locations` (the configured locations lowered by
// FileSystem::LowerLocation), every cell copied from the report (date, time,
// Total, In-Use) cleaned by CleanReportCells, so that no report can break the
// line or shift its columns.
StatRecord BuildDataRecord(std::string_view report, const Settings& settings,
                           const std::vector<std::string>& lowered_locations);

// One collection cycle for the report at Log[0]. First waits until the
// report has settled: its size, modification time and identity unchanged
// over a short interval (measured with Platform::SleepMilliseconds, the file
// compared with itself) and from the start to the end of the read, and
// either finished by its content (ReportNotes::complete) or, not looking
// finished, still unchanged at the last look Limits::max_settle_ms allows (a
// writer that finishes within that time gives the whole figures). A report with the
// date and time of a line this run wrote (state.written_times) gets no
// second line. Reads it once, in pieces
// (Platform::ReadFileInPieces), scanning it and taking its Fingerprint on the
// way, so that memory does not grow with the report. Appends the report's
// line (AppendLines; while another program holds the statistics file the line
// waits, at most Limits::waiting_lines, and the cycle goes on) only while
// the run still holds its lock (KeepLock), flushes the
// directory after a header (FlushStatisticsDirectory; no report is deleted
// before), shows that the line is written and when the report will
// be deleted, sleeps the Wait pause, reads
// the report again and deletes it if its fingerprint is unchanged. A stop
// request (or the lock lost to another Keldrun) ends the Wait pause at once
// and says so: the line is written, so the report is deleted early when
// unchanged; a stop during the read after the pause ends it within
// kReadAfterStopMs, and the report's size, modification time and identity
// then decide, as they do while it settles. A report
// whose line is appended but that could not be deleted or read again is
// remembered by its fingerprint and never appended again while unchanged.
// Every failure is shown through Platform::ShowStatus with the path and the
// system's error and leaves no partial line; the report then stays for the
// next round. A report that vanished before it was read is said to be gone.
// A report still changing after Limits::max_settle_ms stays for the next
// round and counts in state.unsettled_rounds.
void ProcessReport(RunState& state, Platform& platform);

// Whether the run still holds the single-instance lock of its statistics
// file; always true for a run that took none (state.lock_path empty). Looks
// at the lock file by identity: one removed or replaced since (an
// administrator clearing "stale" lock files, a cleaner, the directory made
// anew), or a Stat path that now leads to another file, is locked anew, and
// that is said. When that fails (another Keldrun holds it now, or it cannot
// be taken) state.lock_problem says why, once, and the result is false until
// it is taken again: a second Keldrun never collects beside this one.
bool KeepLock(RunState& state, Platform& platform);

// Adds one to the run's counter of failures of `kind` (state.metrics).
void CountFailure(RunState& state, FailureKind kind);

// How long the read after the Wait pause goes on once a stop is requested;
// a longer one (a report of many gigabytes) ends there.
inline constexpr std::uint32_t kReadAfterStopMs = 500;
// Dates and times of lines kept to refuse a second line for (a day of
// reports); beyond that the oldest is forgotten.
inline constexpr std::size_t kRememberedLines = 1440;

// Appended to the statistics file's path for the file that takes the lines
// still waiting when Keldrun stops.
inline constexpr std::string_view kWaitingFileSuffix = ".wartend";

// Appends the waiting lines and then `line` (a whole line with CR LF, or
// empty) to the statistics file in one append, with the header line in front
// when the run has written none yet or the file at the Stat path is missing,
// empty or another file than the one appended to last (by identity, so a
// file moved away or recreated is noticed). A header marks the directory for
// flushing (FlushStatisticsDirectory). On failure nothing is written and
// nothing changes.
Status AppendLines(RunState& state, FileSystem& files, std::string_view line);

// Flushes the statistics file's directory when a header went into it since
// the last flush. A file system that cannot flush directories counts as
// flushed, and is said once per run.
Status FlushStatisticsDirectory(RunState& state, Platform& platform);

// Tries to append the waiting lines; true (and a status) when they were.
bool RetryWaitingLines(RunState& state, Platform& platform);

// At the end of a run: appends the lines still waiting, or, when the
// statistics file still cannot be written, puts them with a header into the
// file at its path plus kWaitingFileSuffix, or, failing that, into the log
// one status each. Returns what the last line of the log should say about
// them (empty when nothing waited or they reached the statistics file).
std::string SaveWaitingLines(RunState& state, Platform& platform);

}  // namespace keldrun
