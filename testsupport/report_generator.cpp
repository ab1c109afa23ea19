#include "testsupport/report_generator.h"

#include <cstdint>
#include <cstdio>

#include "collector/report_scanner.h"

namespace keldrun::testsupport {
namespace {

constexpr const char* kHostPrefixes[] = {"muc", "ham", "ber", "fra", "MUC", "cgn", "muc", "ham"};
constexpr std::size_t kHostPrefixCount = sizeof kHostPrefixes / sizeof kHostPrefixes[0];

void AppendFeature(std::string& report, const std::string& name, std::size_t users,
                   std::size_t& user_number) {
  char line[200];
  std::snprintf(line, sizeof line,
                "Users of %s:  (Total of %zu licenses issued;  Total of %zu licenses in use)\n\n"
                "  floating license\n\n",
                name.c_str(), users + 5, users);
  report += line;
  for (std::size_t u = 0; u < users; ++u, ++user_number) {
    // Hosts in no order, as in a real report (a fixed cycle would let the
    // branch predictor learn it).
    const std::uint64_t mixed = (user_number + 1) * 0x9E3779B97F4A7C15ULL;
    const char* prefix = kHostPrefixes[(mixed >> 59) % kHostPrefixCount];
    const std::size_t host = user_number % 9973;
    std::snprintf(line, sizeof line,
                  "    user%06zu %s%04zu %s%04zu (v2.0) (srv1/5000 %zu), start Wed 4/30 9:%02zu\n",
                  user_number % 1000000, prefix, host, prefix, host, 100 + user_number % 900,
                  user_number % 60);
    report += line;
  }
  report += '\n';
}

std::string FeatureName(std::size_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "feature%05zu", k);
  return name;
}

// Hands the report with `feature_count` features and `user_lines` user lines
// to `sink` one piece at a time: the timestamp line, then each feature.
template <typename Sink>
void Generate(std::size_t feature_count, std::size_t user_lines, Sink&& sink) {
  std::string piece(kTimestampMarker);
  piece.append(" Wed 4/30/2008 11:13\n\n");
  sink(piece);
  std::size_t user_number = 0;
  for (std::size_t k = 0; k < feature_count; ++k) {
    // Spread the users evenly; the first features take the remainder.
    const std::size_t users = user_lines / feature_count + (k < user_lines % feature_count ? 1 : 0);
    piece.clear();
    AppendFeature(piece, FeatureName(k), users, user_number);
    sink(piece);
  }
}

// User lines that make a report of `feature_count` features about `bytes` long.
std::size_t UserLinesForSize(std::size_t feature_count, std::size_t bytes) {
  // Measure the size of one user line and of the per-feature overhead.
  const GeneratedReport probe = GenerateReport(feature_count, feature_count * 10);
  const GeneratedReport bare = GenerateReport(feature_count, 0);
  const double per_user = static_cast<double>(probe.bytes.size() - bare.bytes.size()) /
                          static_cast<double>(feature_count * 10);
  const double room = static_cast<double>(bytes) - static_cast<double>(bare.bytes.size());
  return room > 0 ? static_cast<std::size_t>(room / per_user) : 0;
}

}  // namespace

GeneratedReport GenerateReport(std::size_t feature_count, std::size_t user_lines) {
  GeneratedReport generated;
  generated.locations = {"muc", "ham", "ber", "fra"};
  generated.user_lines = user_lines;
  for (std::size_t k = 0; k < feature_count; ++k) generated.features.push_back(FeatureName(k));
  generated.bytes.reserve(user_lines * 80 + feature_count * 150 + 100);
  Generate(feature_count, user_lines, [&](const std::string& piece) { generated.bytes += piece; });
  return generated;
}

GeneratedReport GenerateReportOfSize(std::size_t feature_count, std::size_t bytes) {
  return GenerateReport(feature_count, UserLinesForSize(feature_count, bytes));
}

bool WriteReportOfSize(std::FILE* out, std::size_t feature_count, std::size_t bytes) {
  bool written = true;
  Generate(feature_count, UserLinesForSize(feature_count, bytes), [&](const std::string& piece) {
    written = written && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  });
  return written;
}

}  // namespace keldrun::testsupport
