#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "usage/statistics_files.h"
#include "usage/statistics_reader.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {

// The header line of the long table, CR LF included.
inline constexpr std::string_view kCsvHeader =
    "source,time,feature,total,in_use,location,users\r\n";

// `text` as one RFC 4180 field: quoted (with inner quotes doubled) when it
// holds a comma, a quote, CR or LF, or starts or ends with a space.
std::string CsvField(std::string_view text);

// Writes the long table as the samples arrive: one row per counted feature
// block and location (one row with empty location and users when the run
// has no locations), time as ISO 8601 local time "2026-01-05T08:00:00",
// names as UTF-8. Blocks without data ("0" name cells, unreadable counts)
// are left out. Rows are buffered and written in large pieces; the first
// write error is kept in status() and ends the writing.
class CsvExport : public SampleSink {
 public:
  explicit CsvExport(OutputFile& file);
  // The source name of the following rows.
  void SetSource(const std::string& name) {
    source_ = CsvField(ToUtf8(name));
    run_ = 0;
  }
  void OnSample(const Sample& sample) override;
  // Writes what is buffered; returns the first error, if any.
  Status Flush();
  const Status& status() const { return status_; }

 private:
  OutputFile& file_;
  std::string source_, buffer_;
  Status status_ = Status::Ok();
  std::size_t run_ = 0;  // RunColumns::number of the run whose names are cached below
  std::vector<std::string> features_, locations_;
};

}  // namespace keldrun::usage
