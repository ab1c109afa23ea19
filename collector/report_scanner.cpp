#include "collector/report_scanner.h"

namespace keldrun {
namespace {

constexpr std::string_view kHeadingPrefix = "Users of ";

std::string FieldOrEmpty(std::string_view line, std::size_t index) {
  return std::string(NthField(line, index).value_or(std::string_view()));
}

}  // namespace

std::optional<std::string_view> NthField(std::string_view line, std::size_t index) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t blank = line.find(' ', begin);
    if (blank == std::string_view::npos) return std::nullopt;
    begin = blank + 1;
  }
  const std::size_t end = line.find(' ', begin);
  return line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

void ReadReportTimestamp(const std::vector<std::string_view>& report, std::string_view marker,
                         std::string& date, std::string& time) {
  for (std::string_view line : report) {
    if (line.find(marker) == std::string_view::npos) continue;
    std::string replaced;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(marker, from)) != std::string_view::npos;
         from = at + marker.size()) {
      replaced.append(line.substr(from, at - from)).append("timeline");
    }
    replaced.append(line.substr(from));
    date = FieldOrEmpty(replaced, 2);
    time = FieldOrEmpty(replaced, 3);
    return;
  }
}

void CountFeatureUsers(const std::vector<std::string_view>& report, std::string_view feature,
                       std::string_view nextFeature, StatRecord& record,
                       std::size_t locationCount, std::size_t base,
                       const std::vector<std::string>& loweredLocations) {
  const std::string heading = std::string(kHeadingPrefix) + std::string(feature);
  const std::string stop = std::string(kHeadingPrefix) + std::string(nextFeature);

  std::size_t current = 0;
  while (current < report.size() && report[current].find(heading) == std::string_view::npos) {
    ++current;
  }
  if (current == report.size()) return;

  record[base] = std::string(feature);
  record[base + 1] = FieldOrEmpty(report[current], 6);
  record[base + 2] = FieldOrEmpty(report[current], 12);

  bool done = false;
  while (!done) {
    if (report[current].find(stop) != std::string_view::npos) done = true;
    if (++current == report.size()) return;
    const std::string_view line = report[current];
    if (line.size() < 2) continue;
    const std::optional<std::string_view> host = NthField(line, 5);
    if (!host) continue;
    for (std::size_t i = 0; i < locationCount; ++i) {
      if (host->starts_with(loweredLocations[i])) {
        ++std::get<std::uint64_t>(record[base + 3 + i]);
        break;
      }
    }
  }
}

}  // namespace keldrun
