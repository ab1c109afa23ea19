#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "statistics_line/stat_record.h"

// A deliberately literal, slow report scanner for tests: it follows the
// reading rules step by step, rescanning the report's lines from the start
// for every feature. Correctness is its only goal; the production scanner
// must give exactly its results.
namespace keldrun::reference {

// Date and time from the first line containing `marker`, with every marker
// replaced by "timeline" and the line cut at every blank: fields 2 and 3
// (empty when missing). Leaves `date` and `time` alone without such a line.
void ReadReportTimestamp(const std::vector<std::string_view>& report, std::string_view marker,
                         std::string& date, std::string& time);

// The block of counted feature `k` of `record` (laid out by `layout`):
// heading = first line containing "Users of " + feature (none: block
// untouched); cells feature, field 6, field 12 of it; then, until a line
// containing "Users of " + next_feature has been the current line, each next
// line of at least 2 bytes and 6 fields counts for the first location that is
// a prefix of its field 5.
void CountFeatureUsers(const std::vector<std::string_view>& report, std::string_view feature,
                       std::string_view next_feature, const RecordLayout& layout, std::size_t k,
                       const std::vector<std::string>& lowered_locations, StatRecord& record);

// The whole data record for the report `bytes`: date and time (empty text
// without a timestamp line), then one CountFeatureUsers per counted feature,
// each scanning the report from its first line. Cells are not cleaned.
StatRecord DataRecord(std::string_view bytes, const std::vector<std::string>& features,
                      const std::vector<std::string>& lowered_locations);

}  // namespace keldrun::reference
