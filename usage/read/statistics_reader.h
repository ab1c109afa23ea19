#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "usage/civil_time.h"

namespace keldrun::usage {

// What a feature's block said in one sample.
enum class BlockState : std::uint8_t {
  kCounted,     // name cell was the feature's name and Total, In-Use and users are numbers
  kNoHeading,   // name cell "0": the sample had no heading for the feature, so no data
  kUnreadable,  // name found but a count is empty or not a plain number
  // Only in the samples of a pool: a minute in which not every member had a
  // report with the feature, so the sum is unknown (never zero).
  kIncomplete,
};

// The columns of one run of the collector, from its header line.
struct RunColumns {
  std::size_t number = 0;                   // 1-based, of the readable runs of the file
  std::vector<std::string> features;        // counted features, in column order
  std::vector<std::string> locations;       // in column order
  std::vector<std::size_t> feature_index;   // into StatisticsReader::features()
  std::vector<std::size_t> location_index;  // into StatisticsReader::locations()
  std::size_t cells = 0;
};

struct FeatureBlock {
  BlockState state = BlockState::kNoHeading;
  std::uint32_t total = 0, in_use = 0;  // meaningful only when kCounted
};

// A sample: one data line of a statistics file (the figures the collector
// took from one status report), inside the asked-for range. Valid during
// OnSample only.
struct Sample {
  Minute minute = 0;
  std::size_t line = 0;  // 1-based
  const RunColumns* run = nullptr;
  // One per run->features.
  const std::vector<FeatureBlock>* blocks = nullptr;
  // [k * run->locations.size() + i]: users of run feature k at run location
  // i; 0 unless block k is kCounted.
  const std::vector<std::uint32_t>* users = nullptr;

  std::uint32_t Users(std::size_t k, std::size_t i) const {
    return (*users)[k * run->locations.size() + i];
  }
};

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void OnSample(const Sample& sample) = 0;
};

// Lines that were skipped or only partly used for one reason, reported once.
// Only the first kMaxRanges runs of consecutive line numbers are kept; the
// lines after them are only counted, so that a file of nothing but bad lines
// costs no memory per line.
struct LineProblem {
  static constexpr std::size_t kMaxRanges = 20;
  std::string reason;                                       // German, ready to show
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // 1-based, ascending, inclusive
  std::size_t lines = 0;                                    // all lines, also those not in ranges
};

struct ReadOptions {
  // Data lines before any header.
  static constexpr std::size_t kMaxLine = 1 << 20;
  // Far beyond any configuration: a million features of 60-byte names.
  static constexpr std::size_t kMaxHeaderLine = std::size_t{64} << 20;

  // Samples before `from` or after `to` are left out.
  std::optional<Minute> from = std::nullopt, to = std::nullopt;
  // How long a line may be (see StatisticsReader); a test may lower them.
  std::size_t max_line = kMaxLine;
  std::size_t max_header_line = kMaxHeaderLine;
};

// Reads a statistics file as the collector writes it, handed over in pieces
// of any size, in one pass: cells joined with ";", lines ending in CR LF (a
// bare LF is accepted too). Each run starts with a header line
// "Date;Time;<feature>;Total;In-Use;<location>...;...;0" that sets the columns
// of the data lines after it; runs may name different features and
// locations, which are matched by name across runs. A data line is used only
// when it has as many cells as its header and a readable date and time; every
// other line lands in problems(), never guessed at. Bytes after the last line
// end are left out (the collector may be appending them right now). Memory:
// the names of the file, one line, and the bounded problem list.
//
// How long a line may be follows from the header: the collector writes as
// many columns as its configuration names, so a header line may be up to
// ReadOptions::max_header_line long, and a data line as long as its header
// plus the widest figures the collector writes in its cells, and at least
// ReadOptions::max_line. Longer lines cannot come from the collector; they
// are skipped without being held in memory.
class StatisticsReader {
 public:
  StatisticsReader(const ReadOptions& options, SampleSink& sink);

  // Lines before this file's first header that fit `columns` (as many
  // cells, each name cell the feature's name or "0") are read with them: a
  // file rotated while the collector ran has no header of its own and
  // continues the columns of the file before it, `previous` (a file name,
  // for the note in problems()). Call before the first Feed.
  void Continue(const RunColumns& columns, const std::string& previous);

  void Feed(std::string_view piece);
  // Call once after the last piece.
  void Finish();

  // Every counted feature and every location of every run so far, in order
  // of first appearance.
  const std::vector<std::string>& features() const { return features_; }
  const std::vector<std::string>& locations() const { return locations_; }
  std::size_t runs() const { return runs_; }        // readable header lines
  std::size_t samples() const { return samples_; }  // data lines handed to the sink
  const std::vector<LineProblem>& problems() const { return problems_; }
  // 1-based number of a last line without line end, which is left out; 0
  // when the file ends in a line end.
  std::size_t partial_last_line() const { return partial_last_line_; }
  // The columns of the last readable header (or of the continued file).
  const std::optional<RunColumns>& current_run() const { return run_; }
  // First and last readable date and time of a data line, whether inside
  // the range asked for or not, and also of lines no header could explain.
  std::optional<Minute> file_first() const { return file_first_; }
  std::optional<Minute> file_last() const { return file_last_; }

 private:
  void Line(std::string_view line);
  void Header(std::string_view line);
  void Data(std::string_view line);
  void AddProblem(const std::string& reason);
  void SetRun(RunColumns run);
  std::size_t LimitFor(std::string_view start) const;
  bool FitsContinued(const std::vector<std::string_view>& cells) const;
  void SeeTime(Minute minute);

  ReadOptions options_;
  SampleSink& sink_;
  std::vector<std::string> features_, locations_;
  std::size_t runs_ = 0, samples_ = 0, line_number_ = 0, partial_last_line_ = 0;
  std::vector<LineProblem> problems_;
  std::optional<RunColumns> run_;
  bool in_unreadable_run_ = false;
  std::string carry_;      // a line split across pieces
  bool overlong_ = false;  // skipping the rest of a line longer than its limit
  std::size_t data_limit_;
  std::optional<RunColumns> continued_;  // offered by Continue, until the first header
  std::string continued_note_;
  bool seen_header_ = false;
  std::optional<Minute> file_first_, file_last_;
  std::vector<std::string_view> cells_;
  std::vector<FeatureBlock> blocks_;
  std::vector<std::uint32_t> users_;
};

// A count as the collector writes it: plain decimal digits, nothing else.
// Nine digits at most, so that sums over years of samples stay far from any
// overflow.
std::optional<std::uint32_t> ParseCount(std::string_view text);

}  // namespace keldrun::usage
