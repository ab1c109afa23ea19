/*
 * Builds the Prometheus text exposition from the MetricsFigures that callers keep. Family writes
 * each metric's "# HELP" and "# TYPE" lines, and Sample writes its sample lines. Every label value
 * passes through EscapeLabelValue. Features and locations are filtered by UniqueLabels, so two
 * configured names that escape to the same label produce only one series. Families for optional
 * timestamps and for features are written only when their data exists. ReportTimestampSeconds
 * converts a report's local date and time into Unix seconds.
 */
#include "metrics/exposition.h"

#include <set>

#include "base/civil_date_time.h"
#include "base/utf8.h"

namespace keldrun {
namespace {

// Indexed by the FailureKind value, so the order must follow the enum; there are five entries, as
// kFailureKindCount requires.
constexpr std::string_view kFailureKindLabels[kFailureKindCount] = {
    "report_unreadable", "report_vanished", "statistics_unwritable", "report_not_deleted",
    "metrics_unwritable"};

// Reached only with values below 0x100: either ASCII or a single byte that DecodeUtf8 rejected.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else {  // only Latin-1 bytes come here: two bytes suffice
    // Two-byte UTF-8 of a Latin-1 value. For example, 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
    // 0xA9, which is "é".
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Appends "# HELP" and "# TYPE" of one metric family.
void Family(std::string& out, std::string_view name, std::string_view type,
            std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// Label pairs, already escaped: {"feature", "featA"}, ...
using Labels = std::vector<std::pair<std::string_view, std::string_view>>;

// One sample line; counts and Unix seconds are whole numbers.
template <typename Number>
void Sample(std::string& out, std::string_view name, const Labels& labels, Number value) {
  out.append(name);
  if (!labels.empty()) {
    out += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) out += ',';
      out.append(labels[i].first).append("=\"").append(labels[i].second).append("\"");
    }
    out += '}';
  }
  // std::to_string writes whole numbers only. No timestamp follows the value, so each line is
  // name, labels, blank and value.
  out.append(" ").append(std::to_string(value)).append("\n");
}

// Indices of the entries whose escaped label differs from every earlier
// one's, with those labels.
std::vector<std::pair<std::size_t, std::string>> UniqueLabels(
    const std::vector<std::string>& names) {
  // Pairs the index into `names` with the escaped label, so callers can still reach the matching
  // figures.
  std::vector<std::pair<std::size_t, std::string>> unique;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string label = EscapeLabelValue(names[i]);
    // The first entry with a label wins and later duplicates are dropped. For example, a raw byte
    // 0xE9 and the well-formed pair C3 A9 both escape to "é", so only the earlier one is kept.
    if (seen.insert(label).second) unique.emplace_back(i, std::move(label));
  }
  return unique;
}

}  // namespace

