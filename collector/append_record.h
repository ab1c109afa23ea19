#pragma once

#include <string>

#include "base/status.h"
#include "platform/platform.h"
#include "statistics_line/stat_record.h"

namespace keldrun {

// Appends `record` as one line to the statistics file at `path` (created when
// missing) in a single write. On failure nothing of the line is in the file
// and the Status names the path and the system's error.
Status AppendRecord(FileSystem& files, const std::string& path, const StatRecord& record);

}  // namespace keldrun
