#pragma once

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
void PrepareRun(RunState& state, Platform& platform);

// Pure part of a cycle: the data record for the report whose bytes are
// `report`, laid out as RecordLayout(settings.Feature.size(),
// settings.Location.size()) says: what ReportScanner reads from the report
// with `lowered_locations` (the configured locations lowered by
// Platform::LowerLocation), every cell copied from the report (date, time,
// Total, In-Use) cleaned by CleanReportCells, so that no report can break the
// line or shift its columns.
StatRecord BuildDataRecord(std::string_view report, const Settings& settings,
                           const std::vector<std::string>& lowered_locations);

// One collection cycle for the report at Log[0]. Reads it once, in pieces
// (Platform::ReadFileInPieces), scanning it and taking its Fingerprint on the
// way, so that memory does not grow with the report. Appends the run's header
// line before the first data line (and flushes the statistics file's
// directory then, so a newly created file survives a power loss), appends
// the report's line, shows that the line is written and when the report will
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

}  // namespace keldrun