std::string EscapeLabelValue(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t code_point = 0;
    // A returned length of 0 means the bytes at the front are not well-formed UTF-8.
    std::size_t length = DecodeUtf8(bytes, &code_point);
    if (length == 0) {
      // The rejected byte is taken as a Latin-1 character on its own. This means any input yields
      // valid UTF-8 and the loop always advances.
      code_point = static_cast<unsigned char>(bytes.front());
      length = 1;
    }
    switch (code_point) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\n': out += "\\n"; break;
      default:
        // One-byte code points, whether ASCII or a fallback byte, are re-encoded. Longer sequences
        // are already valid and are copied as they stand.
        if (length == 1) {
          AppendUtf8(out, code_point);
        } else {
          out.append(bytes.substr(0, length));
        }
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::optional<std::int64_t> ReportTimestampSeconds(std::string_view date, std::string_view time,
                                                   std::int64_t utc_offset_seconds) {
  const std::optional<CivilDateTime> report = ParseReportDateTime(date, time);
  if (!report) return std::nullopt;
  // The report's time is local and ahead of UTC by the offset, so subtracting it gives UTC. With
  // an offset of 3600, noon local time becomes 11:00 UTC.
  return SecondsFromCivil(*report) - utc_offset_seconds;
}

std::string BuildExposition(const MetricsFigures& figures, std::string_view version) {
  std::string out;
  const std::string version_label = EscapeLabelValue(version);
  Family(out, "keldrun_build_info", "gauge", "Keldrun's version in its label; always 1.");
  Sample(out, "keldrun_build_info", {{"version", version_label}}, 1);

  Family(out, "keldrun_start_time_seconds", "gauge",
         "When this run of Keldrun started, in Unix seconds.");
  Sample(out, "keldrun_start_time_seconds", {}, figures.start_seconds);

  Family(out, "keldrun_reports_collected_total", "counter",
         "Reports whose line was appended to the statistics file in this run.");
  Sample(out, "keldrun_reports_collected_total", {}, figures.reports_collected);

  Family(out, "keldrun_failures_total", "counter",
         "Failures in this run by kind; a failed report stays for the next round.");
  for (std::size_t k = 0; k < kFailureKindCount; ++k) {
    Sample(out, "keldrun_failures_total", {{"kind", kFailureKindLabels[k]}}, figures.failures[k]);
  }

  Family(out, "keldrun_setup_warning", "gauge",
         "1 while the setup warning of this kind stands (Keldrun waits and cannot collect).");
  for (std::size_t k = 0; k < kWarningKindCount; ++k) {
    Sample(out, "keldrun_setup_warning", {{"kind", kWarningKindLabels[k]}},
           figures.warnings[k] ? 1 : 0);
  }

  // These gauges appear only once a value is known; a missing value is never written as 0.
  if (figures.collected_seconds) {
    Family(out, "keldrun_last_collected_timestamp_seconds", "gauge",
           "When the latest report's line was appended, in Unix seconds.");
    Sample(out, "keldrun_last_collected_timestamp_seconds", {}, *figures.collected_seconds);
  }
  if (figures.report_timestamp_seconds) {
    Family(out, "keldrun_report_timestamp_seconds", "gauge",
           "The latest collected report's own date and time, in Unix seconds.");
    Sample(out, "keldrun_report_timestamp_seconds", {}, *figures.report_timestamp_seconds);
  }
  // Before the first collected report there are no features, so none of the feature families
  // appear, not even their "# HELP" lines.
  if (figures.features.empty()) return out;

  std::vector<std::string> names;
  for (const FeatureFigures& feature : figures.features) names.push_back(feature.name);
  const auto features = UniqueLabels(names);
  // Locations are deduplicated on their own. The index `i` that is kept still addresses the
  // matching entry of each feature's `users`.
  const auto locations = UniqueLabels(figures.locations);

  Family(out, "keldrun_feature_reported", "gauge",
         "1 when the latest report had data for the feature, 0 when it had no heading for it.");
  for (const auto& [k, label] : features) {
    Sample(out, "keldrun_feature_reported", {{"feature", label}},
           figures.features[k].reported ? 1 : 0);
  }
  // Figures of a feature without heading are unknown, not 0: writing 0 for
  // both would look like a feature at its limit.
  const auto per_feature = [&](std::string_view name, std::string_view help,
                               std::optional<std::uint64_t> FeatureFigures::*field) {
    Family(out, name, "gauge", help);
    for (const auto& [k, label] : features) {
      const FeatureFigures& feature = figures.features[k];
      // A value is written only when the feature had a heading and its text was a whole number.
      if (feature.reported && feature.*field) Sample(out, name, {{"feature", label}}, *(feature.*field));
    }
  };
  per_feature("keldrun_licenses_issued", "Licenses issued for the feature (Total) in the latest report.",
              &FeatureFigures::issued);
  per_feature("keldrun_licenses_in_use", "Licenses of the feature in use (In-Use) in the latest report.",
              &FeatureFigures::in_use);

  Family(out, "keldrun_feature_users", "gauge",
         "Users of the feature on hosts of the location in the latest report.");
  for (const auto& [k, feature_label] : features) {
    const FeatureFigures& feature = figures.features[k];
    // A feature without a heading gets no user counts, in line with the figures above.
    if (!feature.reported) continue;
    for (const auto& [i, location_label] : locations) {
      // `users` may have fewer entries than there are locations; the missing locations are skipped
      // rather than read out of range.
      if (i >= feature.users.size()) continue;
      Sample(out, "keldrun_feature_users", {{"feature", feature_label}, {"location", location_label}},
             feature.users[i]);
    }
  }
  return out;
}

}  // namespace keldrun
