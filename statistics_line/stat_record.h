#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keldrun {

// One cell of a statistics line: text (names, dates, the Total and In-Use
// fields as found) or a count. Every cell starts as the count 0.
using Cell = std::variant<std::uint64_t, std::string>;

// Where each cell of a statistics line sits, for F features and L locations.
// This is the one description of the line that the collector, its tests and
// keldrun-report share:
//   cell 0 date, cell 1 time, then per counted feature k = 0 .. F-2 a block
//   at Block(k) = 2 + k * (3 + L): the feature's name, Total, In-Use, then
//   the users at each location i; the last cell is always the count 0.
// The last configured feature is not counted: it only marks where the users
// of the one before it end. Header lines use the same layout with the titles
// below in place of the values.
class RecordLayout {
 public:
  static constexpr std::size_t kDate = 0;
  static constexpr std::size_t kTime = 1;
  // Offsets inside a feature's block.
  static constexpr std::size_t kName = 0;
  static constexpr std::size_t kTotal = 1;
  static constexpr std::size_t kInUse = 2;
  static constexpr std::size_t kFirstLocation = 3;

  static constexpr std::string_view kDateTitle = "Date";
  static constexpr std::string_view kTimeTitle = "Time";
  static constexpr std::string_view kTotalTitle = "Total";
  static constexpr std::string_view kInUseTitle = "In-Use";
  // Text of the last cell of every line, header or data.
  static constexpr std::string_view kLastCell = "0";

  // `feature_count` >= 1.
  RecordLayout(std::size_t feature_count, std::size_t location_count)
      : feature_count_(feature_count), location_count_(location_count) {}

  // The layout a line of `cell_count` cells has when each block holds
  // `location_count` locations; nullopt when no whole number of blocks fits.
  static std::optional<RecordLayout> ForCells(std::size_t cell_count, std::size_t location_count) {
    const std::size_t width = kFirstLocation + location_count;
    if (cell_count < 3 || (cell_count - 3) % width != 0) return std::nullopt;
    return RecordLayout((cell_count - 3) / width + 1, location_count);
  }

  std::size_t FeatureCount() const { return feature_count_; }
  std::size_t LocationCount() const { return location_count_; }
  // Features with a block: all but the last.
  std::size_t CountedFeatures() const { return feature_count_ - 1; }
  // Cells of one block: name, Total, In-Use and the locations.
  std::size_t BlockWidth() const { return kFirstLocation + location_count_; }
  // (L + 3) * (F - 1) + 3.
  std::size_t CellCount() const { return BlockWidth() * CountedFeatures() + 3; }
  // First cell of the block of counted feature k < CountedFeatures().
  std::size_t Block(std::size_t k) const { return 2 + k * BlockWidth(); }
  // Cell of the users of counted feature k at location i.
  std::size_t Users(std::size_t k, std::size_t i) const { return Block(k) + kFirstLocation + i; }

 private:
  std::size_t feature_count_;
  std::size_t location_count_;
};

// True for the bytes that no cell may hold: ';' would split the column, CR
// and LF would end the line for common readers.
constexpr bool BreaksCell(char c) { return c == ';' || c == '\r' || c == '\n'; }

// `text` with every byte for which BreaksCell holds replaced by '_'. Applied
// to every cell copied from a report; every other byte, NUL included, stays.
void CleanCellText(std::string& text);

// One line of the statistics file, cells indexed from 0 as RecordLayout says.
using StatRecord = std::vector<Cell>;

// CleanCellText on every text cell of `record` that is copied from a report:
// date, time, and each block's Total and In-Use.
void CleanReportCells(StatRecord& record, const RecordLayout& layout);

// Number of cells of a record: RecordLayout(F, L).CellCount(). `feature_count` >= 1.
std::size_t RecordSize(std::size_t feature_count, std::size_t location_count);

// A record of RecordSize cells, every cell the count 0.
StatRecord MakeRecord(std::size_t feature_count, std::size_t location_count);

// Writes the column titles into `record` (sized by MakeRecord): "Date",
// "Time", then per counted feature its name, "Total", "In-Use" and the
// locations as written in the configuration. The last cell stays 0.
void BuildHeader(StatRecord& record, const std::vector<std::string>& features,
                 const std::vector<std::string>& locations);

// The line for `record`: cells joined with ";", text as it is (no quoting),
// counts in plain decimal, terminated by CR LF.
std::string FormatRecord(const StatRecord& record);

}  // namespace keldrun
