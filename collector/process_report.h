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
// either finished by its content (ReportNotes::complete) or unchanged for a
// longer while. A report with the date and time of the last line written
// gets no second line. Reads it once, in pieces
// (Platform::ReadFileInPieces), scanning it and taking its Fingerprint on the
// way, so that memory does not grow with the report. Appends the report's
// line (AppendLines; while another program holds the statistics file the line
// waits, at most Limits::waiting_lines, and the cycle goes on), flushes the
// directory after a header (FlushStatisticsDirectory; no report is deleted
// before), shows that the line is written and when the report will
// be deleted, sleeps the Wait pause (not cut short by a stop request), reads
// the report again and deletes it if its fingerprint is unchanged. A report
// whose line is appended but that could not be deleted or read again is
// remembered by its fingerprint and never appended again while unchanged.
// Every failure is shown through Platform::ShowStatus with the path and the
// system's error and leaves no partial line; the report then stays for the
// next round. A report that vanished before it was read is said to be gone.
void ProcessReport(RunState& state, Platform& platform);

// Adds one to the run's counter of failures of `kind` (state.metrics).
void CountFailure(RunState& state, FailureKind kind);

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
