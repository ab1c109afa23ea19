#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collector/run_state.h"
#include "collector/stat_record.h"
#include "platform/platform.h"

namespace keldrun {

// Pure part of a cycle: the data record for the report whose bytes are
// `report`. Reads the timestamp into state.ReportDate / ReportTime, copies
// them into cells 0 and 1 and empties them again, then fills the blocks of
// all counted features in one pass over the report. In the cells copied from
// the report (date, time, Total, In-Use) every ';', CR and LF becomes '_', so
// that no report can break the line or shift its columns. `loweredLocations`
// are the configured locations lowered by Platform::LowerLocation. Uses
// state.FeatureCount / LocationCount.
StatRecord BuildDataRecord(RunState& state, std::string_view report,
                           const std::vector<std::string>& loweredLocations);

// One collection cycle for the report at Log[0]: reads it once, appends the
// run's header line before the first data line, appends the report's line,
// sleeps the Wait pause (not cut short by a stop request) and deletes the
// report if it still holds the bytes that were read. Every failure is shown
// through Platform::ShowStatus with the path and the system's error and
// leaves no partial line; the report then stays for the next round.
void ProcessReport(RunState& state, Platform& platform);

}  // namespace keldrun
