/*
 * Formats a record and appends it to a file in one FileSystem call.
 */
#include "collector/append_record.h"

namespace keldrun {

Status AppendRecord(FileSystem& files, const std::string& path, const StatRecord& record) {
  return files.AppendToFile(path, FormatRecord(record));
}

}  // namespace keldrun
