/*
 * Builds, titles and writes the lines of the statistics file. RecordSize fixes the cell count and
 * MakeRecord fills that many zero counts. BuildHeader overwrites the cells by index with column
 * titles, so the record must already have RecordSize cells. FormatRecord turns any record into one
 * semicolon-separated line ending in CR LF, and AppendRecord hands that line to the platform in
 * one append.
 */
#include "collector/stat_record.h"

#include <charconv>

namespace keldrun {

std::size_t RecordSize(std::size_t featureCount, std::size_t locationCount) {
  // With F = 3 and L = 2 this gives (2 + 3) * 2 + 3 = 13 cells: date and time, blocks of five at 2
  // and 7, and the trailing 0 at 12.
  return (locationCount + 3) * (featureCount - 1) + 3;
}

StatRecord MakeRecord(std::size_t featureCount, std::size_t locationCount) {
  return StatRecord(RecordSize(featureCount, locationCount), Cell{std::uint64_t{0}});
}

void BuildHeader(StatRecord& record, const std::vector<std::string>& features,
                 const std::vector<std::string>& locations, std::size_t /*featureCount*/,
                 std::size_t locationCount) {
  const std::size_t n = record.size();
  record[0] = std::string("Date");
  record[1] = std::string("Time");
  // Walk cells 2 .. n-2: a feature's three title cells, then its locations.
  std::size_t featureIndex = 0;
  std::size_t locationIndex = 0;
  bool inBlock = false;
  std::size_t cell = 2;
  // Stopping while cell + 2 <= n leaves the last cell untouched. For n = 13 and L = 2, the titles
  // go to 2-4 and 7-9 and the locations to 5-6 and 10-11; at cell 12 the test fails, so cell 12
  // stays 0.
  while (cell + 2 <= n) {
    if (!inBlock) {
      record[cell] = features[featureIndex];
      record[cell + 1] = std::string("Total");
      record[cell + 2] = std::string("In-Use");
      cell += 3;
      ++featureIndex;
      // With no locations the next pass writes the next feature's titles straight away.
      inBlock = locationCount > 0;
    } else {
      record[cell] = locations[locationIndex];
      ++cell;
      if (++locationIndex == locationCount) {
        locationIndex = 0;
        inBlock = false;
      }
    }
  }
}

namespace {

// Counts the digits that to_chars writes, with 0 counted as one digit, so the reserve above is
// exact.
std::size_t DecimalDigits(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

std::string FormatRecord(const StatRecord& record) {
  // Sized exactly first: a record of thousands of features becomes a line
  // without regrowing (and briefly doubling) the buffer.
  std::size_t size = record.size() + 1;  // the separators and CR LF
  for (const Cell& cell : record) {
    if (const auto* text = std::get_if<std::string>(&cell)) {
      size += text->size();
    } else {
      size += DecimalDigits(std::get<std::uint64_t>(cell));
    }
  }
  std::string line;
  line.reserve(size);
  // The largest 64-bit count has 20 decimal digits, so this buffer always fits.
  char digits[20];
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) line += ';';
    if (const auto* text = std::get_if<std::string>(&record[i])) {
      line += *text;
    } else {
      const auto end =
          std::to_chars(digits, digits + sizeof digits, std::get<std::uint64_t>(record[i])).ptr;
      line.append(digits, end);
    }
  }
  line += "\r\n";
  return line;
}

Status AppendRecord(Platform& platform, const std::string& path, const StatRecord& record) {
  return platform.AppendToFile(path, FormatRecord(record));
}

}  // namespace keldrun
