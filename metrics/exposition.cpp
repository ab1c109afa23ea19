#include "metrics/exposition.h"

#include <set>

#include "base/utf8.h"

namespace keldrun {
namespace {

constexpr std::string_view kFailureKindLabels[kFailureKindCount] = {
    "report_unreadable", "report_vanished", "statistics_unwritable", "report_not_deleted",
    "metrics_unwritable"};
constexpr std::string_view kWarningKindLabels[kWarningKindCount] = {
    "one_feature",         "report_directory_missing", "statistics_directory_unusable",
    "path_ends_in_blank",  "poll_pause_too_short",     "report_is_statistics",
    "report_miscounts",    "lock_lost",                "report_not_ordinary",
    "report_keeps_changing"};

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else {  // only Latin-1 bytes come here: two bytes suffice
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
  out.append(" ").append(std::to_string(value)).append("\n");
}

// Indices of the entries whose escaped label differs from every earlier
// one's, with those labels.
std::vector<std::pair<std::size_t, std::string>> UniqueLabels(
    const std::vector<std::string>& names) {
  std::vector<std::pair<std::size_t, std::string>> unique;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string label = EscapeLabelValue(names[i]);
    if (seen.insert(label).second) unique.emplace_back(i, std::move(label));
  }
  return unique;
}

// A whole number of at most 9 digits, nothing else.
std::optional<int> SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string EscapeLabelValue(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t code_point = 0;
    std::size_t length = DecodeUtf8(bytes, &code_point);
    if (length == 0) {
      code_point = static_cast<unsigned char>(bytes.front());
      length = 1;
    }
    switch (code_point) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\n': out += "\\n"; break;
      default:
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

std::int64_t CivilSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Days from civil, counting years from March so that February ends a year.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + hour * 3600LL + minute * 60LL + second;
}

std::optional<std::int64_t> ReportTimestampSeconds(std::string_view date, std::string_view time,
                                                   std::int64_t utc_offset_seconds) {
  const std::size_t slash1 = date.find('/');
  const std::size_t slash2 = date.find('/', slash1 == std::string_view::npos ? 0 : slash1 + 1);
  const std::size_t colon = time.find(':');
  if (slash1 == std::string_view::npos || slash2 == std::string_view::npos ||
      colon == std::string_view::npos) {
    return std::nullopt;
  }
  const auto month = SmallNumber(date.substr(0, slash1));
  const auto day = SmallNumber(date.substr(slash1 + 1, slash2 - slash1 - 1));
  const auto year = SmallNumber(date.substr(slash2 + 1));
  const auto hour = SmallNumber(time.substr(0, colon));
  const auto minute = SmallNumber(time.substr(colon + 1));
  if (!month || !day || !year || !hour || !minute || *month < 1 || *month > 12 || *day < 1 ||
      *year < 1970 || *year > 9999 || *hour > 23 || *minute > 59) {
    return std::nullopt;
  }
  static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*day > kDaysInMonth[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
  return CivilSeconds(*year, *month, *day, *hour, *minute, 0) - utc_offset_seconds;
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
  if (figures.features.empty()) return out;

  std::vector<std::string> names;
  for (const FeatureFigures& feature : figures.features) names.push_back(feature.name);
  const auto features = UniqueLabels(names);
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
    if (!feature.reported) continue;
    for (const auto& [i, location_label] : locations) {
      if (i >= feature.users.size()) continue;
      Sample(out, "keldrun_feature_users", {{"feature", feature_label}, {"location", location_label}},
             feature.users[i]);
    }
  }
  return out;
}

}  // namespace keldrun
