#include "usage/statistics_reader.h"

#include <algorithm>
#include <numeric>

#include "collector/stat_record.h"

namespace keldrun::usage {
namespace {

using Layout = RecordLayout;
// A cell the collector never filled: every cell starts as the count 0.
constexpr std::string_view kUnfilledCell = "0";

// Columns of one run, taken from its header line.
struct RunLayout {
  std::vector<std::string> features;
  std::vector<std::string> locations;
  std::vector<std::size_t> featureIndex;   // into Statistics::features
  std::vector<std::size_t> locationIndex;  // into Statistics::locations
  std::size_t cells = 0;
};

void SplitCells(std::string_view line, std::vector<std::string_view>& cells) {
  cells.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(';', start);
    if (end == std::string_view::npos) {
      cells.push_back(line.substr(start));
      return;
    }
    cells.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

// A count as the collector writes it: plain decimal digits, nothing else.
// Nine digits at most, so that sums over a year of reports stay far from any
// overflow.
std::optional<std::uint32_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// The layout of a header "Date;Time;" + blocks + ";0". Every block is a
// feature name, "Total", "In-Use" and the same L location names. L is not
// written anywhere, so the smallest L under which all blocks have that shape
// is taken; nullopt when there is none (e.g. a ";" inside a name).
std::optional<RunLayout> ParseHeader(const std::vector<std::string_view>& cells) {
  const std::size_t n = cells.size();
  if (n < 3 || cells[Layout::kDate] != Layout::kDateTitle ||
      cells[Layout::kTime] != Layout::kTimeTitle || cells[n - 1] != Layout::kLastCell)
    return std::nullopt;
  for (std::size_t locationCount = 0; Layout::kFirstLocation + locationCount <= n - 3;
       ++locationCount) {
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
    RunLayout run;
    run.cells = n;
    for (std::size_t k = 0; k < layout->CountedFeatures(); ++k)
      run.features.emplace_back(cells[layout->Block(k) + Layout::kName]);
    for (std::size_t i = 0; i < locationCount; ++i)
      run.locations.emplace_back(cells[layout->Users(0, i)]);
    return run;
  }
  if (n == 3) {
    RunLayout run;
    run.cells = n;
    return run;
  }
  return std::nullopt;
}

bool IsHeader(std::string_view line) {
  return line.starts_with(Layout::kDateTitle) &&
         line.substr(Layout::kDateTitle.size()).starts_with(';') &&
         line.substr(Layout::kDateTitle.size() + 1).starts_with(Layout::kTimeTitle) &&
         line.substr(Layout::kDateTitle.size() + 1 + Layout::kTimeTitle.size()).starts_with(';');
}

std::size_t IndexOf(std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  names.push_back(name);
  return names.size() - 1;
}

class ProblemList {
 public:
  void Add(const std::string& reason, std::size_t line) {
    for (LineProblem& problem : problems_) {
      if (problem.reason == reason) {
        problem.lines.push_back(line);
        return;
      }
    }
    problems_.push_back({reason, {line}});
  }
  std::vector<LineProblem> Take() { return std::move(problems_); }

 private:
  std::vector<LineProblem> problems_;
};

// Puts every vector of `series` into time order, keeping file order among
// reports of the same minute.
void SortByTime(FeatureSeries& series, std::size_t locationCount) {
  if (std::is_sorted(series.minute.begin(), series.minute.end())) return;
  std::vector<std::size_t> order(series.minute.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return series.minute[a] < series.minute[b];
  });
  FeatureSeries sorted;
  sorted.name = std::move(series.name);
  for (const std::size_t i : order) {
    sorted.minute.push_back(series.minute[i]);
    sorted.state.push_back(series.state[i]);
    sorted.total.push_back(series.total[i]);
    sorted.inUse.push_back(series.inUse[i]);
    sorted.users.insert(
        sorted.users.end(), series.users.begin() + static_cast<std::ptrdiff_t>(i * locationCount),
        series.users.begin() + static_cast<std::ptrdiff_t>((i + 1) * locationCount));
  }
  series = std::move(sorted);
}

}  // namespace

Statistics ReadStatistics(std::string_view bytes, const ReadOptions& options) {
  Statistics result;
  ProblemList problems;

  // Whole lines only: whatever follows the last LF is still being written.
  const std::size_t lastEnd = bytes.rfind('\n');
  const std::string_view complete =
      lastEnd == std::string_view::npos ? std::string_view() : bytes.substr(0, lastEnd + 1);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < complete.size();) {
    const std::size_t end = complete.find('\n', start);
    std::string_view line = complete.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  if (complete.size() < bytes.size()) result.partialLastLine = lines.size() + 1;

  // First the headers, so that every location of the file is known before
  // the first user counts are stored.
  std::vector<std::string_view> cells;
  std::vector<std::optional<RunLayout>> layouts(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsHeader(lines[i])) continue;
    SplitCells(lines[i], cells);
    layouts[i] = ParseHeader(cells);
    if (!layouts[i]) {
      problems.Add(
          "Kopfzeile nicht lesbar, Zeilen bis zur n\xC3\xA4"
          "chsten Kopfzeile \xC3\xBC"
          "bersprungen",
          i + 1);
      continue;
    }
    ++result.runs;
    RunLayout& layout = *layouts[i];
    for (const std::string& location : layout.locations) {
      layout.locationIndex.push_back(IndexOf(result.locations, location));
    }
    for (const std::string& feature : layout.features) {
      const auto found = std::find_if(result.features.begin(), result.features.end(),
                                      [&](const FeatureSeries& s) { return s.name == feature; });
      layout.featureIndex.push_back(static_cast<std::size_t>(found - result.features.begin()));
      if (found == result.features.end()) {
        result.features.emplace_back();
        result.features.back().name = feature;
      }
    }
  }

