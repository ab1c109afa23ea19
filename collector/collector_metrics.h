#pragma once

#include "collector/run_state.h"
#include "statistics_line/stat_record.h"
#include "platform/platform.h"

namespace keldrun {

// Takes the figures of the report whose line `record` was appended at
// `collected` into state.metrics and counts it. The report's date and time
// are read as local time with the UTC offset `collected` has.
void NoteCollected(RunState& state, const StatRecord& record, const LocalTime& collected);

// Rewrites the metrics file (Settings::Metrics[0]) from state.metrics through
// FileSystem::WriteFileAtomically; does nothing without a Metrics section. A
// failure only costs the file: it is counted, shown on `display` once while
// it lasts (and once when the file is written again), and never touches a
// report. Nor is the file written while MetricsPathConflict finds one (a
// link may be put in place during the run).
void WriteMetrics(RunState& state, FileSystem& files, StatusDisplay& display);

// Replacing the metrics file every round writes "<Metrics>.tmp" and renames
// it over Metrics[0]. Says which of Keldrun's own files either of them is,
// or leads to (FileSystem::SameFile): the report, the statistics file, its
// lock file or its file of waiting lines, which that would truncate, replace
// or rename away; as "Metrikdatei (Metrics) \"…\" und Bericht (Log) \"…\" sind
// dieselbe Datei". Empty without a Metrics section or without a conflict.
std::string MetricsPathConflict(const Settings& settings, FileSystem& files);

}  // namespace keldrun
