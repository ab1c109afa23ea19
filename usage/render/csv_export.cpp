/*
 * Writes usage data as CSV with CRLF line ends. CsvExport takes samples one at a time and emits
 * one row per counted feature and location. WriteDailyCsv emits per-day rows from an aggregate,
 * and WriteChargebackCsv emits one row per chargeback entry. Text fields go through CsvField,
 * which quotes when needed and puts an apostrophe before a leading formula character. Output
 * collects in a string and is written in pieces of about 8 MiB; CsvExport keeps the first failure
 * in status_ and writes nothing after it, and rows still buffered are written only by Flush.
 */
#include "usage/render/csv_export.h"

#include "base/append_format.h"
#include "usage/civil_time.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace {

// Large pieces keep the system calls, and so the kernel's share of the CPU
// time, small.
constexpr std::size_t kFlushAt = 8 << 20;

bool StartsFormula(std::string_view text) {
  // Text that begins with =, +, -, @, a tab or a carriage return counts as starting a formula.
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// "%.2f" with a point whatever the locale: the program never sets one, but
// a library it links might.
void AppendDecimal(std::string& out, std::uint64_t sum, std::uint64_t count) {
  // Rounds half up to hundredths in integer arithmetic. For example, sum 7 and count 3 give 701 /
  // 3 = 233, written as 2.33. `count` must not be zero.
  const std::uint64_t hundredths = (sum * 100 + count / 2) / count;
  AppendF(out, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
          static_cast<unsigned long long>(hundredths % 100));
}

}  // namespace

std::string CsvField(std::string_view text) {
  const bool formula = StartsFormula(text);
  // Quotes are needed for formulas, separators, quotes, line breaks and leading or trailing
  // spaces.
  const bool quote = formula || text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  // A formula start gets an apostrophe inside the quotes, so =1+1 becomes "'=1+1".
  std::string field = formula ? "\"'" : "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

CsvExport::CsvExport(OutputFile& file) : file_(file) {
  // The reserve includes a margin above the flush threshold, so the rows of the sample that
  // crosses it rarely reallocate.
  buffer_.reserve(kFlushAt + (1 << 20));
  buffer_ = kCsvHeader;
}

void CsvExport::OnSample(const Sample& sample) {
  if (!status_.ok()) return;
  // Feature and location names are encoded once per run and reused for every sample of that run.
  if (run_ != sample.run->number) {
    run_ = sample.run->number;
    features_.clear();
    locations_.clear();
    for (const std::string& f : sample.run->features) features_.push_back(CsvField(ToUtf8(f)));
    for (const std::string& l : sample.run->locations) locations_.push_back(CsvField(ToUtf8(l)));
  }
  const std::string time = FormatIsoMinute(sample.minute);
  for (std::size_t k = 0; k < features_.size(); ++k) {
    const FeatureBlock& block = (*sample.blocks)[k];
    if (block.state != BlockState::kCounted) continue;
    // The prefix_ member keeps its capacity from row to row.
    prefix_.assign(source_).append(",").append(time).append(",").append(features_[k]).append(",");
    AppendF(prefix_, "%u,%u,", block.total, block.in_use);
    const std::string& prefix = prefix_;
    // Without locations, a single row is written with empty location and users fields.
    if (locations_.empty()) {
      buffer_ += prefix;
      buffer_ += ",\r\n";
      continue;
    }
    for (std::size_t i = 0; i < locations_.size(); ++i) {
      buffer_ += prefix;
      buffer_ += locations_[i];
      AppendF(buffer_, ",%u\r\n", sample.Users(k, i));
    }
  }
  if (buffer_.size() >= kFlushAt) status_ = Flush();
}

Status CsvExport::Flush() {
  // The buffer is cleared even after a failure, so it cannot grow without bound.
  if (status_.ok() && !buffer_.empty()) status_ = file_.Write(buffer_);
  buffer_.clear();
  return status_;
}

Status WriteDailyCsv(const UsageAggregate& usage, OutputFile& file) {
  std::string buffer(kCsvDailyHeader);
  buffer.reserve(kFlushAt + (1 << 20));
  for (const FeatureUsage& f : usage.features()) {
    const SourceUsage& source = usage.sources()[f.source];
    const std::string source_name = CsvField(ToUtf8(source.name));
    const std::string feature = CsvField(ToUtf8(f.name));
    std::vector<std::string> locations;
    for (const std::string& l : source.locations) locations.push_back(CsvField(ToUtf8(l)));
    std::string row;
    for (const auto& [day, d] : f.days) {
      if (d.samples == 0) continue;
      const CivilDate date = CivilFromDays(day);
      row.clear();
      AppendF(row, "%04d-%02d-%02d,", date.year, date.month, date.day);
      // The date is appended first, and the source is then inserted in front of it.
      row.insert(0, source_name + ",");
      row += feature;
      AppendF(row, ",%u,%u,", d.total, d.peak);
      AppendDecimal(row, d.in_use_sum, d.samples);
      AppendF(row, ",%u,%u,%u,", d.minutes, d.limit_minutes, d.work_minutes);
      // Without working-time samples, the work peak and work mean fields stay empty.
      if (d.work_samples > 0) {
        AppendF(row, "%u,", d.work_peak);
        AppendDecimal(row, d.work_in_use_sum, d.work_samples);
      } else {
        row += ",";
      }
      AppendF(row, ",%u,", d.work_limit_minutes);
      if (locations.empty()) {
        buffer += row;
        buffer += ",,\r\n";
      }
      const auto found = f.location_days.find(day);
      // Days missing from location_days, and indices beyond the ends of their vectors, count as
      // zero.
      const LocationDay none;
      const LocationDay& at = found == f.location_days.end() ? none : found->second;
      for (std::size_t i = 0; i < locations.size(); ++i) {
        buffer += row;
        buffer += locations[i];
        const std::uint32_t peak = i < at.users_peak.size() ? at.users_peak[i] : 0;
        const std::uint64_t minutes = i < at.user_minutes.size() ? at.user_minutes[i] : 0;
        AppendF(buffer, ",%u,", peak);
        // Dividing user minutes by 60 gives user hours to two decimals.
        AppendDecimal(buffer, minutes, 60);
        buffer += "\r\n";
      }
      // Writing happens only between days, so a day's rows are never split across two writes.
      if (buffer.size() >= kFlushAt) {
        if (Status s = file.Write(buffer); !s.ok()) return s;
        buffer.clear();
      }
    }
  }
  return file.Write(buffer);
}

Status WriteChargebackCsv(const Chargeback& chargeback, const std::string& currency,
                          OutputFile& file) {
  std::string buffer(kChargebackCsvHeader);
  const std::string currency_field = CsvField(currency);
  for (const ChargebackRow& row : chargeback.rows) {
    for (const std::string* text : {&row.location, &row.source, &row.feature}) {
      buffer += CsvField(*text);
      buffer += ',';
    }
    AppendDecimal(buffer, row.user_minutes, 60);
    buffer += ',';
    buffer += PlainMoney(row.cost);
    buffer += ',';
    buffer += currency_field;
    buffer += "\r\n";
  }
  return file.Write(buffer);
}

}  // namespace keldrun::usage