  const std::size_t allLocations = result.locations.size();
  const RunLayout* run = nullptr;
  bool inUnreadableRun = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t lineNumber = i + 1;
    if (options.progress && i % 65536 == 0) {
      options.progress(static_cast<std::size_t>(lines[i].data() - bytes.data()), bytes.size());
    }
    const std::string_view line = lines[i];
    if (IsHeader(line)) {
      run = layouts[i] ? &*layouts[i] : nullptr;
      inUnreadableRun = !layouts[i];
      continue;
    }
    if (line.empty()) continue;
    if (inUnreadableRun) continue;
    if (run == nullptr) {
      problems.Add(
          "Zeile vor der ersten Kopfzeile, \xC3\xBC"
          "bersprungen",
          lineNumber);
      continue;
    }
    SplitCells(line, cells);
    if (cells.size() != run->cells) {
      problems.Add(
          "Anzahl der Felder passt nicht zur Kopfzeile, \xC3\xBC"
          "bersprungen",
          lineNumber);
      continue;
    }
    if (cells[Layout::kDate].empty() && cells[Layout::kTime].empty()) {
      problems.Add(
          "Bericht ohne Datum und Uhrzeit, \xC3\xBC"
          "bersprungen",
          lineNumber);
      continue;
    }
    const std::optional<Minute> minute =
        ParseReportTimestamp(cells[Layout::kDate], cells[Layout::kTime]);
    if (!minute) {
      problems.Add(
          "Datum oder Uhrzeit nicht lesbar, \xC3\xBC"
          "bersprungen",
          lineNumber);
      continue;
    }
    if ((options.from && *minute < *options.from) || (options.to && *minute > *options.to))
      continue;
    result.reports.push_back(*minute);

    const std::size_t runLocations = run->locations.size();
    for (std::size_t k = 0; k < run->features.size(); ++k) {
      const RecordLayout layout(run->features.size() + 1, runLocations);
      const std::size_t base = layout.Block(k);
      FeatureSeries& series = result.features[run->featureIndex[k]];
      BlockState state = BlockState::kNoHeading;
      std::uint32_t total = 0, inUse = 0;
      const std::size_t usersAt = series.users.size();
      series.users.resize(usersAt + allLocations, 0);
      if (cells[base + Layout::kName] == run->features[k]) {
        const auto parsedTotal = ParseCount(cells[base + Layout::kTotal]);
        const auto parsedInUse = ParseCount(cells[base + Layout::kInUse]);
        bool countsReadable = true;
        for (std::size_t l = 0; l < runLocations; ++l) {
          const auto count = ParseCount(cells[layout.Users(k, l)]);
          if (!count) {
            countsReadable = false;
            break;
          }
          series.users[usersAt + run->locationIndex[l]] = *count;
        }
        if (parsedTotal && parsedInUse && countsReadable) {
          state = BlockState::kCounted;
          total = *parsedTotal;
          inUse = *parsedInUse;
        } else {
          state = BlockState::kUnreadable;
          std::fill(series.users.begin() + static_cast<std::ptrdiff_t>(usersAt), series.users.end(),
                    0);
          problems.Add(std::string("Total, In-Use oder Nutzerzahl von \xE2\x80\x9E")
                           .append(series.name)
                           .append("\xE2\x80\x9C keine Zahl, dieser Wert fehlt im Diagramm"),
                       lineNumber);
        }
      } else if (cells[base + Layout::kName] != kUnfilledCell) {
        state = BlockState::kUnreadable;
        problems.Add(
            std::string("Namensfeld von \xE2\x80\x9E")
                .append(series.name)
                .append("\xE2\x80\x9C passt nicht zur Kopfzeile, dieser Wert fehlt im Diagramm"),
            lineNumber);
      }
      series.minute.push_back(*minute);
      series.state.push_back(state);
      series.total.push_back(total);
      series.inUse.push_back(inUse);
    }
  }
  if (options.progress) options.progress(bytes.size(), bytes.size());

  std::sort(result.reports.begin(), result.reports.end());
  for (FeatureSeries& series : result.features) SortByTime(series, allLocations);
  result.problems = problems.Take();
  return result;
}

}  // namespace keldrun::usage
