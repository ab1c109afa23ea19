#include "collector/append_record.h"

namespace keldrun {

Status AppendRecord(Platform& platform, const std::string& path, const StatRecord& record) {
  return platform.AppendToFile(path, FormatRecord(record));
}

}  // namespace keldrun
