#include "collector/stat_record.h"

namespace keldrun {

std::size_t RecordSize(std::size_t featureCount, std::size_t locationCount) {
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
  while (cell + 2 <= n) {
    if (!inBlock) {
      record[cell] = features[featureIndex];
      record[cell + 1] = std::string("Total");
      record[cell + 2] = std::string("In-Use");
      cell += 3;
      ++featureIndex;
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

std::string FormatRecord(const StatRecord& record) {
  std::string line;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) line += ';';
    if (const auto* text = std::get_if<std::string>(&record[i])) {
      line += *text;
    } else {
      line += std::to_string(std::get<std::uint64_t>(record[i]));
    }
  }
  line += "\r\n";
  return line;
}

Status AppendRecord(Platform& platform, const std::string& path, const StatRecord& record) {
  return platform.AppendToFile(path, FormatRecord(record));
}

}  // namespace keldrun
