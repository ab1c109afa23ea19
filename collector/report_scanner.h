#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/stat_record.h"

namespace keldrun {

// Marker of the line that carries the report's date and time.
inline constexpr std::string_view kTimestampMarker = "Flexible License Manager status on";

// Field `index` (from 0) of `line` cut at every single blank: two blanks in a
// row give an empty field, a leading blank an empty field 0. nullopt when the
// line has fewer than index + 1 fields.
std::optional<std::string_view> NthField(std::string_view line, std::size_t index);

// Date and time from the first line that contains `marker`: every occurrence
// of the marker is replaced by "timeline", then field 2 is the date and field
// 3 the time (empty text for a field the line lacks). `date` and `time` are
// left as they were when no line contains the marker.
void ReadReportTimestamp(const std::vector<std::string_view>& report, std::string_view marker,
                         std::string& date, std::string& time);

// Fills the block at `base` of `record` for `feature`. The heading is the
// first line containing "Users of " + feature; without one the block stays
// untouched. Otherwise: cell base = feature, base+1 = field 6 and base+2 =
// field 12 of the heading (as text, empty when missing). Then the lines after
// the heading are user lines until a line containing "Users of " + nextFeature
// has been seen; that test is made on the current line before the next is
// read, so the stop heading and the line after it are still examined. Lines
// under 2 bytes or under 6 fields are skipped; field 5 (the host) counts for
// the first location i whose `loweredLocations[i]` is a prefix of it (cell
// base+3+i). The report ending first ends the scan.
void CountFeatureUsers(const std::vector<std::string_view>& report, std::string_view feature,
                       std::string_view nextFeature, StatRecord& record,
                       std::size_t locationCount, std::size_t base,
                       const std::vector<std::string>& loweredLocations);

}  // namespace keldrun
