#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/read/statistics_reader.h"
#include "usage/render/csv_export.h"

namespace keldrun::usage {

// The read stage of keldrun-report: reads the statistics files `inputs` in
// turn, each in one pass, into `usage` and, unless null, the long table
// `csv`. Lines each file could not use are listed on stderr as soon as that
// file is read; while a big file is read and stderr is a terminal, a progress
// line rewrites itself there. The first file that cannot be read ends the
// stage with its Status. Unless null, `continued` gets for each file the
// columns of the file before it that a file without a header continues (for
// reading a file again, see ReadPools).
Status ReadStatistics(const std::vector<std::string>& inputs, const ReadOptions& options,
                      UsageAggregate& usage, CsvExport* csv,
                      std::vector<std::optional<RunColumns>>* continued = nullptr);

}  // namespace keldrun::usage
