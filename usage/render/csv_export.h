#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/decide/money.h"
#include "usage/read/statistics_files.h"
#include "usage/read/statistics_reader.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {

// The header line of the long table, CR LF included.
inline constexpr std::string_view kCsvHeader =
    "source,time,feature,total,in_use,location,users\r\n";

// The header line of the table per day, CR LF included.
inline constexpr std::string_view kCsvDailyHeader =
    "source,date,feature,total,peak,mean,minutes,limit_minutes,work_minutes,work_peak,"
    "work_mean,work_limit_minutes,location,location_peak,location_user_hours\r\n";

// The header line of the chargeback table, CR LF included.
inline constexpr std::string_view kChargebackCsvHeader =
    "location,source,feature,user_hours,cost,currency\r\n";

// `text` as one RFC 4180 field: quoted (with inner quotes doubled) when it
// holds a comma, a quote, CR or LF, or starts or ends with a space. Text a
// spreadsheet would run as a formula (starting with = + - @, a tab or CR)
// gets a leading ' and quotes, so that it opens as the text it is.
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
  std::string source_, buffer_, prefix_;
  Status status_ = Status::Ok();
  std::size_t run_ = 0;  // RunColumns::number of the run whose names are cached below
  std::vector<std::string> features_, locations_;
};

// Writes the table per day (`usage` must have kept its location days, see
// UsageAggregate::KeepLocationDays): one row per day with samples, feature and
// location of its source (one row with empty location columns when the
// source has none), in the order of usage.features() and then by day. Peak
// and mean of In-Use, minutes (each sample weighs the minutes it stands for)
// and minutes at the limit, the same for the working time (work_peak and
// work_mean empty on a day without working time), and per location its
// highest number of users and its user-hours. Decimals with a point.
Status WriteDailyCsv(const UsageAggregate& usage, OutputFile& file);

// Writes the chargeback table: one row per location and priced feature
// (Chargeback::rows), user-hours with two decimals, cost in currency units
// with a point and two decimals; the costs of a feature's rows add up to its
// yearly cost. An empty location is cost that no location's usage explains.
Status WriteChargebackCsv(const Chargeback& chargeback, const std::string& currency,
                          OutputFile& file);

}  // namespace keldrun::usage
