/*
 * Turns a collected statistics record into the figures kept in RunState's metrics, and rewrites
 * the metrics file from them each round. NoteCollected reads the record's cells at RecordLayout
 * positions, and MetricsPathConflict checks the metrics file and its temporary file against
 * Keldrun's own files. WriteMetrics runs that check before every write and keeps the last failure
 * message in the run state, so a lasting failure is shown once and its end once.
 */
#include "collector/collector_metrics.h"

#include "base/civil_date_time.h"
#include "collector/process_report.h"
#include "keldrun_version.h"

namespace keldrun {
namespace {

// A count as the report wrote it: decimal digits only, fitting 64 bits.
std::optional<std::uint64_t> WholeNumber(const Cell& cell) {
  if (const auto* count = std::get_if<std::uint64_t>(&cell)) return *count;
  const std::string& text = std::get<std::string>(cell);
  // Any 19 digits fit in 64 bits (at most 9999999999999999999), so longer text is refused rather
  // than risk overflow; "" or "4,2" gives no value.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

const std::string& Text(const Cell& cell) {
  // Cells that hold no text get this static empty string, so the returned reference stays valid.
  static const std::string kNone;
  const auto* text = std::get_if<std::string>(&cell);
  return text != nullptr ? *text : kNone;
}

}  // namespace

void NoteCollected(RunState& state, const StatRecord& record, const LocalTime& collected) {
  const Settings& settings = state.settings;
  const RecordLayout layout(settings.Feature.size(), settings.Location.size());
  MetricsFigures& metrics = state.metrics;
  ++metrics.reports_collected;
  metrics.collected_seconds = collected.epoch_seconds;
  // The offset is the local fields counted as civil seconds minus the epoch seconds: 12:00 local
  // at 10:00 UTC gives 7200.
  const std::int64_t utc_offset =
      SecondsFromCivil({collected.year, collected.month, collected.day, collected.hour,
                        collected.minute, collected.second}) -
      collected.epoch_seconds;
  metrics.report_timestamp_seconds = ReportTimestampSeconds(
      Text(record[RecordLayout::kDate]), Text(record[RecordLayout::kTime]), utc_offset);
  metrics.locations = settings.Location;
  // Only the counted features get figures, each with one user count per location.
  metrics.features.resize(layout.CountedFeatures());
  for (std::size_t k = 0; k < layout.CountedFeatures(); ++k) {
    FeatureFigures& feature = metrics.features[k];
    const std::size_t block = layout.Block(k);
    feature.name = settings.Feature[k];
    // Without a heading the block keeps its initial counts, the name included.
    feature.reported = std::holds_alternative<std::string>(record[block + RecordLayout::kName]);
    feature.issued = WholeNumber(record[block + RecordLayout::kTotal]);
    feature.in_use = WholeNumber(record[block + RecordLayout::kInUse]);
    feature.users.resize(layout.LocationCount());
    for (std::size_t i = 0; i < layout.LocationCount(); ++i) {
      // A missing or non-numeric user count becomes 0, while issued and in-use stay empty when the
      // report gave no number.
      feature.users[i] = WholeNumber(record[layout.Users(k, i)]).value_or(0);
    }
  }
}

std::string MetricsPathConflict(const Settings& settings, FileSystem& files) {
  if (settings.Metrics.empty()) return std::string();
  const std::string& metrics_path = settings.Metrics.front();
  const std::string& stat_path = settings.StatisticsPath();
  const std::pair<std::string, std::string> own[] = {
      {settings.ReportPath(), "Bericht (Log)"},
      {stat_path, "Statistikdatei (Stat)"},
      {files.ResolvePath(stat_path) + ".lock", "Sperrdatei der Statistikdatei"},
      {stat_path + std::string(kWaitingFileSuffix), "Datei der wartenden Zeilen"},
  };
  const std::pair<std::string, std::string> written[] = {
      {metrics_path, "Metrikdatei (Metrics)"},
      {metrics_path + ".tmp", "tempor\xC3\xA4re Metrikdatei"},
  };
  // Both written paths are checked against all four of Keldrun's own files, and the first match
  // found becomes the message.
  for (const auto& [path, role] : written) {
    for (const auto& [own_path, own_role] : own) {
      if (files.SameFile(path, own_path)) {
        return role + " \"" + path + "\" und " + own_role + " \"" + own_path +
               "\" sind dieselbe Datei";
      }
    }
  }
  return std::string();
}

void WriteMetrics(RunState& state, FileSystem& files, StatusDisplay& display) {
  if (state.settings.Metrics.empty()) return;
  const std::string& path = state.settings.Metrics.front();
  // A conflict and a failed write both come out as one Status, so the code below handles them
  // alike.
  const Status written =
      [&] {
        if (std::string conflict = MetricsPathConflict(state.settings, files);
            !conflict.empty()) {
          return Status::Error(conflict + ", Keldrun ersetzt sie deshalb nicht");
        }
        return files.WriteFileAtomically(path, BuildExposition(state.metrics, KELDRUN_VERSION));
      }();
  if (written.ok()) {
    if (!state.metrics_failure.empty()) {
      display.ShowStatus("Metrikdatei wieder geschrieben: " + path);
      state.metrics_failure.clear();
    }
    return;
  }
  // Every failed round is counted, even when its message is the same as before.
  ++state.metrics.failures[static_cast<std::size_t>(FailureKind::kMetricsUnwritable)];
  // A repeated message shows nothing new, a different one replaces it, and a later success clears
  // it so the recovery is shown once.
  if (written.message() == state.metrics_failure) return;
  state.metrics_failure = written.message();
  display.ShowStatus("Metrikdatei kann nicht geschrieben werden: " + written.message() +
                      ". Die Erfassung l\xC3\xA4uft weiter; die Datei wird jede Runde erneut "
                      "versucht.");
}

}  // namespace keldrun
