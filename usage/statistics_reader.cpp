/*
 * Turns the text of a statistics file into reports for a ReportSink. Feed splits incoming pieces
 * into lines and carries a partial line from one piece to the next; Finish records an unfinished
 * last line. Each header line starts a run whose column layout, feature names and location names
 * are inferred from that header. Each later data line is split into cells, checked against the
 * run, filtered by the from/to range and passed on with its per-feature blocks. Skipped lines are
 * grouped by reason into problems, with line counts and ranges.
 */
#include "usage/statistics_reader.h"

#include <algorithm>

#include "statistics_line/stat_record.h"

namespace keldrun::usage {
namespace {

using Layout = RecordLayout;
// A cell the collector never filled: every cell starts as the count 0.
constexpr std::string_view kUnfilledCell = "0";

// Cells are short: a plain loop beats a library search per cell.
void SplitCells(std::string_view line, std::vector<std::string_view>& cells) {
  // n semicolons yield n + 1 cells, and an empty line yields one empty cell. The views point into
  // line.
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

bool IsHeader(std::string_view line) {
  // take consumes a title and the ';' after it from line, which it captures by reference, so the
  // second call checks what follows the first title.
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
  if (n < 3 || cells[n - 1] != Layout::kLastCell) return std::nullopt;
  // Tries location counts from 0 upward and keeps the first one that fits.
  for (std::size_t locationCount = 0;
       Layout::kFirstLocation + locationCount <= std::max<std::size_t>(n - 3, 3); ++locationCount) {
    const std::optional<Layout> layout = Layout::ForCells(n, locationCount);
    if (!layout) continue;
    bool fits = true;
    for (std::size_t k = 0; fits && k < layout->CountedFeatures(); ++k) {
      fits = cells[layout->Block(k) + Layout::kTotal] == Layout::kTotalTitle &&
             cells[layout->Block(k) + Layout::kInUse] == Layout::kInUseTitle;
      for (std::size_t i = 0; fits && i < locationCount; ++i) {
        fits = cells[layout->Users(k, i)] == cells[layout->Users(0, i)];
      }
    }
    if (!fits) continue;
    RunColumns run;
    run.cells = n;
    for (std::size_t k = 0; k < layout->CountedFeatures(); ++k)
      run.features.emplace_back(cells[layout->Block(k) + Layout::kName]);
    for (std::size_t i = 0; i < locationCount; ++i)
      run.locations.emplace_back(cells[layout->Users(0, i)]);
    return run;
  }
  return std::nullopt;
}

// Linear search that returns the existing index or appends the name, so the same name in later
// runs maps to the same index.
std::size_t IndexOf(std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  names.push_back(name);
  return names.size() - 1;
}

}  // namespace

std::optional<std::uint32_t> ParseCount(std::string_view text) {
  // At most nine digits keeps the value below 1000000000, so it fits in 32 bits without overflow
  // checks. Signs, spaces and the empty string give nullopt; "0042" gives 42.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

StatisticsReader::StatisticsReader(const ReadOptions& options, ReportSink& sink)
    : options_(options), sink_(sink) {}

void StatisticsReader::Feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view head = piece.substr(0, end);
    if (end == std::string_view::npos) {
      if (!overlong_) {
        // A piece without a newline is carried. Once the carried line would exceed kMaxLine, it is
        // dropped and everything up to the next newline is discarded.
        if (carry_.size() + head.size() > kMaxLine) {
          overlong_ = true;
          carry_.clear();
        } else {
          carry_.append(head);
        }
      }
      return;
    }
    piece.remove_prefix(end + 1);
    // A too-long line counts as one line and one problem, however many pieces it spanned.
    if (overlong_ || carry_.size() + head.size() > kMaxLine) {
      ++lineNumber_;
      AddProblem(
          "Zeile zu lang f\xC3\xBCr eine Statistikzeile, \xC3\xBC"
          "bersprungen");
      overlong_ = false;
      carry_.clear();
      continue;
    }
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
  // A line left without its newline is not parsed; only its number is recorded, one past the last
  // complete line.
  if (!carry_.empty() || overlong_) partialLastLine_ = lineNumber_ + 1;
  carry_.clear();
  carry_.shrink_to_fit();
  overlong_ = false;
}

void StatisticsReader::AddProblem(const std::string& reason) {
  auto found = std::find_if(problems_.begin(), problems_.end(),
                            [&](const LineProblem& p) { return p.reason == reason; });
  if (found == problems_.end()) {
    problems_.push_back({reason, {}, 0});
    found = problems_.end() - 1;
  }
  ++found->lines;
  if (!found->ranges.empty() && found->ranges.back().second + 1 == lineNumber_) {
    found->ranges.back().second = lineNumber_;
  } else if (found->ranges.size() < LineProblem::kMaxRanges) {
    found->ranges.push_back({lineNumber_, lineNumber_});
  }
}

void StatisticsReader::Line(std::string_view line) {
  ++lineNumber_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (IsHeader(line)) {
    Header(line);
  } else if (!line.empty() && !inUnreadableRun_) {
    Data(line);
  }
}

void StatisticsReader::Header(std::string_view line) {
  SplitCells(line, cells_);
  run_ = ParseHeader(cells_);
  // An unreadable header discards the previous run, so the data lines up to the next readable
  // header are never read against old columns.
  inUnreadableRun_ = !run_;
  if (!run_) {
    AddProblem(
        "Kopfzeile nicht lesbar, Zeilen bis zur n\xC3\xA4"
        "chsten Kopfzeile \xC3\xBC"
        "bersprungen");
    return;
  }
  run_->number = ++runs_;
  for (const std::string& location : run_->locations)
    run_->locationIndex.push_back(IndexOf(locations_, location));
  for (const std::string& feature : run_->features)
    run_->featureIndex.push_back(IndexOf(features_, feature));
}

void StatisticsReader::Data(std::string_view line) {
  if (!run_) {
    AddProblem(
        "Zeile vor der ersten Kopfzeile, \xC3\xBC"
        "bersprungen");
    return;
  }
  SplitCells(line, cells_);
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
      ParseReportTimestamp(cells_[Layout::kDate], cells_[Layout::kTime]);
  if (!minute) {
    AddProblem(
        "Datum oder Uhrzeit nicht lesbar, \xC3\xBC"
        "bersprungen");
    return;
  }
  // Reports outside the from/to range are dropped silently, not counted as problems.
  if ((options_.from && *minute < *options_.from) || (options_.to && *minute > *options_.to))
    return;

  const std::size_t runLocations = run_->locations.size();
  const Layout layout(run_->features.size() + 1, runLocations);
  // blocks_ and users_ are reused for each report. users_ holds one count per feature and
  // location, feature by feature, so feature k at location i sits at k * runLocations + i.
  blocks_.assign(run_->features.size(), FeatureBlock{});
  users_.assign(run_->features.size() * runLocations, 0);
  for (std::size_t k = 0; k < run_->features.size(); ++k) {
    const std::size_t base = layout.Block(k);
    FeatureBlock& block = blocks_[k];
    if (cells_[base + Layout::kName] == run_->features[k]) {
      const auto total = ParseCount(cells_[base + Layout::kTotal]);
      const auto inUse = ParseCount(cells_[base + Layout::kInUse]);
      bool readable = total && inUse;
      for (std::size_t i = 0; readable && i < runLocations; ++i) {
        const auto count = ParseCount(cells_[layout.Users(k, i)]);
        readable = count.has_value();
        if (count) users_[k * runLocations + i] = *count;
      }
      if (readable) {
        block = {BlockState::kCounted, *total, *inUse};
      } else {
        block.state = BlockState::kUnreadable;
        // Counts already parsed for an unreadable block are reset to 0, so partial figures do not
        // reach the sink.
        std::fill_n(users_.begin() + static_cast<std::ptrdiff_t>(k * runLocations), runLocations,
                    0);
        AddProblem(std::string("Total, In-Use oder Nutzerzahl von \xE2\x80\x9E")
                       .append(run_->features[k])
                       .append("\xE2\x80\x9C keine Zahl, dieser Wert fehlt"));
      }
    } else if (cells_[base + Layout::kName] != kUnfilledCell) {
      block.state = BlockState::kUnreadable;
      AddProblem(std::string("Namensfeld von \xE2\x80\x9E")
                     .append(run_->features[k])
                     .append("\xE2\x80\x9C passt nicht zur Kopfzeile, dieser Wert fehlt"));
    }
  }
  ++reports_;
  // The pointers refer to the reader's members, which the next data line overwrites, so the sink
  // must use them within OnReport.
  sink_.OnReport(Report{
      .minute = *minute, .line = lineNumber_, .run = &*run_, .blocks = &blocks_, .users = &users_});
}

}  // namespace keldrun::usage
