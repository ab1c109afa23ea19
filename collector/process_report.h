#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collector/run_state.h"
#include "collector/stat_record.h"
#include "platform/platform.h"

namespace keldrun {

// Starts a run on `state.settings`: derives what every cycle needs from them
// (state.lowered_locations) and marks the header as not yet written. Called
// once, before the first ProcessReport of a run.
void PrepareRun(RunState& state, Platform& platform);

// Pure part of a cycle: the data record for the report whose bytes are
// `report`, laid out as RecordLayout(settings.Feature.size(),
// settings.Location.size()) says. Date and time come from the report's
// timestamp line (empty text without one), the blocks of all counted
// features from one pass over the report (CountFeatureUsers with
// `lowered_locations`, the configured locations lowered by
// Platform::LowerLocation). Every cell copied from the report (date, time,
// Total, In-Use) goes through CleanCellText, so that no report can break the
// line or shift its columns.
StatRecord BuildDataRecord(std::string_view report, const Settings& settings,
                           const std::vector<std::string>& lowered_locations);

// One collection cycle for the report at Log[0]: reads it once, appends the
// run's header line before the first data line, appends the report's line,
// sleeps the Wait pause (not cut short by a stop request) and deletes the
// report if it still holds the bytes that were read. Every failure is shown
// through Platform::ShowStatus with the path and the system's error and
// leaves no partial line; the report then stays for the next round.
void ProcessReport(RunState& state, Platform& platform);

}  // namespace keldrun
