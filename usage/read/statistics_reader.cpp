/*
 * Turns the bytes of a statistics file, fed in pieces, into lines, header runs and samples. Feed
 * splits pieces at line feeds, keeps a line split across pieces in carry_, and drops lines over
 * their length limit without holding them. Line strips a CR and sends each line to Header or Data.
 * Header parses the column layout, registers its names in the reader-wide feature and location
 * lists and sets the data line limit. Data checks a line against that layout and hands one Sample
 * per usable line to the sink, while rejected lines are counted under their reason by AddProblem.
 * Finish must follow the last Feed.
 */
#include "usage/read/statistics_reader.h"

#include <algorithm>

#include "statistics_line/stat_record.h"

namespace keldrun::usage {
namespace {

using Layout = RecordLayout;
// A cell the collector never filled: every cell starts as the count 0.
constexpr std::string_view kUnfilledCell = "0";
// The widest figure the collector writes in a data cell where its header has
// a name: a count or a date and time, with room to spare.
constexpr std::size_t kWidestFigure = 24;

// Built once, on first use; LimitFor and Feed compare line starts with it.
const std::string& HeaderStart() {
  static const std::string start = std::string(Layout::kDateTitle) + ";" +
                                   std::string(Layout::kTimeTitle) + ";";
  return start;
}

// Cells are short: a plain loop beats a library search per cell.
void SplitCells(std::string_view line, std::vector<std::string_view>& cells) {
  // An empty line yields one empty cell and a trailing ";" yields a trailing empty cell, so a line
  // with N separators always has N + 1 cells.
  cells.clear();
  const char* start = line.data();
  const char* const end = start + line.size();
  for (const char* at = start; at != end; ++at) {
    if (*at == ';') {
      cells.emplace_back(start, static_cast<std::size_t>(at - start));
      start = at + 1;
    }
  }
  cells.emplace_back(start, static_cast<std::size_t>(end - start));
}

// Each of the two titles must be followed by ";", so a line holding only the two titles is not a
// header.
bool IsHeader(std::string_view line) {
  const auto take = [&](std::string_view title) {
    if (!line.starts_with(title) || line.substr(title.size()).empty() || line[title.size()] != ';')
      return false;
    line.remove_prefix(title.size() + 1);
    return true;
  };
  return take(Layout::kDateTitle) && take(Layout::kTimeTitle);
}

// The columns of a header "Date;Time;" + blocks + ";0". Every block is a
// feature name, "Total", "In-Use" and the same L location names. L is not
// written anywhere, so the smallest L under which all blocks have that shape
// is taken; nullopt when there is none (e.g. a ";" inside a name).
std::optional<RunColumns> ParseHeader(const std::vector<std::string_view>& cells) {
  const std::size_t n = cells.size();
  // Fewer than three cells, or a last cell other than the end marker, cannot be a header.
  if (n < 3 || cells[n - 1] != Layout::kLastCell) return std::nullopt;
  // Location counts are tried upward, so the first count whose blocks all check out is taken;
  // counts for which ForCells gives no layout are skipped.
  for (std::size_t location_count = 0;
       Layout::kFirstLocation + location_count <= std::max<std::size_t>(n - 3, 3);
       ++location_count) {
    const std::optional<Layout> layout = Layout::ForCells(n, location_count);
    if (!layout) continue;
    bool fits = true;
    // Every counted block needs the Total and In-Use titles at their offsets, and the same
    // location names in the same order as the first block.
    for (std::size_t k = 0; fits && k < layout->CountedFeatures(); ++k) {
      fits = cells[layout->Block(k) + Layout::kTotal] == Layout::kTotalTitle &&
             cells[layout->Block(k) + Layout::kInUse] == Layout::kInUseTitle;
      for (std::size_t i = 0; fits && i < location_count; ++i) {
        fits = cells[layout->Users(k, i)] == cells[layout->Users(0, i)];
      }
    }
    if (!fits) continue;
    RunColumns run;
    run.cells = n;
    for (std::size_t k = 0; k < layout->CountedFeatures(); ++k)
      run.features.emplace_back(cells[layout->Block(k) + Layout::kName]);
    for (std::size_t i = 0; i < location_count; ++i)
      run.locations.emplace_back(cells[layout->Users(0, i)]);
    return run;
  }
  return std::nullopt;
}

// A linear search: an existing name keeps its position, so a feature named in several runs has one
// index, and a new name is appended.
std::size_t IndexOf(std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  names.push_back(name);
  return names.size() - 1;
}

}  // namespace

std::optional<std::uint32_t> ParseCount(std::string_view text) {
  // Nine digits keep the largest value, 999999999, below the uint32 maximum of 4294967295, so the
  // loop cannot overflow. A sign, a space or empty text gives nullopt, and leading zeros are
  // accepted ("007" gives 7).
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

StatisticsReader::StatisticsReader(const ReadOptions& options, SampleSink& sink)
    : options_(options), sink_(sink), data_limit_(options.max_line) {}

void StatisticsReader::Continue(const RunColumns& columns, const std::string& previous) {
  continued_ = columns;
  // Data adds this note as a problem on each line read with the continued columns; it stays empty
  // unless Continue is called.
  continued_note_ = "Datei beginnt ohne Kopfzeile; mit den Spalten von \xE2\x80\x9E" + previous +
                    "\xE2\x80\x9C gelesen";
}

// A header may be far longer than the data lines of the run before it.
std::size_t StatisticsReader::LimitFor(std::string_view start) const {
  const std::string& header = HeaderStart();
  // The comparison covers only the shorter length, so a start still shorter than the header
  // opening, even an empty one, counts as a possible header and gets the larger limit.
  const std::size_t n = std::min(start.size(), header.size());
  const bool starts_header = start.substr(0, n) == std::string_view(header).substr(0, n);
  return starts_header ? options_.max_header_line : data_limit_;
}

void StatisticsReader::Feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view head = piece.substr(0, end);
    // Only a line longer than a data line may be a header: its start is
    // looked at then.
    const auto too_long = [&](std::size_t size) {
      if (size <= data_limit_) return false;
      if (carry_.size() >= HeaderStart().size()) return size > LimitFor(carry_);
      std::string start = carry_;
      start.append(head.substr(0, HeaderStart().size() - start.size()));
      return size > LimitFor(start);
    };
    if (end == std::string_view::npos) {
      // Once a line is known to be too long, its later pieces are dropped until its line feed, so
      // it never takes memory.
      if (!overlong_) {
        if (too_long(carry_.size() + head.size())) {
          overlong_ = true;
          carry_.clear();
        } else {
          carry_.append(head);
        }
      }
      return;
    }
    piece.remove_prefix(end + 1);
    // The length includes a trailing CR. A skipped line still takes a line number, so later
    // numbers match the file.
    if (overlong_ || too_long(carry_.size() + head.size())) {
      ++line_number_;
      AddProblem(
          "Zeile zu lang f\xC3\xBCr eine Statistikzeile, \xC3\xBC"
          "bersprungen");
      overlong_ = false;
      carry_.clear();
      continue;
    }
    // A line inside one piece is passed as a view without copying; only a split line is assembled
    // in carry_.
    if (carry_.empty()) {
      Line(head);
    } else {
      carry_.append(head);
      Line(carry_);
      carry_.clear();
    }
  }
}

