// The one-pass scanner against the literal reference on many generated
// reports and settings. The generator is biased towards the cases where a
// single pass can go wrong: feature names that are prefixes of each other or
// repeat, headings missing, repeated, out of order or inside other lines,
// several "Users of " on one line, a stop heading missing or at the very end,
// CR LF and lone CR, empty and short lines, byte-order marks, empty and
// overlapping locations, upper-case hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "collector/process_report.h"
#include "collector/report_scanner.h"
#include "testsupport/reference_scanner.h"

namespace keldrun {
namespace {

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

  // Short names over a tiny alphabet, so that names often share prefixes,
  // repeat or are empty.
  std::string Name() {
    static const std::vector<std::string> kSpecial = {"Users of a", "a:", "a b", "A"};
    if (OneIn(12)) return Pick(kSpecial);
    std::string name;
    for (std::size_t n = Below(4); n > 0; --n) name += OneIn(3) ? 'b' : 'a';
    return name;
  }

  std::vector<std::string> Features() {
    std::vector<std::string> features(1 + Below(6));
    for (std::string& feature : features) feature = Name();
    return features;
  }

  std::vector<std::string> Locations() {
    static const std::vector<std::string> kPool = {"", "m", "mu", "muc", "MUC", "h", "Ham", "x y"};
    // Now and then more locations than fit one 64-bit mask.
    std::vector<std::string> locations(OneIn(50) ? 60 + Below(10) : Below(5));
    for (std::string& location : locations) location = Pick(kPool);
    return locations;
  }

  std::string Host() {
    static const std::vector<std::string> kHosts = {"muc1", "MUC1", "mu", "m",   "ham2", "Ham2",
                                                    "h",    "x",    "",   "x y", "of"};
    return Pick(kHosts);
  }

  // A name from the settings most of the time, so that headings are found.
  std::string HeadingName(const std::vector<std::string>& features) {
    return OneIn(4) ? Name() : Pick(features);
  }

  std::string Line(const std::vector<std::string>& features) {
    switch (Below(12)) {
      case 0:
      case 1:
        return (OneIn(5) ? "x " : "") + std::string("Users of ") + HeadingName(features) +
               (OneIn(3) ? ": 3 4 5 T 7 8 9 10 11 U"
                         : ":  (Total of 10 licenses issued;  "
                           "Total of 2 licenses in use)");
      case 2: {
        std::string line;
        for (std::size_t n = 2 + Below(3); n > 0; --n) {
          line += (OneIn(2) ? "Users of " : "a Users of ") + HeadingName(features) + " ";
        }
        return line;
      }
      case 3:
        return "";
      case 4:
        return OneIn(2) ? "x" : "  floating license";
      case 5:
        return std::string(kTimestampMarker) + (OneIn(2) ? " Wed 4/30/2008 11:13" : " d");
      case 6:
        return "\xEF\xBB\xBFUsers of " + HeadingName(features) + " 5 6 7";
      case 7:
        return "a b c d e " + Host() + " Users of " + HeadingName(features);
      default:
        return std::string(3 + Below(3), ' ') + "u " + Host() + " " + Host() + " (v1.0)" +
               (OneIn(10) ? "\r" : "");
    }
  }

  std::string Report(const std::vector<std::string>& features) {
    std::string report = OneIn(8) ? "\xEF\xBB\xBF" : "";
    const bool cr_lf = OneIn(2);
    const std::size_t lines = OneIn(10) ? Below(200) : Below(30);
    for (std::size_t i = 0; i < lines; ++i) {
      report += Line(features);
      if (i + 1 < lines || !OneIn(3)) report += (cr_lf || OneIn(8)) ? "\r\n" : "\n";
    }
    return report;
  }

 private:
  std::mt19937_64 rng_;
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "[" + item + "]";
  return out;
}

TEST(ReportScannerDifferentialTest, OnePassGivesTheRecordsOfThePerFeatureRescan) {
  constexpr std::uint64_t kReports = 20000;
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= kReports && failures < 3; ++seed) {
    Generator generate(seed);
    Settings settings;
    settings.Feature = generate.Features();
    settings.Location = generate.Locations();
    std::vector<std::string> lowered;
    for (const std::string& location : settings.Location) {
      lowered.push_back(LowerAscii(location));
    }
    const std::string report = generate.Report(settings.Feature);

    const StatRecord expected = reference::DataRecord(report, settings.Feature, lowered);
    StatRecord got = BuildDataRecord(report, settings, lowered);
    // And through the piecewise path, in small pieces of varied sizes that
    // cut lines, CR LF pairs and byte-order marks.
    ReportScanner scanner(settings.Feature, lowered);
    for (std::string_view rest = report; !rest.empty();) {
      const std::size_t size =
          std::min(rest.size(), 1 + generate.Below(generate.OneIn(2) ? 4 : 40));
      scanner.Add(rest.substr(0, size));
      rest.remove_prefix(size);
    }
    StatRecord pieces = scanner.Finish();
    CleanReportCells(pieces, RecordLayout(settings.Feature.size(), settings.Location.size()));
    if (pieces != got) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ": pieces give " << FormatRecord(pieces)
                    << "the whole report " << FormatRecord(got);
    }
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << "\nfeatures " << Listed(settings.Feature)
                    << "\nlocations " << Listed(settings.Location) << "\nreport:\n"
                    << Escaped(report) << "\none pass:  " << FormatRecord(got)
                    << "reference: " << FormatRecord(expected);
    }
  }
}

}  // namespace
}  // namespace keldrun
