// Any bytes as a status report, collected with generated settings through the
// whole cycle (ProcessReport on the fake platform, the report read in small
// pieces). Whatever the report holds,
// the statistics file must get a whole header line and a whole data line of
// the right shape, and the report must be deleted.
//
// Input: the first line gives the settings, "featA,featB,featC|muc,ham"
// (features before the '|', locations after it, comma-separated, empty names
// allowed); every byte after that line is the report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "collector/process_report.h"
#include "statistics_line/stat_record.h"
#include "testsupport/fake_platform.h"
#include "testsupport/reference_scanner.h"

namespace {

using namespace keldrun;

constexpr char kReport[] = "/logs/report.txt";
constexpr char kStat[] = "/stats/statistics.csv";
constexpr std::size_t kMaxNames = 8;  // keeps one run cheap; more adds no new paths

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// Names as Tavimo.ini could give them: no line breaks. A ';' in a name would
// split its column in the header and the data line alike; it is left out so
// that the field count can be checked exactly.
std::vector<std::string> Names(std::string_view text) {
  std::vector<std::string> names;
  while (names.size() < kMaxNames) {
    const std::size_t comma = text.find(',');
    std::string name(text.substr(0, comma));
    std::erase_if(name, BreaksCell);
    names.push_back(std::move(name));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t semicolon = line.find(';');
    fields.push_back(line.substr(0, semicolon));
    if (semicolon == std::string_view::npos) return fields;
    line.remove_prefix(semicolon + 1);
  }
}

bool IsCount(std::string_view field) {
  return !field.empty() && field.find_first_not_of("0123456789") == std::string_view::npos &&
         (field == "0" || field.front() != '0');
}

// A cell taken from the report must not be able to break the line or shift
// the columns.
bool IsCleanValue(std::string_view field) {
  return std::none_of(field.begin(), field.end(), BreaksCell);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view settings_line = input.substr(0, newline);
  const std::string_view report =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const std::size_t bar = settings_line.find('|');

  RunState state;
  Settings& settings = state.settings;
  settings.Log = {kReport};
  settings.Stat = {kStat};
  settings.Feature = Names(settings_line.substr(0, bar));
  if (bar != std::string_view::npos && bar + 1 < settings_line.size()) {
    settings.Location = Names(settings_line.substr(bar + 1));
  }
  settings.Time2Check = {"0"};
  settings.Wait = {"0"};

  FakePlatform platform;
  platform.files[kReport].bytes = std::string(report);
  // Small pieces of sizes varied by the input, so that piece boundaries fall
  // everywhere: inside lines, CR LF pairs, the byte-order mark, a heading.
  platform.piece_sizes = {1 + size % 5, 1 + size % 13, 1 + size % 61};
  PrepareRun(state, platform);
  ProcessReport(state, platform);

  Check(platform.files.count(kReport) == 0, "the collected report is deleted");
  const std::string& written = platform.files[kStat].bytes;
  Check(written.ends_with("\r\n"), "the file ends with a line end");
  const std::size_t header_end = written.find("\r\n");
  const std::string_view header = std::string_view(written).substr(0, header_end);
  const std::string_view data_line =
      std::string_view(written).substr(header_end + 2, written.size() - header_end - 4);
  Check(data_line.find_first_of("\r\n") == std::string_view::npos, "exactly two lines");

  const std::size_t F = settings.Feature.size();
  const std::size_t L = settings.Location.size();
  const std::vector<std::string_view> titles = SplitFields(header);
  const std::vector<std::string_view> cells = SplitFields(data_line);
  Check(titles.size() == RecordSize(F, L), "header has (L + 3) * (F - 1) + 3 fields");
  Check(cells.size() == RecordSize(F, L), "data line has (L + 3) * (F - 1) + 3 fields");
  Check(cells.back() == "0" && titles.back() == "0", "last field is 0");
  Check(IsCleanValue(cells[0]) && IsCleanValue(cells[1]), "date and time are clean");

  const RecordLayout layout(F, L);
  for (std::size_t k = 0; k < layout.CountedFeatures(); ++k) {
    const std::size_t block = layout.Block(k);
    const bool found = cells[block + RecordLayout::kName] == settings.Feature[k];
    Check(found || cells[block + RecordLayout::kName] == "0", "block name is the feature or 0");
    Check(IsCleanValue(cells[block + RecordLayout::kTotal]) &&
              IsCleanValue(cells[block + RecordLayout::kInUse]),
          "Total and In-Use are clean");
    for (std::size_t i = 0; i < L; ++i)
      Check(IsCount(cells[layout.Users(k, i)]), "users are counts");
    if (!found) {
      for (std::size_t c = block + 1; c < block + layout.BlockWidth(); ++c) {
        Check(cells[c] == "0", "a feature without heading has only zeros");
      }
    }
  }

  // The same line from the literal scanner that rescans the report for every
  // feature, its report cells cleaned as the cycle cleans them.
  StatRecord expected = reference::DataRecord(report, settings.Feature, state.lowered_locations);
  CleanReportCells(expected, layout);
  Check(FormatRecord(expected) == std::string(data_line) + "\r\n",
        "the line equals the literal per-feature scanner's");
  return 0;
}
