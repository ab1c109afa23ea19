/*
 * Builds, cleans and writes statistics lines laid out by RecordLayout. MakeRecord gives a record
 * whose cells are all the count 0. BuildHeader then fills in titles, or the collector fills in
 * values, with CleanReportCells scrubbing the text copied from a report. FormatRecord finally
 * joins the cells into one CR LF line.
 */
#include "statistics_line/stat_record.h"

#include <charconv>

namespace keldrun {

// For example, 3 features and 2 locations give (2 + 3) * 2 + 3 = 13 cells.
std::size_t RecordSize(std::size_t feature_count, std::size_t location_count) {
  return RecordLayout(feature_count, location_count).CellCount();
}

StatRecord MakeRecord(std::size_t feature_count, std::size_t location_count) {
  return StatRecord(RecordSize(feature_count, location_count), Cell{std::uint64_t{0}});
}

// Replaces bytes in place, so the text keeps its length.
void CleanCellText(std::string& text) {
  for (char& c : text) {
    if (BreaksCell(c)) c = '_';
  }
}

// Only cells that hold text are touched, and only the cells taken from a report. Names and
// locations come from the configuration and are not cleaned here.
void CleanReportCells(StatRecord& record, const RecordLayout& layout) {
  const auto clean = [&](std::size_t cell) {
    if (auto* text = std::get_if<std::string>(&record[cell])) CleanCellText(*text);
  };
  clean(RecordLayout::kDate);
  clean(RecordLayout::kTime);
  for (std::size_t k = 0; k < layout.CountedFeatures(); ++k) {
    clean(layout.Block(k) + RecordLayout::kTotal);
    clean(layout.Block(k) + RecordLayout::kInUse);
  }
}

// The locations are repeated in every block. The last feature's name gets no cell, and the last
// cell keeps the 0 from MakeRecord.
void BuildHeader(StatRecord& record, const std::vector<std::string>& features,
                 const std::vector<std::string>& locations) {
  const RecordLayout layout(features.size(), locations.size());
  record[RecordLayout::kDate] = std::string(RecordLayout::kDateTitle);
  record[RecordLayout::kTime] = std::string(RecordLayout::kTimeTitle);
  for (std::size_t k = 0; k < layout.CountedFeatures(); ++k) {
    const std::size_t block = layout.Block(k);
    record[block + RecordLayout::kName] = features[k];
    record[block + RecordLayout::kTotal] = std::string(RecordLayout::kTotalTitle);
    record[block + RecordLayout::kInUse] = std::string(RecordLayout::kInUseTitle);
    for (std::size_t i = 0; i < layout.LocationCount(); ++i) {
      record[layout.Users(k, i)] = locations[i];
    }
  }
}

namespace {

// Counts at least one digit: 0 gives 1, 10 gives 2, 999 gives 3.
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
  // 20 digits hold the largest std::uint64_t, so to_chars always has room.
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

}  // namespace keldrun