void StatisticsReader::Finish() {
  // Bytes after the last line feed, whether kept or being skipped, form a line that is never
  // parsed; only its number is recorded.
  if (!carry_.empty() || overlong_) partial_last_line_ = line_number_ + 1;
  carry_.clear();
  // Frees the carry buffer, which may have grown to a header's size.
  carry_.shrink_to_fit();
  overlong_ = false;
}

void StatisticsReader::AddProblem(const std::string& reason) {
  // Problems are keyed by their reason text, so each message appears once however many lines it
  // covers.
  auto found = std::find_if(problems_.begin(), problems_.end(),
                            [&](const LineProblem& p) { return p.reason == reason; });
  if (found == problems_.end()) {
    problems_.push_back({reason, {}, 0});
    found = problems_.end() - 1;
  }
  ++found->lines;
  if (!found->ranges.empty() && found->ranges.back().second + 1 == line_number_) {
    found->ranges.back().second = line_number_;
  } else if (found->ranges.size() < LineProblem::kMaxRanges) {
    found->ranges.push_back({line_number_, line_number_});
  }
}

void StatisticsReader::Line(std::string_view line) {
  ++line_number_;
  // Only one CR is removed, for CR LF line ends.
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Header lines are recognised even inside an unreadable run, which is how such a run ends. Empty
  // lines and the rest of an unreadable run are dropped without a problem of their own, because
  // the header's problem covers them.
  if (IsHeader(line)) {
    Header(line);
  } else if (!line.empty() && !in_unreadable_run_) {
    Data(line);
  }
}

