/*
 * Writes the machine-readable outputs. CsvExport turns each sample into CSV rows, one per counted
 * feature and location, and collects them in a buffer that goes to the output file whenever it
 * reaches kFlushAt. SummaryJson decides every feature and writes the range, thresholds, sources
 * and each feature's figures as indented JSON. The first failing write sticks in the export's
 * status: later samples are ignored, and Flush must be called at the end to write what is still
 * buffered.
 */
#include "usage/exports.h"

#include <nlohmann/json.hpp>

#include "base/append_format.h"

namespace keldrun::usage {
namespace {

// 1 << 20 = 1,048,576 bytes of CSV text held before a write.
constexpr std::size_t kFlushAt = 1 << 20;

// ISO 8601 date and time with seconds fixed at 00 and no zone. Example: minute of day 605 gives
// hours 605/60 = 10 and minutes 605%60 = 5, so T10:05:00.
std::string IsoMinute(Minute minute) {
  const CivilDate date = DateOf(minute);
  const int in_day = MinuteOfDay(minute);
  std::string text;
  AppendF(text, "%04d-%02d-%02dT%02d:%02d:00", date.year, date.month, date.day, in_day / 60,
          in_day % 60);
  return text;
}

nlohmann::ordered_json CoverageJson(const Coverage& c) {
  return {{"reports", c.samples},         {"covers_95", c.p95},
          {"covers_99", c.p99},           {"covers_100", c.p100},
          {"mean_in_use", c.mean_in_use}, {"limit_hours", c.limit_hours},
          {"limit_share", c.limit_share}, {"limit_days", c.limit_days}};
}

}  // namespace

// Quotes a field that holds a comma, a quote, CR or LF, or that starts or ends with a space. Inner
// quotes are doubled, so a"b becomes "a""b".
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

// The header opens the buffer, so it reaches the file with the first flush, ahead of any row.
CsvExport::CsvExport(OutputFile& file) : file_(file) { buffer_ = kCsvHeader; }

void CsvExport::OnSample(const Sample& sample) {
  if (!status_.ok()) return;
  // Feature and location names are converted and quoted once per collector run rather than per
  // sample. A new run number rebuilds both lists, and block k of the sample pairs with
  // features_[k].
  if (run_ != sample.run->number) {
    run_ = sample.run->number;
    features_.clear();
    locations_.clear();
    for (const std::string& f : sample.run->features) features_.push_back(CsvField(ToUtf8(f)));
    for (const std::string& l : sample.run->locations) locations_.push_back(CsvField(ToUtf8(l)));
  }
  const std::string time = IsoMinute(sample.minute);
  for (std::size_t k = 0; k < features_.size(); ++k) {
    const FeatureBlock& block = (*sample.blocks)[k];
    // Only counted blocks give rows; the other states leave nothing in the CSV.
    if (block.state != BlockState::kCounted) continue;
    std::string prefix = source_ + "," + time + "," + features_[k] + ",";
    AppendF(prefix, "%u,%u,", block.total, block.in_use);
    // Without locations the row ends with an empty location and an empty user count, so every row
    // has the same number of fields.
    if (locations_.empty()) {
      buffer_ += prefix + ",\r\n";
      continue;
    }
    for (std::size_t i = 0; i < locations_.size(); ++i) {
      buffer_ += prefix;
      buffer_ += locations_[i];
      AppendF(buffer_, ",%u\r\n", sample.Users(k, i));
    }
  }
  // Writes in the middle of the stream once the buffer is large enough, and keeps a failure in
  // status_.
  if (buffer_.size() >= kFlushAt) status_ = Flush();
}

Status CsvExport::Flush() {
  // The buffer is emptied even after a failure, so a failed export does not keep growing in
  // memory.
  if (status_.ok() && !buffer_.empty()) status_ = file_.Write(buffer_);
  buffer_.clear();
  return status_;
}

// Decides all features afresh from options.thresholds, so the features array follows DecideAll's
// order. first and last are empty strings when the aggregate has no minutes.
std::string SummaryJson(const UsageAggregate& usage, const PageOptions& options) {
  nlohmann::ordered_json root;
  root["first"] = usage.first() ? IsoMinute(*usage.first()) : "";
  root["last"] = usage.last() ? IsoMinute(*usage.last()) : "";
  root["reports"] = usage.samples();
  root["working_time"] = ToUtf8(usage.working().Describe());
  root["thresholds"] = {{"tight_share", options.thresholds.tight_share},
                        {"spare_share", options.thresholds.spare_share}};
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const SourceUsage& source : usage.sources()) sources.push_back(ToUtf8(source.name));
  root["sources"] = sources;
  nlohmann::ordered_json features = nlohmann::ordered_json::array();
  for (const FeatureDecision& fd : DecideAll(usage, options.thresholds)) {
    const FeatureUsage& f = *fd.feature;
    const Decision& d = fd.decision;
    nlohmann::ordered_json row;
    row["source"] = ToUtf8(usage.sources()[f.source].name);
    row["feature"] = ToUtf8(f.name);
    row["verdict"] = VerdictKey(d.verdict);
    row["verdict_text"] = VerdictName(d.verdict);
    row["reason"] = d.reason;
    row["seats"] = d.seats;
    row["total_min"] = f.min_total;
    row["total_max"] = f.max_total;
    row["peak_in_use"] = f.peak;
    row["reports"] = f.counted;
    row["working_time"] = CoverageJson(d.work);
    row["whole_range"] = CoverageJson(d.all);
    // An unknown trend becomes JSON null instead of an object with zeros.
    row["trend"] = d.trend.known ? nlohmann::ordered_json{{"earlier_limit_share", d.trend.earlier},
                                                          {"recent_limit_share", d.trend.recent},
                                                          {"direction", d.trend.direction}}
                                 : nlohmann::ordered_json(nullptr);
    features.push_back(std::move(row));
  }
  root["features"] = features;
  // Two-space indentation and a closing newline.
  return root.dump(2) + "\n";
}

}  // namespace keldrun::usage
