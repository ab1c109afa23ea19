#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/status.h"

namespace keldrun {

// One cell of a statistics line: text (names, dates, the Total and In-Use
// fields as found) or a count. Every cell starts as the count 0.
using Cell = std::variant<std::uint64_t, std::string>;

// One line of the statistics file, cells indexed from 0. Layout with
// F features and L locations:
//   0 date, 1 time, then per counted feature k = 0 .. F-2 a block at
//   base b = 2 + k * (3 + L): b name, b+1 Total, b+2 In-Use, b+3+i users at
//   location i; the last cell is always the count 0.
using StatRecord = std::vector<Cell>;

// Number of cells of a record: (L + 3) * (F - 1) + 3. `featureCount` >= 1.
std::size_t RecordSize(std::size_t featureCount, std::size_t locationCount);

// A record of RecordSize cells, every cell the count 0.
StatRecord MakeRecord(std::size_t featureCount, std::size_t locationCount);

// Writes the column titles into `record` (sized by MakeRecord): "Date",
// "Time", then per counted feature its name, "Total", "In-Use" and the
// locations as written in the configuration. The last cell stays 0.
void BuildHeader(StatRecord& record, const std::vector<std::string>& features,
                 const std::vector<std::string>& locations, std::size_t featureCount,
                 std::size_t locationCount);

// The line for `record`: cells joined with ";", text as it is (no quoting),
// counts in plain decimal, terminated by CR LF.
std::string FormatRecord(const StatRecord& record);

// Appends `record` as one line to the statistics file at `path` (created when
// missing) in a single write. On failure nothing of the line is in the file
// and the Status names the path and the system's error.
Status AppendRecord(Platform& platform, const std::string& path, const StatRecord& record);

}  // namespace keldrun
