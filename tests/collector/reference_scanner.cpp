/*
 * Recomputes a data record the literal way, as the oracle the scanner tests compare against: cells
 * 0 and 1 take the date and time of the first timestamp line, then the whole report is rescanned
 * once for each adjacent pair of features to fill one block per pair. Fields are cut at each
 * single blank, so repeated blanks give empty fields that count in field indexes.
 */
#include "tests/collector/reference_scanner.h"

#include "collector/report_scanner.h"
#include "base/text_lines.h"

namespace keldrun::reference {
namespace {

// The line cut at every single blank, all fields at once.
std::vector<std::string> Fields(std::string_view line) {
  // An empty line gives one empty field, and "a  b" gives a, "", b.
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
    // Each marker becomes the one word "timeline", so a line that starts with the marker followed
    // by " Wed 4/30/2008 11:13" yields date 4/30/2008 and time 11:13; stepping past the 8 bytes
    // just written keeps the search from matching inside them.
    for (std::size_t at = 0; (at = replaced.find(marker, at)) != std::string::npos;) {
      replaced.replace(at, marker.size(), "timeline");
      at += 8;
    }
    date = FieldOrEmpty(replaced, 2);
    time = FieldOrEmpty(replaced, 3);
    // Only the first marker line counts; without one, date and time keep the caller's values.
    return;
  }
}

void CountFeatureUsers(const std::vector<std::string_view>& report, std::string_view feature,
                       std::string_view nextFeature, StatRecord& record, std::size_t locationCount,
                       std::size_t base, const std::vector<std::string>& loweredLocations) {
  const std::string heading = std::string("Users of ").append(feature);
  const std::string stop = std::string("Users of ").append(nextFeature);

  std::size_t current = 0;
  while (true) {
    // Without a heading line the record is left as it was.
    if (current == report.size()) return;
    if (Contains(report[current], heading)) break;
    ++current;
  }
  record[base] = std::string(feature);
  record[base + 1] = FieldOrEmpty(report[current], 6);
  record[base + 2] = FieldOrEmpty(report[current], 12);

  bool done = false;
  // The stop is tested on each line before stepping, starting with the heading line, so the line
  // holding the stop heading and the line after it are still counted.
  while (true) {
    if (done) return;
    if (Contains(report[current], stop)) done = true;
    ++current;
    if (current == report.size()) return;  // the report ended before the scan did
    const std::string_view line = report[current];
    if (line.size() < 2) continue;
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() < 6) continue;
    for (std::size_t i = 0; i < locationCount; ++i) {
      // The first location whose text is a prefix of field 5 wins; field 5 is not lowered, and an
      // empty location takes every host left unmatched.
      if (fields[5].substr(0, loweredLocations[i].size()) == loweredLocations[i]) {
        ++std::get<std::uint64_t>(record[base + 3 + i]);
        break;
      }
    }
  }
}

StatRecord DataRecord(std::string_view bytes, const std::vector<std::string>& features,
                      const std::vector<std::string>& loweredLocations) {
  const std::size_t featureCount = features.size();
  const std::size_t locationCount = loweredLocations.size();
  StatRecord record = MakeRecord(featureCount, locationCount);
  std::string date, time;
  ReadReportTimestamp(SplitLines(bytes), kTimestampMarker, date, time);
  record[0] = date;
  record[1] = time;
  std::size_t base = 2;
  // The last feature only ends the block before it; three features and two locations give blocks
  // at cells 2 and 7.
  for (std::size_t k = 0; k + 1 < featureCount; ++k) {
    CountFeatureUsers(SplitLines(bytes), features[k], features[k + 1], record, locationCount, base,
                      loweredLocations);
    base += 3 + locationCount;
  }
  return record;
}

}  // namespace keldrun::reference
