#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage/civil_time.h"
#include "usage/statistics_reader.h"

namespace keldrun::usage {

struct PageOptions {
  std::string sourceName;                     // the statistics file as named to the user
  std::optional<Minute> from = std::nullopt;  // the time range asked for, if any
  std::optional<Minute> to = std::nullopt;
  std::size_t chartColumns = 900;  // points per chart at most (about one per pixel)
};

// The whole report as one self-contained HTML page (UTF-8, inline CSS and
// SVG, no script, nothing loaded from elsewhere): the time range, number of
// reports and gaps at the top, the notes on skipped lines, then per feature
// a chart and its summary.
std::string RenderPage(const Statistics& statistics, const PageOptions& options);

// One German line per problem of `statistics` (and the left-out last line),
// naming the line numbers; for stderr and the page.
std::vector<std::string> ProblemMessages(const Statistics& statistics);

// "5, 9–12, 40" for ascending 1-based line numbers; after `maxRanges` ranges
// the rest is only counted ("… und 17 weitere Zeilen").
std::string FormatLineNumbers(const std::vector<std::size_t>& lines, std::size_t maxRanges);

// Names from the statistics file are bytes of the collector's 8-bit code
// page, or UTF-8. Valid UTF-8 is kept; otherwise every byte is read as
// Windows-1252. The result is always valid UTF-8.
std::string ToUtf8(std::string_view text);

// `text` with & < > " ' replaced by character references.
std::string EscapeHtml(std::string_view text);

}  // namespace keldrun::usage