void StatisticsReader::Header(std::string_view line) {
  seen_header_ = true;
  // A header of the file's own ends any offer made by Continue.
  continued_.reset();
  SplitCells(line, cells_);
  run_ = ParseHeader(cells_);
  in_unreadable_run_ = !run_;
  if (!run_) {
    AddProblem(
        "Kopfzeile nicht lesbar, Zeilen bis zur n\xC3\xA4"
        "chsten Kopfzeile \xC3\xBC"
        "bersprungen");
    return;
  }
  // SetRun takes the parsed columns out of run_ and stores them back with their run number and
  // indices, so run_ is set again for the next line.
  SetRun(std::move(*run_));
  // Each cell may carry at most kWidestFigure bytes more than its header. For example, a 300-byte
  // header of 12 cells allows 300 + 24 * 12 = 588 bytes, so max_line applies instead.
  data_limit_ = std::max(options_.max_line, line.size() + kWidestFigure * run_->cells);
}

void StatisticsReader::SetRun(RunColumns run) {
  // Runs adopted through Continue count too, so a continued file's first run is number 1.
  run.number = ++runs_;
  run.location_index.clear();
  run.feature_index.clear();
  for (const std::string& location : run.locations)
    run.location_index.push_back(IndexOf(locations_, location));
  for (const std::string& feature : run.features)
    run.feature_index.push_back(IndexOf(features_, feature));
  run_ = std::move(run);
}

bool StatisticsReader::FitsContinued(const std::vector<std::string_view>& cells) const {
  // Only the cell count, the feature name cells and the end marker are checked; Data handles the
  // count cells.
  if (cells.size() != continued_->cells) return false;
  const Layout layout(continued_->features.size() + 1, continued_->locations.size());
  for (std::size_t k = 0; k < continued_->features.size(); ++k) {
    const std::string_view name = cells[layout.Block(k) + Layout::kName];
    if (name != continued_->features[k] && name != kUnfilledCell) return false;
  }
  return cells.back() == Layout::kLastCell;
}

void StatisticsReader::SeeTime(Minute minute) {
  // Keeps the extremes rather than the first and last lines seen, so lines out of time order still
  // give the earliest and latest.
  if (!file_first_ || minute < *file_first_) file_first_ = minute;
  if (!file_last_ || minute > *file_last_) file_last_ = minute;
}

