#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/read/statistics_files.h"
#include "usage/read/statistics_reader.h"
#include "usage/render/csv_export.h"

namespace keldrun::usage {

// A pool as the command line names it: licenses of one kind spread over
// several license servers, each a feature of one statistics file.
struct PoolMember {
  std::string file, feature;
  bool operator==(const PoolMember&) const = default;
};
struct PoolDefinition {
  std::string name;
  std::vector<PoolMember> members;
};

// The source name of a pool's samples on the page and in the tables.
std::string PoolSourceName(const std::string& pool);

// A member's lines are put in minute order within a window of this many
// lines (a day at one report a minute): enough for a clock set back, a
// repeated hour or the lines of two runs interleaved; what lies further back
// is counted, not used.
inline constexpr std::size_t kPoolWindow = 1440;

// One member's bytes for MergePool. A file that starts without a header
// continues `continued` (see StatisticsReader::Continue), when given.
struct PoolInput {
  PieceSource* bytes = nullptr;
  const RunColumns* continued = nullptr;
  std::string previous;  // the file `continued` comes from
};

// Reads the members of `pool` side by side, each through its own reader, in
// minute order (a merge of the members' lines), and hands the pool's samples
// to `usage` (a source of its own, see UsageAggregate::OpenPool) and, unless
// null, to the long table `csv`. For every minute in which at least one
// member has a report:
//  - every member has data for its feature: Total, In-Use and the users per
//    location are summed (locations by name; a location only one member
//    knows counts that member's users);
//  - otherwise the minute is marked (BlockState::kIncomplete) and counted in
//    PoolUsage, never summed as if the missing member had 0.
// Memory: per member one reader, one piece and at most `window` lines plus
// those of one piece; it never grows with the files' length. Lines more than
// `window` lines out of minute order, and a second line of a minute (the
// first in the file is taken), are counted per member and left out.
// `inputs` holds one entry per member, in order.
Status MergePool(const PoolDefinition& pool, const std::vector<PoolInput>& inputs,
                 const ReadOptions& options, std::size_t window, UsageAggregate& usage,
                 CsvExport* csv);

// Refuses a pool whose member names a feature that no header of its file
// names (the files are read: `usage` holds them). The Status says which
// features the file has (German).
Status CheckPoolMembers(const std::vector<PoolDefinition>& pools, const UsageAggregate& usage);

// The pool stage of keldrun-report, after ReadStatistics: every pool of
// `pools` through MergePool, the members' files opened again and read in
// pieces of `piece_size`. `inputs` are the statistics files in command-line
// order and `continued` the columns each of them continued (ReadStatistics).
Status ReadPools(const std::vector<PoolDefinition>& pools, const std::vector<std::string>& inputs,
                 const std::vector<std::optional<RunColumns>>& continued,
                 const ReadOptions& options, UsageAggregate& usage, CsvExport* csv);

}  // namespace keldrun::usage
