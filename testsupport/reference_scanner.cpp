/*
 * Builds a data record from a report's text by plain line scans. DataRecord splits the bytes into
 * lines and takes the date and time through ReadReportTimestamp. It then calls CountFeatureUsers
 * once per counted feature, each time on a fresh split and searching from the first line. Fields
 * numbers the pieces between single blanks, so two blanks in a row yield an empty field that
 * counts in the numbering.
 */
#include "testsupport/reference_scanner.h"

#include "base/text_lines.h"
#include "collector/report_scanner.h"

namespace keldrun::reference {
namespace {

// The line cut at every single blank, all fields at once.
std::vector<std::string> Fields(std::string_view line) {
  // Starts with one empty field: an empty line gives one field, and "    user000001 muc0001" gives
  // fields 0 to 3 empty, field 4 user000001 and field 5 muc0001.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ' ') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string FieldOrEmpty(std::string_view line, std::size_t index) {
  const std::vector<std::string> fields = Fields(line);
  return index < fields.size() ? fields[index] : std::string();
}

bool Contains(std::string_view line, const std::string& text) {
  return line.find(text) != std::string_view::npos;
}

}  // namespace

void ReadReportTimestamp(const std::vector<std::string_view>& report, std::string_view marker,
                         std::string& date, std::string& time) {
  for (std::string_view line : report) {
    if (!Contains(line, std::string(marker))) continue;
    std::string replaced(line);
    // "timeline" holds no blank and is 8 bytes long, so at += 8 resumes behind it, and date and
    // time stay fields 2 and 3 whatever blanks the marker holds, as in "timeline Wed 4/30/2008
    // 11:13".
    for (std::size_t at = 0; (at = replaced.find(marker, at)) != std::string::npos;) {
      replaced.replace(at, marker.size(), "timeline");
      at += 8;
    }
    date = FieldOrEmpty(replaced, 2);
    time = FieldOrEmpty(replaced, 3);
    return;
  }
}

void CountFeatureUsers(const std::vector<std::string_view>& report, std::string_view feature,
                       std::string_view next_feature, const RecordLayout& layout, std::size_t k,
                       const std::vector<std::string>& lowered_locations, StatRecord& record) {
  const std::string heading = std::string("Users of ").append(feature);
  const std::string stop = std::string("Users of ").append(next_feature);

  std::size_t current = 0;
  while (true) {
    if (current == report.size()) return;
    if (Contains(report[current], heading)) break;
    ++current;
  }
  const std::size_t block = layout.Block(k);
  record[block + RecordLayout::kName] = std::string(feature);
  // With the heading's double blanks, "Users of f:  (Total of 5 licenses issued;  Total of 0
  // licenses in use)" has 5 as field 6 and 0 as field 12.
  record[block + RecordLayout::kTotal] = FieldOrEmpty(report[current], 6);
  record[block + RecordLayout::kInUse] = FieldOrEmpty(report[current], 12);

  bool done = false;
  while (true) {
    if (done) return;
    // Setting done here still lets the line after the stop heading be read before the scan
    // returns.
    if (Contains(report[current], stop)) done = true;
    ++current;
    if (current == report.size()) return;  // the report ended before the scan did
    const std::string_view line = report[current];
    if (line.size() < 2) continue;
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() < 6) continue;
    for (std::size_t i = 0; i < layout.LocationCount(); ++i) {
      // A byte-wise prefix test on field 5 as it stands. The Users cell must already hold a
      // std::uint64_t, since std::get throws otherwise.
      if (fields[5].substr(0, lowered_locations[i].size()) == lowered_locations[i]) {
        ++std::get<std::uint64_t>(record[layout.Users(k, i)]);
        break;
      }
    }
  }
}

StatRecord DataRecord(std::string_view bytes, const std::vector<std::string>& features,
                      const std::vector<std::string>& lowered_locations) {
  const RecordLayout layout(features.size(), lowered_locations.size());
  StatRecord record = MakeRecord(layout.FeatureCount(), layout.LocationCount());
  std::string date, time;
  ReadReportTimestamp(SplitLines(bytes), kTimestampMarker, date, time);
  record[RecordLayout::kDate] = date;
  record[RecordLayout::kTime] = time;
  for (std::size_t k = 0; k < layout.CountedFeatures(); ++k) {
    CountFeatureUsers(SplitLines(bytes), features[k], features[k + 1], layout, k, lowered_locations,
                      record);
  }
  return record;
}

}  // namespace keldrun::reference
