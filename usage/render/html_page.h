#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "usage/civil_time.h"
#include "usage/decide/report_result.h"

namespace keldrun::usage {

// Up to this span the page shows every feature's detailed time chart; beyond
// it the daily peak and mean.
inline constexpr Minute kDetailedUpTo = 14 * kMinutesPerDay;

// How much one page shows. With more features than all_details_up_to, the
// decision table holds only those that need a decision (too tight and
// oversized, at most most_rows), the first most_sections of them get a
// section, and the rest are named by verdict, at most most_names each: the
// page stays small whatever the file holds.
struct PageLimits {
  std::size_t all_details_up_to = 100;
  std::size_t most_rows = 200, most_sections = 50, most_names = 300;
};

// Everything as one self-contained HTML page (UTF-8, inline CSS and
// SVG, no script, nothing loaded from elsewhere): the first lines with what
// to buy, drop and who pays, the decision table with the rule behind each
// verdict, the notes on skipped lines, the files, pools and locations, the
// chargeback, then a section per feature. It only reads `result`.
std::string RenderPage(const ReportResult& result, const PageLimits& limits = {});

// `text` with & < > " ' replaced by character references.
std::string EscapeHtml(std::string_view text);

}  // namespace keldrun::usage