void StatisticsReader::Data(std::string_view line) {
  SplitCells(line, cells_);
  // A line that fits the offered columns adopts them for the rest of the file. A line that does
  // not fit leaves the offer open for later lines.
  if (!run_ && continued_ && FitsContinued(cells_)) {
    RunColumns columns = *continued_;
    continued_.reset();
    SetRun(std::move(columns));
    data_limit_ = std::max(options_.max_line, line.size() + kWidestFigure * run_->cells);
  }
  if (!run_) {
    // Such a line is still looked at for a time, so file_first and file_last cover it.
    if (cells_.size() >= 2) {
      if (const auto minute = ParseCellTimestamp(cells_[Layout::kDate], cells_[Layout::kTime]))
        SeeTime(*minute);
    }
    AddProblem(
        "Zeile vor der ersten Kopfzeile, \xC3\xBC"
        "bersprungen");
    return;
  }
  // This holds only while the file has no header of its own and its only run is the continued one,
  // so each line read with borrowed columns is listed under the note.
  if (run_->number == 1 && !continued_note_.empty() && runs_ == 1 && !seen_header_) {
    AddProblem(continued_note_);
  }
  if (cells_.size() != run_->cells) {
    AddProblem(
        "Anzahl der Felder passt nicht zur Kopfzeile, \xC3\xBC"
        "bersprungen");
    return;
  }
  if (cells_[Layout::kDate].empty() && cells_[Layout::kTime].empty()) {
    AddProblem(
        "Bericht ohne Datum und Uhrzeit, \xC3\xBC"
        "bersprungen");
    return;
  }
  const std::optional<Minute> minute =
      ParseCellTimestamp(cells_[Layout::kDate], cells_[Layout::kTime]);
  if (!minute) {
    AddProblem(
        "Datum oder Uhrzeit nicht lesbar, \xC3\xBC"
        "bersprungen");
    return;
  }
  SeeTime(*minute);
  // The time is recorded before the range check, so file_first and file_last also cover lines
  // outside from..to. Both bounds are inclusive.
  if ((options_.from && *minute < *options_.from) || (options_.to && *minute > *options_.to))
    return;

  const std::size_t run_locations = run_->locations.size();
  const Layout layout(run_->features.size() + 1, run_locations);
  // For each line, assign resets every block to kNoHeading and every user count to 0 while reusing
  // the buffers; a name cell "0" therefore leaves its block at kNoHeading.
  blocks_.assign(run_->features.size(), FeatureBlock{});
  users_.assign(run_->features.size() * run_locations, 0);
  for (std::size_t k = 0; k < run_->features.size(); ++k) {
    const std::size_t base = layout.Block(k);
    FeatureBlock& block = blocks_[k];
    if (cells_[base + Layout::kName] == run_->features[k]) {
      const auto total = ParseCount(cells_[base + Layout::kTotal]);
      const auto in_use = ParseCount(cells_[base + Layout::kInUse]);
      bool readable = total && in_use;
      // Stops at the first count that is not a number. Counts already stored for the block are
      // zeroed below, so users stay 0 unless the block is kCounted.
      for (std::size_t i = 0; readable && i < run_locations; ++i) {
        const auto count = ParseCount(cells_[layout.Users(k, i)]);
        readable = count.has_value();
        if (count) users_[k * run_locations + i] = *count;
      }
      if (readable) {
        block = {BlockState::kCounted, *total, *in_use};
      } else {
        block.state = BlockState::kUnreadable;
        std::fill_n(users_.begin() + static_cast<std::ptrdiff_t>(k * run_locations), run_locations,
                    0);
        AddProblem(std::string("Total, In-Use oder Nutzerzahl von \xE2\x80\x9E")
                       .append(run_->features[k])
                       .append("\xE2\x80\x9C keine Zahl, dieser Wert fehlt"));
      }
    } else if (cells_[base + Layout::kName] != kUnfilledCell) {
      // A wrong name marks only this block; the line still becomes a sample.
      block.state = BlockState::kUnreadable;
      AddProblem(std::string("Namensfeld von \xE2\x80\x9E")
                     .append(run_->features[k])
                     .append("\xE2\x80\x9C passt nicht zur Kopfzeile, dieser Wert fehlt"));
    }
  }
  ++samples_;
  // The sample points into run_, blocks_ and users_, which the next line overwrites, so the sink
  // must copy anything it keeps.
  sink_.OnSample(Sample{.minute = *minute,
                        .line = line_number_,
                        .run = &*run_,
                        .blocks = &blocks_,
                        .users = &users_});
}

}  // namespace keldrun::usage
