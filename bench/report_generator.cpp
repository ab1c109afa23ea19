/*
 * Builds synthetic license-server reports for benchmarks: a timestamp line, then for each feature
 * a "Users of" heading followed by its user lines. GenerateReport spreads a user count over the
 * features, numbering users across the whole report, while GenerateReportOfSize builds two trial
 * reports to measure the bytes per user line and derives the user count for a byte target.
 */
#include "bench/report_generator.h"

#include <cstdint>
#include <cstdio>

#include "collector/report_scanner.h"

namespace keldrun::bench {
namespace {

// Entries repeat, so "muc" and "ham" come up twice as often as the others, and "MUC" differs from
// "muc" only in case.
constexpr const char* kHostPrefixes[] = {"muc", "ham", "ber", "fra", "MUC", "cgn", "muc", "ham"};
constexpr std::size_t kHostPrefixCount = sizeof kHostPrefixes / sizeof kHostPrefixes[0];

void AppendFeature(std::string& report, const std::string& name, std::size_t users,
                   std::size_t& userNumber) {
  char line[200];
  std::snprintf(line, sizeof line,
                "Users of %s:  (Total of %zu licenses issued;  Total of %zu licenses in use)\n\n"
                "  floating license\n\n",
                name.c_str(), users + 5, users);
  report += line;
  // userNumber is shared with the caller, so user numbers continue from one feature to the next.
  for (std::size_t u = 0; u < users; ++u, ++userNumber) {
    // Hosts in no order, as in a real report (a fixed cycle would let the
    // branch predictor learn it).
    const std::uint64_t mixed = (userNumber + 1) * 0x9E3779B97F4A7C15ULL;
    // The top five bits of the product (0 to 31) pick the prefix, modulo the eight entries.
    const char* prefix = kHostPrefixes[(mixed >> 59) % kHostPrefixCount];
    const std::size_t host = userNumber % 9973;
    // Each number stays within its field: six digits for users, four for hosts below 9973, three
    // for 100 to 999, two for minutes. Since every prefix has three letters, all user lines have
    // the same length.
    std::snprintf(line, sizeof line,
                  "    user%06zu %s%04zu %s%04zu (v2.0) (srv1/5000 %zu), start Wed 4/30 9:%02zu\n",
                  userNumber % 1000000, prefix, host, prefix, host, 100 + userNumber % 900,
                  userNumber % 60);
    report += line;
  }
  report += '\n';
}

std::string FeatureName(std::size_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "feature%05zu", k);
  return name;
}

}  // namespace

GeneratedReport GenerateReport(std::size_t featureCount, std::size_t userLines) {
  GeneratedReport generated;
  generated.locations = {"muc", "ham", "ber", "fra"};
  generated.userLines = userLines;
  std::string& report = generated.bytes;
  report.reserve(userLines * 80 + featureCount * 150 + 100);
  report.append(kTimestampMarker).append(" Wed 4/30/2008 11:13\n\n");
  std::size_t userNumber = 0;
  for (std::size_t k = 0; k < featureCount; ++k) {
    generated.features.push_back(FeatureName(k));
    // Spread the users evenly; the first features take the remainder.
    const std::size_t users = userLines / featureCount + (k < userLines % featureCount ? 1 : 0);
    AppendFeature(report, generated.features.back(), users, userNumber);
  }
  return generated;
}

GeneratedReport GenerateReportOfSize(std::size_t featureCount, std::size_t bytes) {
  // Measure the size of one user line and of the per-feature overhead.
  const GeneratedReport probe = GenerateReport(featureCount, featureCount * 10);
  const GeneratedReport bare = GenerateReport(featureCount, 0);
  const double perUser = static_cast<double>(probe.bytes.size() - bare.bytes.size()) /
                         static_cast<double>(featureCount * 10);
  const double room = static_cast<double>(bytes) - static_cast<double>(bare.bytes.size());
  // A target smaller than the bare report gives no user lines at all.
  const std::size_t userLines = room > 0 ? static_cast<std::size_t>(room / perUser) : 0;
  return GenerateReport(featureCount, userLines);
}

}  // namespace keldrun::bench
