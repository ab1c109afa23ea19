#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_lines.h"
#include "statistics_line/stat_record.h"

namespace keldrun {

// Marker of the line that carries the report's date and time.
inline constexpr std::string_view kTimestampMarker = "Flexible License Manager status on";

// Field `index` (from 0) of `line` cut at every single blank: two blanks in a
// row give an empty field, a leading blank an empty field 0. nullopt when the
// line has fewer than index + 1 fields.
std::optional<std::string_view> NthField(std::string_view line, std::size_t index);

// Date and time from the first line of the report `bytes` (lines as
// PieceLineReader hands them out) that contains `marker`: every occurrence of the
// marker is replaced by "timeline", then field 2 is the date and field 3 the
// time (empty text for a field the line lacks). `date` and `time` are left as
// they were when no line contains the marker. `marker` holds at least one
// byte and no line terminator. Linear in the size of `bytes`.
void ReadReportTimestamp(std::string_view bytes, std::string_view marker, std::string& date,
                         std::string& time);

// Fills the block of every counted feature k of `record` (laid out as
// RecordLayout(features.size(), lowered_locations.size()) says) from the
// report `bytes`, in one pass over its lines (as PieceLineReader hands them
// out). For each k, with heading
// "Users of " + features[k] and stop "Users of " + features[k + 1] (both found
// by substring search):
// - the heading line is the first line containing the heading; without one
//   the block stays untouched;
// - the block's name cell = features[k], Total = field 6 and In-Use = field
//   12 of the heading line (as text, empty when missing);
// - the stop line is the first line at or after the heading line that
//   contains the stop; the user lines are those after the heading line up to
//   and including the line right after the stop line, or to the report's end
//   when either is missing;
// - a user line of at least 2 bytes and 6 fields counts for the first
//   location i whose `lowered_locations[i]` is a prefix of its field 5.
// Features may repeat, be empty or be prefixes of each other. Time is linear
// in the size of `bytes` plus, per occurrence of "Users of ", the length of
// the longest feature name; besides `record`, memory is proportional to the
// number of features and the longest name, independent of the report.
void CountFeatureUsers(std::string_view bytes, const std::vector<std::string>& features,
                       const std::vector<std::string>& lowered_locations, StatRecord& record);

// What a scan notices beyond the record: things the counting rules do on
// purpose but an administrator would want to know, and whether the report
// looks finished.
struct ReportNotes {
  // Most names kept in unconfigured_headings.
  static constexpr std::size_t kMaxNames = 10;

  // A line follows the first line holding "Users of " + the last configured
  // feature: a finished report has one.
  bool complete = false;
  // Names after "Users of " (up to ':' or a blank, at most 100 bytes) of
  // heading lines that match no configured feature but lie among a counted
  // feature's user lines, so that their users count for it; in report
  // order, each once.
  std::vector<std::string> unconfigured_headings;
  // Per location, in configuration order: user lines of counted features
  // whose host starts with the location only when its ASCII capitals are
  // lowered (and no location matches as it is), and the first such host.
  std::vector<std::uint64_t> capital_users;
  std::vector<std::string> capital_example;
};

struct ReportScanState;

// Scans a report whose bytes arrive in pieces of any size, in one pass over
// its lines as PieceLineReader hands them out (a line is read up to its first
// `max_line_bytes` bytes), and gives its data record: date and time as
// ReadReportTimestamp reads them with kTimestampMarker (empty text without a
// timestamp line), the blocks as CountFeatureUsers fills them (all cells 0
// for a feature without heading). The result does not depend on how the
// report is cut into pieces. Memory is proportional to the number of features
// and locations plus one line cut by a piece boundary, whatever the report's
// size.
class ReportScanner {
 public:
  // `features` and `lowered_locations` must outlive the scanner.
  ReportScanner(const std::vector<std::string>& features,
                const std::vector<std::string>& lowered_locations,
                std::size_t max_line_bytes = kMaxLineBytes);
  ~ReportScanner();
  ReportScanner(const ReportScanner&) = delete;
  ReportScanner& operator=(const ReportScanner&) = delete;

  // The next piece of the report's bytes.
  void Add(std::string_view piece);
  // After the last piece, once: the record, laid out as
  // RecordLayout(features.size(), lowered_locations.size()) says (one
  // feature or none: date, time and the last cell). Cells copied from the
  // report are as the report has them, not cleaned.
  StatRecord Finish();
  // After Finish: what the scan noticed.
  const ReportNotes& Notes() const;

 private:
  std::unique_ptr<ReportScanState> state_;
};

}  // namespace keldrun
