/*
 * Turns each sample into rows of the long table and gathers them in a string buffer that is
 * written to the output file once it passes the flush size, and again on Flush. The quoted UTF-8
 * feature and location names are cached per run and rebuilt only when a sample's run number
 * differs from the cached one; SetSource resets that number. After the first failed write, no
 * further rows are produced.
 */
#include "usage/csv_export.h"

#include "base/append_format.h"
#include "usage/civil_time.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace {

// One mebibyte; the check follows a whole sample's rows, so the buffer may go beyond this by one
// sample.
constexpr std::size_t kFlushAt = 1 << 20;

}  // namespace

std::string CsvField(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

CsvExport::CsvExport(OutputFile& file) : file_(file) { buffer_ = kCsvHeader; }

void CsvExport::OnSample(const Sample& sample) {
  if (!status_.ok()) return;
  // Names are quoted once per run rather than once per row.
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
    std::string prefix = source_ + "," + time + "," + features_[k] + ",";
    AppendF(prefix, "%u,%u,", block.total, block.in_use);
    if (locations_.empty()) {
      // An empty location and empty users still give seven fields.
      buffer_ += prefix + ",\r\n";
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
  if (status_.ok() && !buffer_.empty()) status_ = file_.Write(buffer_);
  buffer_.clear();
  return status_;
}

}  // namespace keldrun::usage
